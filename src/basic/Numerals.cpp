#include "basic/Numerals.h"

#include <charconv>
#include <limits>

namespace kalmira {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether a numeral out of the double's range lies above it: whether its
// value is 1 or more, from the place of its first significant digit and its
// exponent.
bool aboveRange(std::string_view s)
{
    std::size_t p = s.empty() || s[0] != '-' ? 0 : 1;
    long long place = 0; // the power of ten of the first significant digit, + 1
    bool significant = false;
    for (; p < s.size() && isDigit(s[p]); ++p) {
        significant = significant || s[p] != '0';
        if (significant)
            ++place;
    }
    if (p < s.size() && s[p] == '.') {
        for (++p; p < s.size() && isDigit(s[p]); ++p) {
            if (significant)
                continue;
            if (s[p] != '0')
                significant = true;
            else
                --place;
        }
    }
    long long exponent = 0;
    if (p < s.size() && (s[p] == 'E' || s[p] == 'e')) {
        ++p;
        const bool negative = p < s.size() && s[p] == '-';
        if (p < s.size() && (s[p] == '-' || s[p] == '+'))
            ++p;
        for (; p < s.size() && isDigit(s[p]); ++p)
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (s[p] - '0');
        if (negative)
            exponent = -exponent;
    }
    return significant && place + exponent > 0;
}

} // namespace

Numeral readNumeral(std::string_view text)
{
    Numeral n;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), n.value);
    if (res.ec == std::errc::result_out_of_range) {
        if (aboveRange(text)) {
            n.overflow = true;
            n.value = std::numeric_limits<double>::max();
            if (!text.empty() && text[0] == '-')
                n.value = -n.value;
        } else {
            n.value = 0;
        }
    } else if (res.ec != std::errc()) {
        n.value = 0;
    }
    return n;
}

} // namespace kalmira
