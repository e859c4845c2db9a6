// The runtime folder run/ of the system root: live state only (sockets,
// lock files, window records), for the services of this layer and the
// kernel host.
//
// Callers rely on:
// - FolderFd(sub) opens run/<sub>/ (creating run/ and the sub folder with
//   mode 0700 at first use) and returns a directory descriptor, kept for the
//   process's life per root. When run/ exists with another owner or with any
//   group or other permission bit, it is refused: -1 with ERROR_ACCESS_DENIED,
//   and nothing in it is used.
// - Sockets are bound and connected through "/proc/self/fd/<folder fd>/<file>"
//   (FdPath), so a long root path never meets the limit on socket paths.
// - An object named by a Windows or host name takes the file name
//   HashName(name): 64-bit FNV-1a of the name in ASCII upper case, as 16 hex
//   digits. Its lock file holds the full name (for listings and a collision
//   check).
// - A live object is tied to a lock file on which its owner holds an flock;
//   a lock that can be taken belongs to a dead owner. TakeLock takes one
//   exclusively without waiting.
// - Every process that uses the runtime folder holds run/proc/<pid>.lock for
//   its life (RegisterProcess, called by FolderFd; the record is locked
//   before it takes that name); LiveProcesses lists the pids whose lock is
//   held and removes the other records; LiveProcessesRunning those of them
//   whose program file has the given name (ASCII case ignored).
// - PeerIsSameUser checks a connected socket's peer (SO_PEERCRED).
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::runtime {

int FolderFd(const char* sub);
std::string RuntimeDirectory();
std::string HashName(std::string_view name);
std::string FdPath(int folderFd, const std::string& file);
// The socket address of <folder>/<file> through FdPath; false when even
// that path does not fit.
bool SocketAddress(int folderFd, const std::string& file, sockaddr_un* addr, socklen_t* len);

// Opens (creating, mode 0600) <folder>/<file> and takes an exclusive flock
// without waiting; returns the descriptor, or -1 when another holder has it
// (errno EWOULDBLOCK) or it cannot be opened.
int TakeLock(int folderFd, const std::string& file);
// True when <folder>/<file> exists and some process holds a lock on it.
bool LockHeld(int folderFd, const std::string& file);
// Replaces the content of an open lock file: true when it holds the whole
// text; false with errno set (ENOSPC on a full disk) when it does not.
bool WriteLockText(int fd, const std::string& text);
std::string ReadText(int folderFd, const std::string& file);

void RegisterProcess();
std::vector<pid_t> LiveProcesses();
std::vector<pid_t> LiveProcessesRunning(std::string_view program);

bool PeerIsSameUser(int socketFd);

// Removes everything in run/ (the simulated restart; no process may live).
bool ClearRuntimeFolder();

}  // namespace platform::runtime
