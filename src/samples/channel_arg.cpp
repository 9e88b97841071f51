// SPDX-License-Identifier: MIT
#include "samples/channel_arg.h"

#include <cstring>

namespace samples {

namespace {

constexpr bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int digit(char c, int base) {
  const int d = c >= '0' && c <= '9' ? c - '0' : lower(c) >= 'a' && lower(c) <= 'f' ? lower(c) - 'a' + 10 : 99;
  return d < base ? d : -1;
}

// The digits of s in `base`, all of them; -1 for none or another
// character, -2 past the last channel.
long number_of(std::string_view s, int base) {
  if (s.empty()) return -1;
  long v = 0;
  bool past = false;
  for (char c : s) {
    const int d = digit(c, base);
    if (d < 0) return -1;
    v = v * base + d;
    if (v > kMaxChannel) {
      past = true;
      v = kMaxChannel + 1;  // the rest still has to be digits
    }
  }
  return past ? -2 : v;
}

}  // namespace

bool read_channel_arg(const char* s, ChannelArg& out, const char*& why) {
  const std::string_view t = trim(s);
  out.text = std::string(t);
  out.number = -1;
  if (t.empty()) {
    why = "no channel given";
    return false;
  }
  long v = number_of(t, 10);
  if (v == -1 && t.size() > 2 && t[0] == '0' && lower(t[1]) == 'x') v = number_of(t.substr(2), 16);
  if (v == -1 && t.size() > 1 && lower(t.back()) == 'h') v = number_of(t.substr(0, t.size() - 1), 16);
  if (v == -2) {
    why = "not a channel: 0 to 65535, 0x0 to 0xffff or 0h to ffffh";
    return false;
  }
  out.number = v;
  return true;
}

bool channel_name_is(std::string_view entry_name, std::string_view asked) {
  const std::string_view a = trim(entry_name), b = trim(asked);
  if (a.size() != b.size() || a.empty()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool channel_asked(const std::vector<ChannelArg>& asked, std::uint16_t chan, const chan_def& d) {
  if (asked.empty()) return true;
  for (const ChannelArg& c : asked)
    if (c.number >= 0 ? c.number == chan : channel_name_is({d.name, strnlen(d.name, sizeof d.name)}, c.text))
      return true;
  return false;
}

bool tables_have_name(const Tables& tables, std::int16_t snum, std::string_view asked) {
  for (std::int16_t i = 0; i < kSpacecraft; ++i) {
    if (snum >= 0 && i != snum) continue;
    const sat_table& t = tables[i];
    for (int e = 0; e < t.max_num; ++e)
      if (channel_name_is({t.item[e].name, strnlen(t.item[e].name, sizeof t.item[e].name)}, asked)) return true;
  }
  return false;
}

}  // namespace samples
