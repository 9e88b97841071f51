// SPDX-License-Identifier: MIT
#include "csv.h"

#include <cstring>

#include "pc/console/utf8.h"

namespace samples {

namespace {

// A valid UTF-8 sequence of no control character, whatever the locale: a
// C0 control, DEL or a C1 control is not text.
bool is_text(char32_t c) { return c >= 0x20 && !(c >= 0x7f && c < 0xa0); }

}  // namespace

void csv_field(std::string& row, std::string_view text, char separator, bool first) {
  if (!first) row += separator;
  const std::size_t from = row.size();
  // Valid UTF-8 as it stands, a blank for each control and for each byte of
  // no valid sequence: no line end is left.
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const int len = pc::utf8_decode(text.data() + i, text.size() - i, c);
    if (len > 0 && is_text(c)) {
      row.append(text.data() + i, static_cast<std::size_t>(len));
      i += static_cast<std::size_t>(len);
    } else {
      row += ' ';
      i += len > 0 ? static_cast<std::size_t>(len) : 1;
    }
  }
  while (row.size() > from && row.back() == ' ') row.pop_back();
  const char special[] = {separator, '"', '\0'};
  if (row.find_first_of(special, from) == std::string::npos) return;
  const std::string field = row.substr(from);
  row.resize(from);
  row += '"';
  for (char c : field) {
    if (c == '"') row += '"';
    row += c;
  }
  row += '"';
}

int csv_separator(const char* s) {
  if (std::strcmp(s, "\\t") == 0) return '\t';
  if (s[0] == '\0' || s[1] != '\0') return -1;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == '"' || c < 0x20 || c >= 0x7f) return -1;
  return c;
}

}  // namespace samples
