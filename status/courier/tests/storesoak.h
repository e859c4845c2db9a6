// Random steps on several watched USB ports at once, each printer served
// by qzprinter, and after each step a check of the whole store, as another
// process exports it, against the model of every port (storemodel.h).
// Seeded: the same seed takes the same steps.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "status/courier/tests/outside.h"
#include "status/courier/tests/storemodel.h"
#include "testsupport/random.h"

namespace outsidetest {

constexpr char kSoakId[] = "MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:0;";

enum SoakStep : uint32_t {
  kSilentAgain = 1u << 0,  // the printer falls silent, its watch is asked again
  kAnswer = 1u << 1,       // the printer answers (again)
  kOtherData = 1u << 2,    // other data, the watch asked again
  kAgain = 1u << 3,        // the watch asked again alone
  kWrite = 1u << 4,        // another process writes a value into the model key
  kUnplug = 1u << 5,       // the printer is unplugged
  kStopStart = 1u << 6,    // the watch is stopped, or (stopped) started again
  kJob = 1u << 7,          // a language monitor's job starts and ends
};

class SteppedPorts : public Outside {
 protected:
  struct Port {
    std::string port, key, printer, text;
    bool silent = false, unplugged = false, watched = false;
    std::unique_ptr<PortModel> model;
    HANDLE lmSlot = INVALID_HANDLE_VALUE;
  };

  void TearDown() override {
    StopOthers();
    Outside::TearDown();
  }

  // `count` ports USBPRN01..., each watched, answering "PID:Pn;DBS:A;".
  void StartPorts(int count) {
    std::map<std::string, std::string> profiles;
    std::string printers;
    for (int i = 1; i <= count; ++i) {
      Port p;
      p.key = std::string("USBPRN0") + std::to_string(i);
      p.port = p.key + ":";
      p.printer = "P" + std::to_string(i);
      p.text = "PID:P" + std::to_string(i) + ";DBS:A;";
      p.model = std::make_unique<PortModel>(p.key, "M1", kSoakId);
      p.lmSlot = Listen(qzstatus::PortSlotName(p.key, qzstatus::kComToLmTail));
      profiles[p.key] = Profile(p);
      printers += "[" + kPrinters + p.printer + "]\n\"Attributes\"=dword:00000800\n";
      ports_.push_back(std::move(p));
    }
    Import(printers);
    StartPrinters(profiles);
    StartForInkwatch();
    for (auto& p : ports_) {
      Watch(qzstatus::watch::kStart, p.port, p.printer, wf::kAllowUsb);
      p.watched = true;
    }
    for (auto& p : ports_) Expect(p, "the first poll");
    CheckAll("the start");
  }

  // Other processes writing into a key of their own and exporting the
  // registry, one after another, until StopOthers.
  void StartOthers() {
    others_ = std::thread([this] {
      for (long n = 0; !stop_.load(); ++n) {
        if (n % 2 == 0) {
          Qzroot({"reg", "set", "HKLM\\Software\\Elsewhere", "n", "dword:" + Hex(static_cast<uint32_t>(n))});
        } else {
          std::string ignored;
          Qzroot({"reg", "export"}, &ignored);
        }
        otherRuns_.fetch_add(1);
      }
    });
  }
  void StopOthers() {
    stop_.store(true);
    if (others_.joinable()) others_.join();
  }

  // Up to `steps` random steps of the kinds in `kinds`, until `seconds` of
  // real time have gone; the number taken. Port 0 is never stopped, so
  // that portcourier always has a watch.
  int Run(uint64_t seed, int steps, uint32_t kinds, double seconds) {
    testsupport::Rng rng(seed);
    std::vector<uint32_t> list;
    for (uint32_t k = 1; k <= kJob; k <<= 1) {
      if ((kinds & k) != 0) list.push_back(k);
    }
    const uint32_t start = GetTickCount();
    int taken = 0;
    for (; taken < steps && GetTickCount() - start < testsupport::RealSeconds(seconds); ++taken) {
      Port& p = ports_[rng.Below(static_cast<uint32_t>(ports_.size()))];
      uint32_t kind = list[rng.Below(static_cast<uint32_t>(list.size()))];
      if (kind == kWrite && !p.model->modelKeyExists()) kind = kAgain;
      if (!p.watched && kind != kWrite) kind = kStopStart;  // a stopped watch is started again first
      if (kind == kStopStart && p.watched && &p == &ports_[0]) kind = kAgain;
      const std::string what = "step " + std::to_string(taken) + " (seed " + std::to_string(seed) +
                               "): " + Name(kind, p) + " on " + p.port;
      // The port's records of the polls since its last step first: a port
      // left alone for a while has many, and the step's own follow them.
      TakeWaiting(p);
      Step(p, kind, rng, what);
      if (::testing::Test::HasFatalFailure()) return taken;
      if (!CheckAll(what)) return taken + 1;
    }
    return taken;
  }

  // The whole store against every port's model; false (with a failure)
  // when they differ.
  bool CheckAll(const std::string& what) {
    const Tree t = Export();
    std::string diff;
    for (auto& p : ports_) diff += p.model->Check(t);
    EXPECT_EQ(diff, "") << "after " << what << "\n" << Show(t);
    return diff.empty();
  }

  std::vector<Port> ports_;
  std::atomic<long> otherRuns_{0};

