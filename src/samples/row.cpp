// SPDX-License-Identifier: MIT
#include "row.h"

#include <charconv>

#include "csv.h"
#include "screen/fixed2.h"
#include "screen/format.h"
#include "rdat/rdat.h"

namespace samples {

const char* const kSampleColumns[8] = {"spacecraft", "uptime", "received", "channel", "name", "raw", "value", "unit"};

namespace {

// Numbers as printf writes them with %02x and %u, which std::to_chars
// matches by its definition.
std::string_view hex2(char (&buf)[8], unsigned v) {
  buf[0] = '0';
  char* e = std::to_chars(buf + 1, buf + sizeof buf, v, 16).ptr;
  return e - buf == 2 ? std::string_view(buf, 2) : std::string_view(buf + 1, static_cast<std::size_t>(e - buf - 1));
}
std::string_view decimal(char (&buf)[8], unsigned v) {
  return {buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf)};
}

}  // namespace

void sample_row(std::string& out, char separator, std::int16_t snum, std::string_view uptime, std::string_view received,
                const chan_def& d, std::uint16_t chan, std::uint16_t raw) {
  char ch[8], count[8], value[kMaxPrint];
  csv_field(out, spacecraft[snum].token, separator, true);
  csv_field(out, uptime, separator);
  csv_field(out, received, separator);
  csv_field(out, hex2(ch, chan), separator);
  csv_field(out, d.name, separator);
  csv_field(out, decimal(count, raw), separator);
  const int len = fixed2(value, convert(d, static_cast<std::int16_t>(raw)));
  csv_field(out, std::string_view(value, static_cast<std::size_t>(len)), separator);
  csv_field(out, d.units, separator);
}

}  // namespace samples
