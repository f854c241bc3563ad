#pragma once

#include <cstdint>
#include <string>

namespace kalmira {

// The decimal separator of the user's locale (a comma on a Czech system).
// The shell sets it at start-up; tests set it as they need.
char decimalSeparator();
void setDecimalSeparator(char separator);

// The general format with 15 significant digits: plain decimal for values
// with -3..15 digits before the point, scientific ("1,5E20") otherwise.
std::string numberToText(double value);

// Prints the number as printText prints a text and speaks it; the punctuation
// pauses do not apply, so a minus sign is spoken.
void printNumber(std::uint8_t endMode, double value);

} // namespace kalmira
