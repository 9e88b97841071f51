// SPDX-License-Identifier: MIT
// KISS frames for the tests, built byte by byte as a software TNC sends
// them.
#pragma once

#include <string>
#include <vector>

namespace kissgen {

struct Address {
  std::string call;
  int ssid = 0;
  bool h = false;  // a digipeater that has repeated the frame
};

struct Frame {
  Address src, dst;
  std::vector<Address> digis;
  int control = 0x03;  // UI
  int pid = 0xf0;      // -1: none
  std::string info;
};

// The AX.25 bytes of f.
inline std::string ax25(const Frame& f) {
  std::vector<Address> all{f.dst, f.src};
  all.insert(all.end(), f.digis.begin(), f.digis.end());
  std::string b;
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::string c = all[i].call;
    c.resize(6, ' ');
    for (char ch : c) b += static_cast<char>(ch << 1);
    b += static_cast<char>(0x60 | (all[i].ssid << 1) | (all[i].h ? 0x80 : 0) | (i + 1 == all.size() ? 1 : 0));
  }
  b += static_cast<char>(f.control);
  if (f.pid >= 0) b += static_cast<char>(f.pid);
  return b + f.info;
}

// The KISS frame of `body` with type byte `type` (port << 4 | command).
inline std::string kiss(const std::string& body, int type = 0) {
  std::string k = "\xc0";
  k += static_cast<char>(type);
  for (char c : body) {
    if (c == '\xc0') k += "\xdb\xdc";
    else if (c == '\xdb') k += "\xdb\xdd";
    else k += c;
  }
  return k + "\xc0";
}

inline std::string kiss(const Frame& f, int port = 0) { return kiss(ax25(f), port << 4); }

// "CALL" or "CALL-SSID".
inline Address address(const std::string& s) {
  const std::size_t dash = s.find('-');
  if (dash == std::string::npos) return {s};
  return {s.substr(0, dash), std::stoi(s.substr(dash + 1))};
}

// A UI frame with text from SRC to DST.
inline std::string ui(const std::string& src, const std::string& dst, const std::string& info, int port = 0) {
  return kiss(Frame{address(src), address(dst), {}, 0x03, 0xf0, info}, port);
}

}  // namespace kissgen
