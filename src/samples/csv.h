// SPDX-License-Identifier: MIT
// Rows of comma-separated values as RFC 4180 has them: a field that holds
// the separator, a double quote or a line end is written between double
// quotes, with each double quote in it doubled; each row ends with CR LF
// (or, when asked, LF alone).
#pragma once

#include <string>
#include <string_view>

namespace samples {

// Appends one field of text that comes from outside the program: written
// as valid UTF-8 whatever the locale (a control character, and a byte of no
// valid sequence, is a blank), without the blanks at its end,
// and quoted where it needs to be.  A separator goes before every field
// but the first of a row (`first`).
void csv_field(std::string& row, std::string_view text, char separator, bool first = false);

// Ends the row: CR LF, or LF alone with `lf`.
inline void csv_end(std::string& row, bool lf = false) { row += lf ? "\n" : "\r\n"; }

// A separator as the command line gives it (--separator): one character,
// or \t for a tab; never one that a field's quoting or a row's end needs,
// nor another control character.  -1 for any other.
int csv_separator(const char* s);

}  // namespace samples
