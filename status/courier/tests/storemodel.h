// A simple model of what the status store holds for one watched port and
// its model key, worked from the store's code table by hand and fed with
// the port's records on COMtosm (and with what other processes write into
// the model key). Check compares it with another process's export.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "status/courier/tests/outside.h"

namespace outsidetest {

// "Monitoring" of the model key for a stored code (0: data).
inline std::string MonitoringFor(uint16_t code) {
  switch (code) {
    case 0: return "1";
    case 257:
    case 263:
    case 264:
    case 1025: return "0";
    case 261: return "3";
    case 265: return "4";
    case 2454: return "5";
    default: return "2";
  }
}

inline std::string PortConnectionFor(uint16_t code) {
  switch (code) {
    case 257:
    case 258:
    case 259:
    case 263:
    case 264:
    case 268:
    case 1025: return "0";
    case 1026: return "2";
    default: return "1";
  }
}

inline std::string PortMonitoringFor(uint16_t code) {
  return code == 257 || code == 263 || code == 264 || code == 1025 ? "0" : "1";
}

class PortModel {
 public:
  PortModel(std::string portKey, std::string model, std::string deviceId)
      : portKey_(std::move(portKey)), modelKey_(portKey_ + "\\" + model), deviceId_(std::move(deviceId)) {}

  // A record of the port's polling thread: CS_DATA (1) with its rebuilt
  // text, or a code.
  void Record(uint16_t record, const std::string& text) {
    const uint16_t code = record == cs::kData ? 0 : record;
    if (code == 0 || code == cs::kNoReply || code == cs::kState32 || code == cs::kState1) idKnown_ = true;
    Port(code);
    Model(code, text);
  }
  // The watch's stop (or a job's end on the port): the release, 1025, of
  // the model (`model`: false when the release names no model) and port.
  void Released(bool model, bool forget) {
    if (model) Model(cs::kPortReleased, "");
    Port(cs::kPortReleased);
    if (forget) {
      storedCode_ = 0;
      storedText_.clear();
    }
  }
  // A value that another process wrote into the model key.
  void Written(const std::string& name, const std::string& value) {
    modelKeyExists_ = true;
    values_[name] = value;
  }
  bool modelKeyExists() const { return modelKeyExists_; }
  const std::string& modelKey() const { return modelKey_; }

  // What differs between the export and the model; empty when nothing.
  std::string Check(const Tree& t) {
    std::string out;
    auto expect = [&](const std::string& key, const std::string& name, const std::string& want) {
      const std::string got = At(t, key, name);
      if (got != want) out += key + " " + name + ": " + got + ", the model says " + want + "\n";
    };
    if (!portKeyExists_) {
      if (t.count(portKey_) != 0) out += portKey_ + ": a key, the model says none\n";
    } else {
      expect(portKey_, "PortConnection", connection_);
      expect(portKey_, "PortMonitoring", portMonitoring_);
      if (idKnown_) expect(portKey_, "Device ID", deviceId_);
    }
    if (!modelKeyExists_) {
      if (t.count(modelKey_) != 0) out += modelKey_ + ": a key, the model says none\n";
      return out;
    }
    expect(modelKey_, "Monitoring", monitoring_);
    std::map<std::string, std::string> values;
    if (auto k = t.find(modelKey_); k != t.end()) {
      for (const auto& [name, value] : k->second) {
        if (name != "Monitoring" && name != "UpdateTime" && name != "Reference Status Flag") values[name] = value;
      }
    }
    if (values != values_) {
      out += modelKey_ + ": values";
      for (const auto& [n, v] : values) out += " " + n + "=" + v;
      out += ", the model says";
      for (const auto& [n, v] : values_) out += " " + n + "=" + v;
      out += "\n";
    }
    const std::string time = At(t, modelKey_, "UpdateTime");
    if (updates_ > 0 && time == "-") out += modelKey_ + ": no UpdateTime\n";
    if (updates_ != updatesSeen_ && time == timeSeen_) out += modelKey_ + ": UpdateTime did not change\n";
    if (updates_ == updatesSeen_ && time != timeSeen_ && !timeSeen_.empty()) {
      out += modelKey_ + ": UpdateTime changed, the values did not\n";
    }
    timeSeen_ = time;
    updatesSeen_ = updates_;
    return out;
  }

 private:
  static bool OpensOnly(uint16_t code) { return code == 257 || code == 263 || code == 264 || code == 1025; }

  void Port(uint16_t code) {
    if (code == cs::kPortUnusable) return;
    if (OpensOnly(code) && !portKeyExists_) return;
    portKeyExists_ = true;
    if (code == cs::kBidiOff && storedCode_ == cs::kBidiOff) return;
    connection_ = PortConnectionFor(code);
    portMonitoring_ = PortMonitoringFor(code);
  }

  void Model(uint16_t code, const std::string& text) {
    const std::string state = MonitoringFor(code);
    if (state != "1") {
      storedText_.clear();
      if (code == cs::kBidiOff && storedCode_ == cs::kBidiOff) return;
    }
    if (OpensOnly(code) && !modelKeyExists_) return;
    modelKeyExists_ = true;
    if (state == "1" && text != storedText_) {
      std::string previous = MonitoringFor(storedCode_);
      if (storedCode_ == 0 && storedText_.empty()) previous = "0";
      if (previous != "1" && previous != "4") values_.clear();
      for (size_t at = 0; at < text.size();) {
        const size_t colon = text.find(':', at);
        if (colon == std::string::npos) break;
        size_t end = text.find(';', colon + 1);
        if (end == std::string::npos) end = text.size();
        values_[text.substr(at, colon - at)] = text.substr(colon + 1, end - colon - 1);
        at = end + 1;
      }
      storedText_ = text;
      ++updates_;
    }
    monitoring_ = state;
    storedCode_ = code;
  }

  std::string portKey_, modelKey_, deviceId_;
  bool portKeyExists_ = false, modelKeyExists_ = false, idKnown_ = false;
  std::string connection_, portMonitoring_, monitoring_;
  std::map<std::string, std::string> values_;
  // What portcourier remembers having written for the port's entry.
  uint16_t storedCode_ = 0;
  std::string storedText_;
  long updates_ = 0, updatesSeen_ = 0;
  std::string timeSeen_;
};

}  // namespace outsidetest
