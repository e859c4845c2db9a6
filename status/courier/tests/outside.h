// portcourier and its store seen wholly from outside, as a user of the
// root meets them: the real portcourier started as inkwatch starts it, the
// printers served by a qzprinter process (their profiles changed through
// its control socket), and the registry read and written only by other
// processes (`qzroot reg export`, `qzroot reg set`, `qzroot reg import`).
// This process plays inkwatch and the language monitor through the slots
// and never opens the registry itself: a connection of its own would hold
// the database's locks for portcourier and hide a process that has lost
// its own (HoldsRegistry checks it).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "status/courier/tests/requester.h"
#include "status/courier/tests/storetree.h"
#include "status/shared/codes.h"
#include "status/shared/regpaths.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "testsupport/process.h"

namespace outsidetest {

using namespace platform;
namespace cs = qzstatus::courier;
namespace wf = qzstatus::watchflag;

using storetree::kStore;
inline const std::string kPrinters = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\";

using storetree::At;
using storetree::ReadTree;
using storetree::Show;
using storetree::Tree;

// True while this process has a descriptor of the root's registry.db or
// of its log files open.
inline bool HoldsRegistry() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::string(target).find("/registry.db") != std::string::npos) found = true;
  }
  closedir(dir);
  return found;
}

class Outside : public coursetest::CourierRoot {
 protected:
  void TearDown() override {
    EXPECT_FALSE(HoldsRegistry()) << "the test itself opened the registry";
    CourierRoot::TearDown();
    if (printers_ != nullptr) {
      Printer({"stop"});
      printers_->Wait();
      printers_.reset();
    }
  }

  // A file of the root's folder with `text`; its path.
  std::string WriteRootFile(const std::string& name, const std::string& text) {
    const std::string path = root_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // qzroot with the arguments; its exit code, and its output in `out`.
  static int Qzroot(const std::vector<std::string>& args, std::string* out = nullptr) {
    testsupport::Child qzroot(QZROOT_PATH, args);
    std::string text, line;
    while (qzroot.ReadLine(&line)) text += line + "\n";
    if (out != nullptr) *out = text;
    return qzroot.Wait();
  }
  void Import(const std::string& text) {
    ASSERT_EQ(Qzroot({"reg", "import", WriteRootFile("import.reg", "REGEDIT4\n" + text)}), 0) << text;
  }
  // A value written by another process: `value` as `qzroot reg set` takes
  // it ("text", dword:hhhhhhhh).
  static void SetValue(const std::string& key, const std::string& name, const std::string& value) {
    ASSERT_EQ(Qzroot({"reg", "set", key, name, value}), 0) << key << " " << name;
  }
  // A spooler entry for `printer`, with bidirectional support or without.
  void AddPrinter(const std::string& printer, bool bidi = true) {
    Import("[" + kPrinters + printer + "]\n\"Attributes\"=dword:" + (bidi ? "00000800" : "00000000") + "\n");
  }
  // The store as `qzroot reg export` prints it.
  static Tree Export() {
    std::string text;
    EXPECT_EQ(Qzroot({"reg", "export", kStore}, &text), 0);
    return ReadTree(text);
  }
  // Exports until `done` holds for the tree (bounded: a minute of real
  // time); the last export.
  static Tree ExportUntil(const std::function<bool(const Tree&)>& done) {
    const uint32_t start = GetTickCount();
    Tree t;
    do {
      t = Export();
      if (done(t)) break;
    } while (GetTickCount() - start < testsupport::RealSeconds(60));
    return t;
  }

  // The printers: PORT -> profile text, served by one qzprinter process.
  void StartPrinters(const std::map<std::string, std::string>& profiles) {
    std::vector<std::string> args = {"--host", host_, "--log", root_.path() + "/qzprinter.log"};
    for (const auto& [port, profile] : profiles) {
      args.push_back(port + "=" + WriteRootFile(port + ".profile", profile));
    }
    printers_ = std::make_unique<testsupport::Child>(QZPRINTER_PATH, args);
    std::string line;
    ASSERT_TRUE(printers_->ReadLine(&line)) << "qzprinter did not start";
    ASSERT_EQ(line, "ready");
  }
  // `qzprinter ctl` with the arguments; its exit code.
  int Printer(std::vector<std::string> args) {
    args.insert(args.begin(), {"ctl", "--host", host_});
    testsupport::Child ctl(QZPRINTER_PATH, args);
    return ctl.Wait();
  }
  void SetPrinter(const std::string& port, const std::string& keyValue) {
    ASSERT_EQ(Printer({"set", port, keyValue}), 0) << port << " " << keyValue;
  }
  void SetProfile(const std::string& port, const std::string& profile) {
    ASSERT_EQ(Printer({"profile", port, WriteRootFile(port + ".profile", profile)}), 0) << port;
  }
  // How many of the printers' logged events are `event` (its first word:
  // "status-command", "read", ...) on `port` (the name without ":").
  int PrinterEvents(const std::string& port, const std::string& event) {
    std::ifstream in(root_.path() + "/qzprinter.log");
    const std::string want = " " + port + " " + event;
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find(' ');
      if (at != std::string::npos && line.compare(at, want.size(), want) == 0 &&
          (line.size() == at + want.size() || line[at + want.size()] == ' ')) {
        ++n;
      }
    }
    return n;
  }

