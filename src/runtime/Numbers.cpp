#include "runtime/Numbers.h"

#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "speech/Speech.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kalmira {
namespace {
char separator = '.';
}

char decimalSeparator()
{
    return separator;
}

void setDecimalSeparator(char newSeparator)
{
    separator = newSeparator;
}

std::string numberToText(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0.0)
        return "0";

    // 15 significant digits: d.dddddddddddddde±x
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    std::string s(buf);
    std::string sign;
    if (s[0] == '-') {
        sign = "-";
        s.erase(0, 1);
    }
    const std::size_t ePos = s.find('e');
    const int exp10 = std::atoi(s.c_str() + ePos + 1);
    std::string digits = s.substr(0, 1) + s.substr(2, ePos - 2);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const int e = exp10 + 1; // digits before the point
    std::string out = sign;
    if (e >= -3 && e <= 15) {
        if (e <= 0) {
            out += '0';
            out += separator;
            out.append(static_cast<std::size_t>(-e), '0');
            out += digits;
        } else if (static_cast<int>(digits.size()) <= e) {
            out += digits;
            out.append(static_cast<std::size_t>(e) - digits.size(), '0');
        } else {
            out += digits.substr(0, static_cast<std::size_t>(e));
            out += separator;
            out += digits.substr(static_cast<std::size_t>(e));
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += separator;
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exp10);
    }
    return out;
}

void printNumber(std::uint8_t endMode, double value)
{
    restartPollSchedule();
    const std::string text = numberToText(value);
    printEndMode = endMode;
    screenWrite(text);
    if (!text.empty())
        speakWait(text);
}

} // namespace kalmira
