// Numbers are single-precision (IEEE 754 binary32); every count is a whole
// number held in one. These are their text forms, shared by the work files
// (written and read back) and the status screen.
#pragma once

#include <string>
#include <string_view>

namespace quillory {

// The text of a number: the decimal expansion rounded to 16 and then to 7
// significant digits, trailing zeros dropped; plain digits while the value
// has at most 7 digits before the point and no digit below 10^-7, exponent
// form ("1E+07", "1.677722E+07", "1E-08") otherwise. A minus sign only for a
// negative value; no blanks.
std::string number_text(float value);

// What the status screen prints for a number: a blank for a value of at
// least 0 (nothing for a negative one), number_text, then one blank.
std::string printed_number(float value);

// The numeric value of a text: leading blanks, TABs and LFs skipped; an
// optional sign, digits, a point and digits, an exponent (E or D, either
// case, optional sign, digits), with blanks, TABs, LFs and CRs among them
// ignored; reading stops at the first byte that does not fit. No digits
// gives 0. The result is rounded to the nearest single; a value beyond the
// single range is held as the largest finite single of its sign.
float text_value(std::string_view text);

}  // namespace quillory
