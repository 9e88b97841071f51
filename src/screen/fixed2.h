// SPDX-License-Identifier: MIT
// "%.2f" of a double, as printf writes it: the exact value rounded to
// hundredths, a tie to the even one.
#pragma once

// Writes it at out (room for kMaxPrint characters) and gives its length.
int fixed2(char* out, double v);
