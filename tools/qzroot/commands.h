// The command families of qzroot, one file each (windows.cpp also holds
// post and end-session, simulatedrestart.cpp delayed-moves): each carries
// out the words after its own and gives the exit code; a command line it
// cannot read goes to `usage`.
#pragma once

#include "tools/qzroot/usage.h"

namespace qzroot {

int Init(const Args& args, const Usage& usage);
int Reg(const Args& args, const Usage& usage);
int Slot(const Args& args, const Usage& usage);
int Run(const Args& args, const Usage& usage);
// The three that take no arguments.
int Windows();
int EndSession();
int Restart();
int Post(const Args& args, const Usage& usage);
int Version(const Args& args, const Usage& usage);
int Spool(const Args& args, const Usage& usage);
int DelayedMoves(const Args& args, const Usage& usage);
int Ui(const Args& args, const Usage& usage);
int Kernel(const Args& args, const Usage& usage);
int Usb(const Args& args, const Usage& usage);
int Dev(const Args& args, const Usage& usage);
int Vxd(const Args& args, const Usage& usage);

}  // namespace qzroot