  static std::string Hex(uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
  }
  static std::string Profile(const Port& p) {
    return std::string("device-id = ") + kSoakId + "\nstatus = " + p.text + "\n" + (p.silent ? "silent = 1\n" : "") +
           (p.unplugged ? "unplugged = 1\n" : "");
  }
  static std::string Name(uint32_t kind, const Port& p) {
    switch (kind) {
      case kSilentAgain: return "silent, watch asked again";
      case kAnswer: return "answers";
      case kOtherData: return "other data, watch asked again";
      case kAgain: return "watch asked again";
      case kWrite: return "a value written by another process";
      case kUnplug: return "unplugged";
      case kStopStart: return p.watched ? "watch stopped" : "watch started";
      default: return "a job";
    }
  }
  // The record the port's printer gives now.
  uint16_t Now(const Port& p) const { return p.unplugged ? cs::kOpenFailed : p.silent ? cs::kNoReply : cs::kData; }
  // Reads the port's records until one that says what its printer gives
  // now (with data: its text). Every record read goes to the model, in the
  // order sent: each says what the port's cycle wrote into the store just
  // before, also a record of a cycle that ran before the step, or of one
  // that a job's start cut short.
  void Expect(Port& p, const std::string& what) {
    const uint16_t want = Now(p);
    std::string seen;
    for (int i = 0; i < 40; ++i) {
      auto r = NextFor(p.port);
      ASSERT_NE(r.first, 0) << "no record for " << p.port << " after " << what << "; before:" << seen;
      p.model->Record(r.first, r.second);
      if (r.first == want && (want != cs::kData || r.second == p.text)) return;
      seen += " " + std::to_string(r.first) + (r.second.empty() ? "" : " " + r.second);
    }
    FAIL() << "no record " << want << " for " << p.port << " after " << what << "; came:" << seen;
  }
  // The port's records waiting on COMtosm now, to the model in their order.
  void TakeWaiting(Port& p) {
    Collect();
    for (const auto& r : pending_[p.port]) p.model->Record(r.first, r.second);
    pending_.erase(p.port);
  }
  void Serve(Port& p) { SetProfile(p.key, Profile(p)); }

  // Another process writes `value` into the port's model key.
  void WriteElsewhere(Port& p, const std::string& name, const std::string& value) {
    SetValue(kStore + "\\" + p.model->modelKey(), name, "\"" + value + "\"");
    p.model->Written(name, value);
  }

  // A language monitor's job on the port: the polling pauses and the port
  // is released to the language monitor; `whileReleased` runs then. At the
  // job's end (no model named) the port is released in the store and the
  // polling resumes at once.
  void Job(Port& p, const std::string& what, const std::function<void()>& whileReleased = {}) {
    Lm(qzstatus::lmcourier::kJobStart, p.port);
    auto released = Next(p.lmSlot);
    ASSERT_FALSE(released.empty()) << "no release of " << p.port;
    // The pause waited for the cycle under way, which recorded its result
    // before the release: its record, and those of the polls before, are
    // all sent.
    TakeWaiting(p);
    if (whileReleased) whileReleased();
    Lm(qzstatus::lmcourier::kJobEnd, p.port);
    p.model->Released(false, false);
    Expect(p, what);
  }

  void Step(Port& p, uint32_t kind, testsupport::Rng& rng, const std::string& what) {
    switch (kind) {
      case kSilentAgain:
        p.silent = true;
        p.unplugged = false;
        Serve(p);
        Watch(qzstatus::watch::kStart, p.port, p.printer, wf::kAllowUsb);
        Expect(p, what);
        return;
      case kAnswer:
        p.silent = false;
        p.unplugged = false;
        Serve(p);
        Expect(p, what);
        return;
      case kOtherData: {
        static const char* const kStates[] = {"A", "B", "C", "D"};
        p.text = "PID:P" + p.key.substr(7) + "-" + std::to_string(rng.Below(1000)) + ";DBS:" + kStates[rng.Below(4)] +
                 ";";
        p.silent = false;
        p.unplugged = false;
        Serve(p);
        Watch(qzstatus::watch::kStart, p.port, p.printer, wf::kAllowUsb);
        Expect(p, what);
        return;
      }
      case kAgain:
        Watch(qzstatus::watch::kStart, p.port, p.printer, wf::kAllowUsb);
        Expect(p, what);
        return;
      case kWrite: {
        const std::string name = "Z" + std::to_string(rng.Below(3));
        WriteElsewhere(p, name, "written elsewhere " + std::to_string(rng.Below(1000)));
        return;
      }
      case kUnplug:
        p.unplugged = true;
        Serve(p);
        Expect(p, what);
        return;
      case kStopStart:
        if (p.watched) {
          Watch(qzstatus::watch::kStop, p.port, p.printer, 0);
          p.watched = false;
          // The release is written once the polling thread has ended, after
          // the records of its last polls.
          ExportUntil([&](const Tree& t) {
            return At(t, p.key, "PortMonitoring") == "0" && At(t, p.model->modelKey(), "Monitoring") == "0";
          });
          TakeWaiting(p);
          p.model->Released(true, true);
        } else {
          Watch(qzstatus::watch::kStart, p.port, p.printer, wf::kAllowUsb);
          p.watched = true;
          Expect(p, what);
        }
        return;
      default: Job(p, what); return;
    }
  }

 private:
  std::thread others_;
  std::atomic<bool> stop_{false};
};

}  // namespace outsidetest
