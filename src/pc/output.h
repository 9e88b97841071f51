// The console's output, as the formatted-output routine reaches it.
#pragma once

#include <cstddef>

namespace pc {

// Program text, written as it stands.
void put_text(const char* p, std::size_t n);

// Program text that holds no control character (digits, signs, blanks,
// letters): each byte is one cell.
void put_cells(const char* p, std::size_t n);

// Text from outside, written terminal-safe (control characters as blanks).
void put_safe(const char* p, std::size_t n);

// One byte, written as it stands.
void put_char(char c);

}  // namespace pc
