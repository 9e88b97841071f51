// SPDX-License-Identifier: MIT
#include "csv.h"

#include "pc/console/safe_text.h"

void csv_field(std::string& row, std::string_view text, char separator, bool first) {
  if (!first) row += separator;
  const std::size_t from = row.size();
  for (char c : text) row += pc::terminal_safe(c);  // no line end is left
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