  void StartForInkwatch() {
    sm_ = Listen(qzstatus::kComToSm);
    courier_ = Start(" SM;");
    ASSERT_EQ(NextMessage(sm_).first, qzstatus::ready::kSlotReady);
  }
  // inkwatch's request for `port`, its printer named by `printer`.
  static void Watch(uint16_t command, const std::string& port, const std::string& printer, uint32_t flags,
                    const std::string& model = "M1", uint32_t interval = 2000) {
    auto r = Request(printer, model, flags, "SSR=PID,DBS,CHD;", interval);
    ASSERT_TRUE(Inkwatch(command, "D1", port, command == qzstatus::watch::kStop ? nullptr : &r));
  }
  // The next record on COMtosm for `port`; the others are kept for their
  // own ports. Code 0 when none came within a minute of real time.
  std::pair<uint16_t, std::string> NextFor(const std::string& port) {
    auto& queue = pending_[port];
    if (!queue.empty()) {
      auto r = queue.front();
      queue.erase(queue.begin());
      return r;
    }
    for (;;) {
      auto bytes = Next(sm_);
      if (bytes.empty()) return {0, ""};
      auto m = qzstatus::ParseSlotMessage(bytes);
      if (!m) continue;
      std::pair<uint16_t, std::string> r{m->code, std::string(m->block.begin(), m->block.end())};
      if (std::string(m->port) == port) return r;
      pending_[std::string(m->port)].push_back(r);
    }
  }
  // Takes the records waiting on COMtosm now into their ports' queues.
  void Collect() {
    while (!Empty(sm_)) {
      auto bytes = Next(sm_, 0);
      auto m = qzstatus::ParseSlotMessage(bytes);
      if (m) pending_[std::string(m->port)].push_back({m->code, std::string(m->block.begin(), m->block.end())});
    }
  }
  // Reads the port's records until one with `code` (at most `most`);
  // false when another code kept coming or none came.
  bool AwaitRecord(const std::string& port, uint16_t code, std::string* text = nullptr, int most = 20) {
    for (int i = 0; i < most; ++i) {
      auto r = NextFor(port);
      if (r.first == 0) return false;
      if (r.first == code) {
        if (text != nullptr) *text = r.second;
        return true;
      }
    }
    return false;
  }
  // After the port's record with `code`: the store as another process
  // exports it.
  Tree SeenAfter(const std::string& port, uint16_t code, std::string* text = nullptr) {
    EXPECT_TRUE(AwaitRecord(port, code, text)) << "no record " << code << " for " << port;
    return Export();
  }

  std::string host_ = "outside" + std::to_string(getpid());
  std::unique_ptr<testsupport::Child> printers_;
  HANDLE sm_ = INVALID_HANDLE_VALUE;
  HANDLE courier_ = nullptr;
  std::map<std::string, std::vector<std::pair<uint16_t, std::string>>> pending_;
};

}  // namespace outsidetest
