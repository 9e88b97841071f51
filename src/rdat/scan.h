// Numbers read from text the way the C library's scanning reads them, kept
// as the 16-bit quantities the program stores them in.  One pass each, no
// locale, no formatted-scanning overhead.
#pragma once

#include <cstdint>

// As "%x": leading white space, an optional sign, an optional 0x or 0X, then
// hexadecimal digits; the value kept is the low 16 bits of the number (a
// minus sign negates it).  On success `v` is set, `p` moves past what was
// read and the result is 1; when nothing converts the result is 0 and
// neither changes.  A "0x" with no digit after it reads as 0, the x taken.
int scan_hex(const char*& p, std::uint16_t& v);

// As "%x:%x": two numbers with a colon straight after the first.  Gives how
// many numbers converted (0, 1 or 2); `chan` and `val` are set as each one
// converts.
int scan_pair(const char* p, std::uint16_t& chan, std::uint16_t& val);

// Where the decimal number that starts right at p ends (an optional sign,
// digits with an optional point, an optional exponent); p itself when
// nothing converts there.
const char* decimal_end(const char* p);

// As atof: leading white space, an optional sign, decimal digits with an
// optional point and an optional exponent; 0 when nothing converts.
double scan_double(const char* p);

// As atoi, in 16 bits: leading white space, an optional sign, decimal
// digits; the number wraps as it does in a 16-bit int; 0 without digits.
std::int16_t scan_int(const char* p);
