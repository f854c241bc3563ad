#pragma once

#include <string_view>

// A decimal numeral as a program or its user writes it, read to the nearest
// double: in the program's text, in DATA, in a reply to INPUT, in VAL.
namespace kalmira {

struct Numeral {
    double value = 0;
    // Too large to hold: value is the largest double of the numeral's sign,
    // and the run warns of the overflow and goes on with it. A numeral too
    // small to hold is simply 0.
    bool overflow = false;
};

// text: an optional '-', digits with an optional '.' and fraction, an
// optional exponent (E or e, an optional sign, digits), as std::from_chars
// reads it; nothing else.
Numeral readNumeral(std::string_view text);

} // namespace kalmira
