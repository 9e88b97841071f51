// SPDX-License-Identifier: MIT
// The fixed columns of a definition-file line, counted from 0, and how
// many characters of the name and the unit are kept.  The loader reads a
// line by them, and tlmdef checks lines against them.
#pragma once

constexpr int kDefPiece = 100;  // a line is read in pieces of 99 characters and a NUL

constexpr int kChanColumn = 0;  // the channel, hexadecimal
constexpr int kNameColumn = 6;  // the name, copied as it stands
constexpr int kNameWidth = 15;
constexpr int kCoef1Column = 21;  // the constant term
constexpr int kCoef2Column = 34;  // the linear coefficient
constexpr int kCoef3Column = 47;  // the quadratic coefficient
constexpr int kUnitColumn = 59;   // the unit
constexpr int kUnitWidth = 6;
