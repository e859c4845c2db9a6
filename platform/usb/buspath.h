// Bus paths and the instance names made from them: one rule for the USB
// layer, which names plugged devices by it, and for the installer, which
// binds a device instance before its first plug.
//
// Callers rely on:
// - A bus path is "B-P[.P...]": bus B (1 to 127), port P (1 to
//   kPortsPerHub, one digit) of its root hub, then ports of the hubs below,
//   at most kMaxPortDepth ports in all. ParseBusPath gives the bus and the
//   ports from the root down, false for any other text.
// - BusPathOf writes the first `count` ports back in that form.
// - InstanceNameOf gives "<bus>&" + "<port>USB" for each port from the
//   device up to the root, joined by "&", + "&ROOT_HUB":
//   "1&2USB&ROOT_HUB" is bus 1, port 2; "1&4USB&3USB&ROOT_HUB" is port 4
//   of a hub on port 3.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform::usb {

inline constexpr int kPortsPerHub = 8;
inline constexpr size_t kMaxPortDepth = 6;

inline bool ParseBusPath(const std::string& text, uint32_t* bus, std::vector<int>* ports) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  const std::string number = text.substr(0, dash);
  if (number.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long b = std::strtoul(number.c_str(), nullptr, 10);
  if (b < 1 || b > 127) return false;
  *bus = static_cast<uint32_t>(b);
  ports->clear();
  size_t at = dash + 1;
  for (;;) {
    const size_t dot = text.find('.', at);
    const std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    if (part.size() != 1 || part[0] < '1' || part[0] > '0' + kPortsPerHub) return false;
    ports->push_back(part[0] - '0');
    if (ports->size() > kMaxPortDepth) return false;
    if (dot == std::string::npos) return true;
    at = dot + 1;
  }
}

inline std::string BusPathOf(uint32_t bus, const std::vector<int>& ports, size_t count) {
  std::string path = std::to_string(bus) + "-";
  for (size_t i = 0; i < count && i < ports.size(); ++i) {
    if (i != 0) path += ".";
    path += std::to_string(ports[i]);
  }
  return path;
}

inline std::string InstanceNameOf(uint32_t bus, const std::vector<int>& ports) {
  std::string instance = std::to_string(bus);
  for (auto it = ports.rbegin(); it != ports.rend(); ++it) {
    instance += '&';
    instance += std::to_string(*it);
    instance += "USB";
  }
  instance += "&ROOT_HUB";
  return instance;
}

}  // namespace platform::usb
