#pragma once
// Floats written as text the same way on every platform, whatever the process's locale: the
// shortest decimal that reads back as the same float (fixed or exponent form, whichever is shorter,
// fixed on a tie), and fixed notation with a given number of decimals. The same bytes as the C++
// library's std::to_chars writes, for the libraries that lack its floating-point forms.
// Neither allocates.

namespace Mavowing::Flight {

// Writes the shortest text of `v` into [first, last) and returns the end of what was written, or
// nullptr when it does not fit (32 characters always fit). NaN and infinities are written "nan",
// "inf" and "-inf".
// Where the C++ library has std::to_chars for floats it writes them (several times faster: the
// room service writes every frame's floats this way); elsewhere WriteShortestFloatByDigits does.
char* WriteShortestFloat(char* first, char* last, float v);

// The same text found by the library's own printf and strtof: the shortest count of digits that
// reads back. What WriteShortestFloat uses where the library lacks to_chars for floats.
char* WriteShortestFloatByDigits(char* first, char* last, float v);

// Writes `v` with exactly `decimals` digits after the point (0..9; 0 writes no point), rounded from
// its exact value to the nearest, ties to even. Returns the end, or nullptr when it does not fit.
char* WriteFixedFloat(char* first, char* last, float v, int decimals);

} // namespace Mavowing::Flight
