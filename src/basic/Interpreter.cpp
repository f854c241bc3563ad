#include "basic/Basic.h"
#include "basic/Compiled.h"
#include "basic/EditingLine.h"
#include "basic/LineEditor.h"
#include "basic/Numerals.h"

#include "base/Cp1250.h"
#include "base/Host.h"
#include "files/RamImage.h"
#include "program/Stack.h"
#include "runtime/Keys.h"
#include "runtime/Numbers.h"
#include "runtime/Screen.h"
#include "runtime/SoundCommands.h"
#include "speech/Speech.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kalmira {

bool breakRequested = false;

namespace {

using Clock = std::chrono::steady_clock;

// Statements between two looks at the clock: the window's messages are
// handled whenever a few milliseconds have passed since the last time.
constexpr int kCheckInterval = 1024;
constexpr auto kPumpInterval = std::chrono::milliseconds(2);
// The control characters a print acts on.
constexpr char kBellChar = 7, kLineFeed = 10, kCarriageReturn = 13;
// The longest DELAY: a day.
constexpr long long kLongestDelayMs = 24LL * 3600 * 1000;
// PRINT's zones for the items a comma separates, from column 0: 0, 14, 28,
// 42 and 56 (1, 15, 29, 43 and 57 counted from 1).
constexpr int kPrintZoneWidth = 14;
constexpr int kLastPrintZone = 56;

// Ends a run quietly: END, STOP, a spent statement budget.
struct EndRun {};

struct ArrayData {
    bool allocated = false;
    std::vector<std::size_t> dims; // bound + 1 for each index
    std::vector<double> nums;
    std::vector<std::string> strs;
};

struct ForFrame {
    std::int32_t slot;
    double limit;
    double step;
    std::int32_t body;
};

// The numbers of the era's microcomputers: a 64-bit state, 53 random bits
// per value.
class Random {
public:
    void seed(std::uint64_t s)
    {
        state_ = s ^ 0x9E3779B97F4A7C15ull;
        next();
    }
    double next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        last_ = static_cast<double>(z >> 11) * 0x1.0p-53;
        return last_;
    }
    double last() const { return last_; }

private:
    std::uint64_t state_ = 0;
    double last_ = 0;
};

std::uint64_t seedOf(double x)
{
    return std::bit_cast<std::uint64_t>(x == 0 ? 0.0 : x);
}

// A number at the start of a text, as VAL reads it: blanks first, then an
// optional sign, digits with a point (or the locale's separator) and an
// exponent. *whole is set when nothing but blanks follows; *overflow when
// the number is too large to hold (it is then the largest of its sign).
double parseNumber(const std::string& s, bool* whole, bool* overflow)
{
    std::size_t p = 0;
    while (p < s.size() && s[p] == ' ')
        ++p;
    std::string norm;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        if (s[p] == '-')
            norm.push_back('-');
        ++p;
    }
    bool digits = false;
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
        norm.push_back(s[p++]);
        digits = true;
    }
    if (p < s.size() && (s[p] == '.' || s[p] == decimalSeparator())) {
        std::size_t q = p + 1;
        std::string frac;
        while (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q])))
            frac.push_back(s[q++]);
        if (digits || !frac.empty()) {
            norm += "." + frac;
            digits = true;
            p = q;
        }
    }
    if (digits && p < s.size() && (s[p] == 'E' || s[p] == 'e')) {
        std::size_t q = p + 1;
        std::string exp = "e";
        if (q < s.size() && (s[q] == '+' || s[q] == '-'))
            exp.push_back(s[q++]);
        if (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) {
            while (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q])))
                exp.push_back(s[q++]);
            norm += exp;
            p = q;
        }
    }
    double value = 0;
    if (digits) {
        if (norm[0] == '.' || (norm[0] == '-' && norm[1] == '.'))
            norm.insert(norm[0] == '-' ? 1 : 0, "0");
        const Numeral numeral = readNumeral(norm);
        value = numeral.value;
        if (overflow)
            *overflow = numeral.overflow;
    }
    while (p < s.size() && s[p] == ' ')
        ++p;
    if (whole)
        *whole = digits && p == s.size();
    return value;
}

class Interpreter {
public:
    Interpreter(const CompiledProgram& p, std::FILE* dataFile, const BasicLimits& limits)
        : p_(p), nodes_(p.nodes.data()), file_(dataFile), limits_(limits), answers_(limits.textLength)
    {
        nums_.assign(static_cast<std::size_t>(p.numSlots), 0.0);
        strs_.assign(static_cast<std::size_t>(p.strSlots), std::string());
        arrays_.resize(p.arrays.size());
        random_.seed(static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()));
    }

    void run()
    {
        stackClear();
        lastPump_ = Clock::now();
        try {
            execute(0);
        } catch (const EndRun&) {
        }
        stackClear();
    }

    // A run of a session, from statement start with the machine's state,
    // which it gives back however it ends. True when a STOP ended it.
    bool runKept(BasicMachine::State& kept, std::size_t start);
    std::size_t pc() const { return pc_; }

private:
    // ------------------------------------------------------------- errors
    [[noreturn]] void fail(BasicText reason, const std::string& detail = {}) const
    {
        const std::size_t s = std::min(pc_, p_.stmts.size() - 1);
        throw errorInLine(p_.lines[static_cast<std::size_t>(p_.stmts[s].line)], reason, detail);
    }

    // An arithmetic exception of the classic dialect (a division by zero, an
    // overflow): its message and line are printed and spoken on a row of
    // their own, and the run goes on. A program that must stop tests first.
    [[gnu::noinline]] void warn(BasicText reason)
    {
        const std::size_t s = std::min(pc_, p_.stmts.size() - 1);
        const std::string message =
            utf8ToCp1250(errorInLine(p_.lines[static_cast<std::size_t>(p_.stmts[s].line)], reason).what());
        beginOwnRow();
        printText(message, 0);
        afterOutput();
    }

    // What an exception goes on with: the largest number of the sign.
    static double largest(bool negative)
    {
        return negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    }

    double checked(double v)
    {
        if (std::isfinite(v))
            return v;
        return overflowed(v);
    }

    [[gnu::noinline]] double overflowed(double v)
    {
        if (std::isnan(v))
            fail(BasicText::overflow);
        warn(BasicText::overflow);
        return largest(v < 0);
    }

    // A number too large to hold where a number is read (a reply, a datum,
    // VAL) warns as an overflow does.
    double readOverflow(double v, bool overflow)
    {
        if (overflow)
            warn(BasicText::overflow);
        return v;
    }

    // Subscripts, DIM's bounds, ON's index and TAB's column: the nearest
    // whole number, as the Minimal BASIC standard of 1978 and the classic
    // interpreters have it.
    static long long nearest(double v)
    {
        // A whole number, the usual index, without the rounding's call.
        if (v > -9.2e18 && v < 9.2e18) {
            const auto i = static_cast<long long>(v);
            if (static_cast<double>(i) == v)
                return i;
        }
        return whole(std::round(v));
    }

    // The integer part of a value, for a command that needs one: truncated,
    // saturated to the 64-bit range, NaN 0 (as integerPart gives it, inline).
    static long long whole(double v)
    {
        if (v > -9.2e18 && v < 9.2e18)
            return static_cast<long long>(v);
        return integerPart(v);
    }

    // ---------------------------------------------------- message handling
    void countStatements()
    {
        executed_ += static_cast<std::uint64_t>(kCheckInterval - countdown_);
        countdown_ = kCheckInterval;
        if (limits_.statementBudget != 0 && executed_ >= limits_.statementBudget)
            throw EndRun{};
    }

    void checkBreak()
    {
        if (breakRequested) {
            breakRequested = false;
            fail(BasicText::breakText);
        }
    }

    // After a statement that handled the window's messages itself (a key
    // read, a typed line).
    void pumped()
    {
        countStatements();
        checkBreak();
    }

    // After a print, a tone or a pause, which handle the window's messages
    // only when they are spoken, sound or last: with the voice or the sounds
    // off, or a pause of nothing, they handle none, so the statements go on
    // counting towards the next look at the clock, and a loop of them still
    // reaches the window.
    void afterOutput() { checkBreak(); }

    void periodic()
    {
        countStatements();
        checkBreak();
        const auto now = Clock::now();
        if (now - lastPump_ >= kPumpInterval) {
            lastPump_ = now;
            host().processMessages();
            checkRunAborted();
            checkBreak();
        }
    }

    // --------------------------------------------------------------- texts
    void checkLength(const std::string& s) const
    {
        if (s.size() > limits_.textLength)
            fail(BasicText::outOfMemory);
    }

    void account(std::size_t oldSize, std::size_t newSize)
    {
        textBytes_ = textBytes_ - oldSize + newSize;
        if (textBytes_ > limits_.textBytes)
            fail(BasicText::outOfMemory);
    }

    void storeText(std::string& place, std::string& value)
    {
        account(place.size(), value.size());
        place.swap(value);
    }

    // -------------------------------------------------------------- arrays
    void allocate(ArrayData& a, const std::vector<std::size_t>& dims, bool text)
    {
        std::size_t total = 1;
        for (const std::size_t d : dims) {
            if (d != 0 && total > limits_.arrayElements / d)
                fail(BasicText::outOfMemory);
            total *= d;
        }
        if (total > limits_.arrayElements - arrayElements_)
            fail(BasicText::outOfMemory);
        arrayElements_ += total;
        a.dims = dims;
        if (text)
            a.strs.assign(total, std::string());
        else
            a.nums.assign(total, 0.0);
        a.allocated = true;
    }

    std::size_t element(std::int32_t array, std::int32_t first, std::int32_t count)
    {
        ArrayData& a = arrays_[static_cast<std::size_t>(array)];
        if (!a.allocated)
            allocate(a, std::vector<std::size_t>(static_cast<std::size_t>(count), 11),
                     p_.arrays[static_cast<std::size_t>(array)].text);
        if (a.dims.size() != static_cast<std::size_t>(count))
            fail(BasicText::indexOutOfRange);
        std::size_t index = 0;
        for (std::int32_t k = 0; k < count; ++k) {
            const long long i = nearest(num(p_.argList[static_cast<std::size_t>(first + k)]));
            const std::size_t dim = a.dims[static_cast<std::size_t>(k)];
            if (i < base_ || static_cast<unsigned long long>(i) >= dim)
                fail(BasicText::indexOutOfRange);
            index = index * dim + static_cast<std::size_t>(i);
        }
        return index;
    }

    // --------------------------------------------------------- expressions
    double num(std::int32_t i)
    {
        const Node& n = nodes_[i];
        switch (n.op) {
        case Op::num: return n.value;
        case Op::bigNum: warn(BasicText::overflow); return n.value;
        case Op::numVar: return nums_[static_cast<std::size_t>(n.a)];
        case Op::numElem: return arrays_[static_cast<std::size_t>(n.a)].nums[element(n.a, n.b, n.c)];
        case Op::neg: return -num(n.a);
        case Op::add: return checked(num(n.a) + num(n.b));
        case Op::sub: return checked(num(n.a) - num(n.b));
        case Op::mul: return checked(num(n.a) * num(n.b));
        case Op::div: {
            const double l = num(n.a);
            const double r = num(n.b);
            if (r == 0) {
                warn(BasicText::divisionByZero);
                return largest(l < 0);
            }
            return checked(l / r);
        }
        case Op::intDiv: {
            const long long l = whole(num(n.a));
            const long long r = whole(num(n.b));
            if (r == 0) {
                warn(BasicText::divisionByZero);
                return largest(l < 0);
            }
            if (r == -1)
                return -static_cast<double>(l);
            return static_cast<double>(l / r);
        }
        case Op::mod: {
            const long long l = whole(num(n.a));
            const long long r = whole(num(n.b));
            if (r == 0) {
                warn(BasicText::divisionByZero);
                return largest(l < 0);
            }
            if (r == -1)
                return 0;
            return static_cast<double>(l % r);
        }
        case Op::pow: {
            const double l = num(n.a);
            const double r = num(n.b);
            if (l == 0 && r < 0) {
                warn(BasicText::divisionByZero);
                return largest(false);
            }
            if (l < 0 && r != std::trunc(r))
                fail(BasicText::illegalFunctionCall);
            return checked(std::pow(l, r));
        }
        case Op::eq: return num(n.a) == num(n.b) ? -1.0 : 0.0;
        case Op::ne: return num(n.a) != num(n.b) ? -1.0 : 0.0;
        case Op::lt: return num(n.a) < num(n.b) ? -1.0 : 0.0;
        case Op::gt: return num(n.a) > num(n.b) ? -1.0 : 0.0;
        case Op::le: return num(n.a) <= num(n.b) ? -1.0 : 0.0;
        case Op::ge: return num(n.a) >= num(n.b) ? -1.0 : 0.0;
        case Op::strEq:
        case Op::strNe:
        case Op::strLt:
        case Op::strGt:
        case Op::strLe:
        case Op::strGe: return compareTexts(n);
        case Op::varEqText:
        case Op::varNeText: {
            const std::string& v = strs_[static_cast<std::size_t>(n.a)];
            const std::string& c = p_.strings[static_cast<std::size_t>(n.b)];
            const bool equal =
                v.size() == c.size() && std::char_traits<char>::compare(v.data(), c.data(), v.size()) == 0;
            return equal == (n.op == Op::varEqText) ? -1.0 : 0.0;
        }
        case Op::bitAnd: return static_cast<double>(whole(num(n.a)) & whole(num(n.b)));
        case Op::bitOr: return static_cast<double>(whole(num(n.a)) | whole(num(n.b)));
        case Op::bitNot: return static_cast<double>(~whole(num(n.a)));
        case Op::func: return numFunction(n);
        case Op::fnCall: return numberCall(n);
        default: fail(BasicText::typeMismatch);
        }
    }

    bool equalsConstant(const std::string& v, std::int32_t constant) const
    {
        const std::string& c = p_.strings[static_cast<std::size_t>(constant)];
        return v.size() == c.size() && std::char_traits<char>::compare(v.data(), c.data(), v.size()) == 0;
    }

    bool textIs(const Stmt& s) const
    {
        const std::string& v = strs_[static_cast<std::size_t>(s.a)];
        return equalsConstant(v, s.b) || (s.c >= 0 && equalsConstant(v, s.c));
    }

    // A condition: the value is not 0. Comparisons and the logic between
    // them give true or false without going through numbers.
    bool truth(std::int32_t i)
    {
        const Node& n = nodes_[i];
        switch (n.op) {
        case Op::varEqText:
        case Op::varNeText: {
            const std::string& v = strs_[static_cast<std::size_t>(n.a)];
            const std::string& c = p_.strings[static_cast<std::size_t>(n.b)];
            const bool equal =
                v.size() == c.size() && std::char_traits<char>::compare(v.data(), c.data(), v.size()) == 0;
            return equal == (n.op == Op::varEqText);
        }
        case Op::eq: return num(n.a) == num(n.b);
        case Op::ne: return num(n.a) != num(n.b);
        case Op::lt: return num(n.a) < num(n.b);
        case Op::gt: return num(n.a) > num(n.b);
        case Op::le: return num(n.a) <= num(n.b);
        case Op::ge: return num(n.a) >= num(n.b);
        case Op::bitOr:
            if (n.flags & kNodeLogical)
                return truth(n.a) || truth(n.b);
            break;
        case Op::bitAnd:
            if (n.flags & kNodeLogical)
                return truth(n.a) && truth(n.b);
            break;
        case Op::bitNot:
            if (n.flags & kNodeLogical)
                return !truth(n.a);
            break;
        default: break;
        }
        return num(i) != 0;
    }

    // Apart from num, so that its texts do not weigh on every call of num.
    [[gnu::noinline]] double compareTexts(const Node& n)
    {
        std::string lt, rt;
        const std::string& l = ref(n.a, lt);
        const std::string& r = ref(n.b, rt);
        // Byte by byte, as key texts compare.
        const int c = l.compare(r);
        bool result = false;
        switch (n.op) {
        case Op::strEq: result = c == 0; break;
        case Op::strNe: result = c != 0; break;
        case Op::strLt: result = c < 0; break;
        case Op::strGt: result = c > 0; break;
        case Op::strLe: result = c <= 0; break;
        default: result = c >= 0; break;
        }
        return result ? -1.0 : 0.0;
    }

    [[gnu::noinline]] double numberCall(const Node& n)
    {
        double result = 0;
        std::string unused;
        call(n, &result, unused);
        return result;
    }

    // A text value without a copy where the expression names one.
    const std::string& ref(std::int32_t i, std::string& scratch)
    {
        const Node& n = nodes_[i];
        switch (n.op) {
        case Op::str: return p_.strings[static_cast<std::size_t>(n.a)];
        case Op::strVar: return strs_[static_cast<std::size_t>(n.a)];
        case Op::strElem: return arrays_[static_cast<std::size_t>(n.a)].strs[element(n.a, n.b, n.c)];
        default: text(i, scratch); return scratch;
        }
    }

    void text(std::int32_t i, std::string& out)
    {
        const Node& n = nodes_[i];
        switch (n.op) {
        case Op::str: out = p_.strings[static_cast<std::size_t>(n.a)]; return;
        case Op::strVar: out = strs_[static_cast<std::size_t>(n.a)]; return;
        case Op::strElem: out = arrays_[static_cast<std::size_t>(n.a)].strs[element(n.a, n.b, n.c)]; return;
        case Op::concat: {
            text(n.a, out);
            std::string scratch;
            const std::string& r = ref(n.b, scratch);
            if (out.size() + r.size() > limits_.textLength)
                fail(BasicText::outOfMemory);
            out += r;
            return;
        }
        case Op::func: textFunction(n, out); return;
        case Op::fnCall: call(n, nullptr, out); return;
        default: fail(BasicText::typeMismatch);
        }
    }

    std::int32_t arg(const Node& n, std::int32_t k) const
    {
        return p_.argList[static_cast<std::size_t>(n.b + k)];
    }

    [[gnu::noinline]] double numFunction(const Node& n)
    {
        switch (static_cast<Fn>(n.a)) {
        case Fn::abs: return std::fabs(num(arg(n, 0)));
        case Fn::atn: return std::atan(num(arg(n, 0)));
        case Fn::cos: return std::cos(num(arg(n, 0)));
        case Fn::exp: return checked(std::exp(num(arg(n, 0))));
        case Fn::intPart: return std::floor(num(arg(n, 0)));
        case Fn::log: {
            const double x = num(arg(n, 0));
            if (x <= 0)
                fail(BasicText::illegalFunctionCall);
            return std::log(x);
        }
        case Fn::rnd: {
            const double x = n.c > 0 ? num(arg(n, 0)) : 1.0;
            if (x == 0)
                return random_.last();
            if (x < 0)
                random_.seed(seedOf(x));
            return random_.next();
        }
        case Fn::sgn: {
            const double x = num(arg(n, 0));
            return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
        }
        case Fn::sin: return std::sin(num(arg(n, 0)));
        case Fn::sqr: {
            const double x = num(arg(n, 0));
            if (x < 0)
                fail(BasicText::illegalFunctionCall);
            return std::sqrt(x);
        }
        case Fn::tan: return checked(std::tan(num(arg(n, 0))));
        case Fn::len: {
            std::string s;
            return static_cast<double>(ref(arg(n, 0), s).size());
        }
        case Fn::asc: {
            std::string s;
            const std::string& t = ref(arg(n, 0), s);
            if (t.empty())
                fail(BasicText::illegalFunctionCall);
            return static_cast<unsigned char>(t[0]);
        }
        case Fn::val: {
            std::string s;
            bool overflow = false;
            const double v = parseNumber(ref(arg(n, 0), s), nullptr, &overflow);
            return readOverflow(v, overflow);
        }
        case Fn::instr: {
            long long start = 1;
            std::int32_t k = 0;
            if (n.c == 3) {
                start = whole(num(arg(n, 0)));
                if (start < 1 || start > 65535)
                    fail(BasicText::illegalFunctionCall);
                k = 1;
            }
            std::string hs, ns;
            const std::string& hay = ref(arg(n, k), hs);
            const std::string& needle = ref(arg(n, k + 1), ns);
            if (static_cast<std::size_t>(start) > hay.size())
                return 0;
            const auto from = static_cast<std::size_t>(start - 1);
            if (needle.size() <= 16) {
                const std::size_t at = hay.find(needle, from);
                return at == std::string::npos ? 0.0 : static_cast<double>(at + 1);
            }
            // A long needle is searched in linear time: a naive search of a
            // 64K text can take a second, with the window unanswered.
            const auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(from), hay.end(),
                                        std::boyer_moore_searcher(needle.begin(), needle.end()));
            return it == hay.end() ? 0.0 : static_cast<double>(it - hay.begin() + 1);
        }
        case Fn::peek: {
            const long long a = whole(num(arg(n, 0)));
            if (a < 0 || a >= static_cast<long long>(kRamSize))
                fail(BasicText::illegalFunctionCall);
            return ramImage[static_cast<std::size_t>(a)];
        }
        case Fn::eof: {
            if (whole(num(arg(n, 0))) != 1)
                fail(BasicText::illegalFunctionCall);
            if (file_ == nullptr)
                return -1;
            const int c = std::fgetc(file_);
            if (c == EOF)
                return -1;
            std::ungetc(c, file_);
            return 0;
        }
        default: fail(BasicText::typeMismatch);
        }
    }

    long long count(const Node& n, std::int32_t k)
    {
        const long long v = whole(num(arg(n, k)));
        if (v < 0)
            fail(BasicText::illegalFunctionCall);
        return v;
    }

    void textFunction(const Node& n, std::string& out)
    {
        switch (static_cast<Fn>(n.a)) {
        case Fn::chr: {
            const long long c = whole(num(arg(n, 0)));
            if (c < 0 || c > 255)
                fail(BasicText::illegalFunctionCall);
            out.assign(1, static_cast<char>(static_cast<unsigned char>(c)));
            return;
        }
        case Fn::strOf: {
            const double v = num(arg(n, 0));
            // The sign's place, a blank for a number that is not negative, and
            // the digits as PRINT shows them; a whole number of up to 15 digits
            // without the general formatting's cost.
            if (v != 0 && v == std::trunc(v) && std::fabs(v) < 1e15) {
                char digits[24];
                digits[0] = ' ';
                const auto res = std::to_chars(digits + 1, digits + sizeof digits, static_cast<long long>(v));
                out.assign(v < 0 ? digits + 1 : digits, res.ptr);
            } else {
                out = (v < 0 ? "" : " ") + numberToText(v);
            }
            return;
        }
        case Fn::left:
        case Fn::right: {
            std::string s;
            const std::string& t = ref(arg(n, 0), s);
            const auto len = static_cast<std::size_t>(std::min<long long>(count(n, 1), 1LL << 40));
            const std::size_t take = std::min(len, t.size());
            if (static_cast<Fn>(n.a) == Fn::left)
                out.assign(t, 0, take);
            else
                out.assign(t, t.size() - take, take);
            return;
        }
        case Fn::mid: {
            std::string s;
            const std::string& t = ref(arg(n, 0), s);
            const long long start = whole(num(arg(n, 1)));
            if (start < 1)
                fail(BasicText::illegalFunctionCall);
            const long long len = n.c == 3 ? count(n, 2) : static_cast<long long>(t.size());
            if (static_cast<unsigned long long>(start) > t.size()) {
                out.clear();
                return;
            }
            out.assign(t, static_cast<std::size_t>(start - 1),
                       static_cast<std::size_t>(std::min<long long>(len, static_cast<long long>(t.size()))));
            return;
        }
        case Fn::space:
        case Fn::string: {
            const long long len = count(n, 0);
            if (static_cast<unsigned long long>(len) > limits_.textLength)
                fail(BasicText::outOfMemory);
            char fill = ' ';
            if (static_cast<Fn>(n.a) == Fn::string) {
                const std::int32_t what = arg(n, 1);
                if (nodes_[what].text) {
                    std::string s;
                    const std::string& t = ref(what, s);
                    if (t.empty())
                        fail(BasicText::illegalFunctionCall);
                    fill = t[0];
                } else {
                    const long long c = whole(num(what));
                    if (c < 0 || c > 255)
                        fail(BasicText::illegalFunctionCall);
                    fill = static_cast<char>(static_cast<unsigned char>(c));
                }
            }
            out.assign(static_cast<std::size_t>(len), fill);
            return;
        }
        case Fn::inkey:
            out = readKey();
            pumped();
            return;
        default: fail(BasicText::typeMismatch);
        }
    }

    // A user function: the arguments are worked out first, then bound to the
    // parameters, whose own values come back afterwards, so that a function
    // may call another or itself.
    void call(const Node& n, double* numResult, std::string& textResult)
    {
        if (n.a < 0)
            fail(static_cast<BasicText>(-1 - n.a));
        const UserFunction& f = p_.functions[static_cast<std::size_t>(n.a)];
        if (++fnDepth_ > limits_.fnDepth)
            fail(BasicText::outOfMemory);
        std::vector<double> numArgs;
        std::vector<std::string> textArgs;
        for (std::int32_t k = 0; k < n.c; ++k) {
            if (f.params[static_cast<std::size_t>(k)].text) {
                textArgs.emplace_back();
                text(arg(n, k), textArgs.back());
            } else {
                numArgs.push_back(num(arg(n, k)));
            }
        }
        std::vector<double> savedNums;
        std::vector<std::string> savedTexts;
        std::size_t ni = 0, ti = 0;
        for (const Target& t : f.params) {
            if (t.text) {
                savedTexts.push_back(std::move(strs_[static_cast<std::size_t>(t.slot)]));
                strs_[static_cast<std::size_t>(t.slot)] = std::move(textArgs[ti++]);
            } else {
                savedNums.push_back(nums_[static_cast<std::size_t>(t.slot)]);
                nums_[static_cast<std::size_t>(t.slot)] = numArgs[ni++];
            }
        }
        if (numResult != nullptr)
            *numResult = num(f.body);
        else
            text(f.body, textResult);
        ni = ti = 0;
        for (const Target& t : f.params) {
            if (t.text)
                strs_[static_cast<std::size_t>(t.slot)] = std::move(savedTexts[ti++]);
            else
                nums_[static_cast<std::size_t>(t.slot)] = savedNums[ni++];
        }
        --fnDepth_;
    }

    // ------------------------------------------------------------- storing
    void storeNumber(const Target& t, double v)
    {
        if (t.element)
            arrays_[static_cast<std::size_t>(t.slot)].nums[element(t.slot, t.args, t.count)] = v;
        else
            nums_[static_cast<std::size_t>(t.slot)] = v;
    }

    void storeString(const Target& t, std::string& v)
    {
        if (t.element)
            storeText(arrays_[static_cast<std::size_t>(t.slot)].strs[element(t.slot, t.args, t.count)], v);
        else
            storeText(strs_[static_cast<std::size_t>(t.slot)], v);
    }

    const Target& targetAt(std::int32_t i) const { return p_.targets[static_cast<std::size_t>(i)]; }

    // -------------------------------------------------------------- printing
    // The classic dialect's layout: a semicolon keeps the next item right
    // after this one, a comma moves it to the next print zone (past the last
    // zone, to a new row), and an item without either at the end of PRINT
    // ends the row. Each item is printed and spoken on its own.
    void print(const Stmt& s)
    {
        if (s.b == 0) {
            printText(std::string(), 0);
            afterOutput();
            return;
        }
        std::string scratch;
        for (std::int32_t k = 0; k < s.b; ++k) {
            const PrintItem& item = p_.printItems[static_cast<std::size_t>(s.a + k)];
            const bool endsRow = item.separator == 0 && k + 1 == s.b;
            const std::uint8_t mode = endsRow ? 0 : 1;
            switch (item.kind) {
            case PrintItem::value:
                if (nodes_[item.expr].text) {
                    const std::string& t = ref(item.expr, scratch);
                    printControlled(t, mode);
                } else {
                    printValue(num(item.expr), mode);
                }
                break;
            case PrintItem::tab:
                tabTo(nearest(num(item.expr)));
                if (endsRow)
                    newRow();
                break;
            case PrintItem::spc: {
                const long long blanks = whole(num(item.expr));
                if (blanks < 0)
                    fail(BasicText::illegalFunctionCall);
                printEndMode = mode;
                screenWrite(std::string(static_cast<std::size_t>(std::min<long long>(blanks, 255)), ' '));
                break;
            }
            case PrintItem::none: break;
            }
            if (item.separator == 2)
                nextZone();
            afterOutput();
        }
    }

    // A number as the classic dialect prints it: its sign's place (a blank
    // or the minus) before it and a blank after it, so that it never touches
    // the words around it; on a new row when it would not fit in what is
    // left of this one. The digits alone are spoken.
    void printValue(double v, std::uint8_t mode)
    {
        const std::string digits = numberToText(v);
        const std::string shown = (v < 0 ? "" : " ") + digits + " ";
        const std::size_t col = screenCursor.getCol();
        if (col > 0 && col + shown.size() > static_cast<std::size_t>(kScreenColumns))
            newRow();
        restartPollSchedule();
        printEndMode = mode;
        screenWrite(shown);
        speakWait(digits);
    }

    static void newRow()
    {
        printEndMode = 0;
        screenWrite(std::string());
    }

    static void moveTo(int col)
    {
        screenCursor.setCol(static_cast<std::uint8_t>(col));
        host().screenChanged();
    }

    // The start of the next print zone, never the column the print position
    // is at: two items are never glued together.
    static void nextZone()
    {
        const int next = (screenCursor.getCol() / kPrintZoneWidth + 1) * kPrintZoneWidth;
        if (next > kLastPrintZone)
            newRow();
        else
            moveTo(next);
    }

    // TAB(n): column n counted from 1; a column already passed is found on
    // the next row; below 1 is 1, and past the row's width it counts round.
    static void tabTo(long long n)
    {
        const int target = n < 1 ? 0 : static_cast<int>((n - 1) % kScreenColumns);
        if (target < screenCursor.getCol())
            newRow();
        if (target != screenCursor.getCol())
            moveTo(target);
    }

    // A text printed with control characters: the listings ring the bell
    // with CHR$(7) and step the print position with CHR$(10) and CHR$(13);
    // any other control character prints nothing. None of them reaches the
    // screen, whose rows hold only what can be shown and spoken.
    void printControlled(const std::string& t, std::uint8_t mode)
    {
        const auto control = [](char c) { return static_cast<unsigned char>(c) < 32; };
        if (std::none_of(t.begin(), t.end(), control)) {
            printText(t, mode);
            return;
        }
        std::string piece;
        for (const char c : t) {
            if (!control(c)) {
                piece.push_back(c);
                continue;
            }
            if (!piece.empty())
                printText(piece, 1);
            piece.clear();
            switch (c) {
            case kBellChar:
                sound([] { bell(); });
                afterOutput();
                break;
            case kLineFeed:
                printEndMode = 0;
                screenWrite(std::string());
                break;
            case kCarriageReturn:
                screenCursor.setCol(0);
                host().screenChanged();
                break;
            default: break;
            }
        }
        printText(piece, mode);
    }

    // ----------------------------------------------------------------- input
    std::string readLine()
    {
        restartPollSchedule();
        return editInputLine(
            limits_.textLength,
            [this] {
                countStatements();
                checkBreak();
            },
            &answers_);
    }

    // Splits a typed line at its commas; a field in quotes may hold commas.
    static std::vector<std::pair<std::string, bool>> fields(const std::string& line)
    {
        std::vector<std::pair<std::string, bool>> out;
        std::size_t p = 0;
        for (;;) {
            while (p < line.size() && line[p] == ' ')
                ++p;
            std::string field;
            bool quoted = false;
            if (p < line.size() && line[p] == '"') {
                const std::size_t close = line.find('"', p + 1);
                field = line.substr(p + 1, close == std::string::npos ? std::string::npos : close - p - 1);
                quoted = true;
                p = close == std::string::npos ? line.size() : close + 1;
                while (p < line.size() && line[p] == ' ')
                    ++p;
                if (p < line.size() && line[p] != ',')
                    return {}; // something after the closing quote: does not fit
            } else {
                const std::size_t comma = line.find(',', p);
                const std::size_t end = comma == std::string::npos ? line.size() : comma;
                field = line.substr(p, end - p);
                while (!field.empty() && field.back() == ' ')
                    field.pop_back();
                p = end;
            }
            out.emplace_back(std::move(field), quoted);
            if (p >= line.size())
                return out;
            ++p; // the comma
        }
    }

    void input(const Stmt& s)
    {
        std::string prompt = s.a >= 0 ? p_.strings[static_cast<std::size_t>(s.a)] : std::string();
        if (s.b != 0)
            prompt += "? ";
        for (;;) {
            if (!prompt.empty())
                printControlled(prompt, 1);
            const std::string line = readLine();
            std::vector<std::pair<std::string, bool>> parts = fields(line);
            bool fits = parts.size() == static_cast<std::size_t>(s.d);
            std::vector<double> values(parts.size(), 0.0);
            std::vector<char> overflows(parts.size(), 0);
            for (std::size_t k = 0; fits && k < parts.size(); ++k) {
                if (targetAt(s.c + static_cast<std::int32_t>(k)).text)
                    continue;
                bool whole = false;
                bool overflow = false;
                values[k] = parts[k].first.empty() && !parts[k].second
                                ? 0.0
                                : parseNumber(parts[k].first, &whole, &overflow);
                overflows[k] = overflow ? 1 : 0;
                if (!(parts[k].first.empty() && !parts[k].second) && (!whole || parts[k].second))
                    fits = false;
            }
            if (fits) {
                for (std::size_t k = 0; k < parts.size(); ++k) {
                    const Target& t = targetAt(s.c + static_cast<std::int32_t>(k));
                    if (t.text)
                        storeString(t, parts[k].first);
                    else
                        storeNumber(t, readOverflow(values[k], overflows[k] != 0));
                }
                pumped();
                return;
            }
            printText(basicText(BasicText::retype), 0);
        }
    }

    void lineInputFile(const Stmt& s)
    {
        if (whole(num(s.a)) != 1)
            fail(BasicText::illegalFunctionCall);
        if (file_ == nullptr)
            fail(BasicText::noDataFile);
        int c = std::fgetc(file_);
        if (c == EOF)
            fail(BasicText::inputPastEnd);
        std::string line;
        while (c != EOF && c != '\n') {
            if (line.size() < limits_.textLength)
                line.push_back(static_cast<char>(c));
            c = std::fgetc(file_);
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        storeString(targetAt(s.c), line);
    }

    // ------------------------------------------------------------------ DATA
    void read(const Stmt& s)
    {
        for (std::int32_t k = 0; k < s.b; ++k) {
            if (dataPointer_ >= p_.data.size())
                fail(BasicText::outOfData);
            const DataItem& item = p_.data[dataPointer_];
            if (item.broken)
                brokenData(item);
            ++dataPointer_;
            const Target& t = targetAt(s.a + k);
            if (t.text) {
                std::string v = item.text;
                storeString(t, v);
            } else {
                bool whole = false;
                bool overflow = false;
                const double v = item.text.empty() ? 0.0 : parseNumber(item.text, &whole, &overflow);
                if (item.quoted || (!item.text.empty() && !whole))
                    fail(BasicText::typeMismatch);
                storeNumber(t, readOverflow(v, overflow));
            }
        }
    }

    // READ has come to a DATA statement that could not be read: it fails as
    // that statement does, naming its line.
    [[noreturn]] void brokenData(const DataItem& item) const
    {
        const auto line = static_cast<std::size_t>(item.line);
        for (auto k = static_cast<std::size_t>(p_.lines[line].firstStmt);
             k < p_.stmts.size() && p_.stmts[k].line == item.line; ++k)
            if (p_.stmts[k].kind == St::fail)
                throw failureOf(p_, p_.stmts[k]);
        throw errorInLine(p_.lines[line], BasicText::syntaxError);
    }

    // ----------------------------------------------------------------- sound
    template <class F> void sound(F&& command)
    {
        try {
            command();
        } catch (const BasicError&) {
            throw;
        } catch (const Error& e) {
            // The bank's own message names the wave.
            fail(BasicText::missingSound, e.what());
        }
    }

    // ------------------------------------------------------------ statements
    void execute(std::size_t start)
    {
        const Stmt* const stmts = p_.stmts.data();
        const std::size_t n = p_.stmts.size();
        pc_ = start;
        countdown_ = kCheckInterval;
        while (pc_ < n) {
            const Stmt& s = stmts[pc_];
            if (--countdown_ <= 0 || breakRequested)
                periodic();
            switch (s.kind) {
            case St::nop: ++pc_; break;
            case St::letNum:
                nums_[static_cast<std::size_t>(s.a)] = num(s.b);
                ++pc_;
                break;
            case St::letStr:
                text(s.b, scratch_);
                storeText(strs_[static_cast<std::size_t>(s.a)], scratch_);
                ++pc_;
                break;
            case St::letElem: {
                const Target& t = targetAt(s.a);
                const std::size_t i = element(t.slot, t.args, t.count);
                ArrayData& a = arrays_[static_cast<std::size_t>(t.slot)];
                if (t.text) {
                    text(s.b, scratch_);
                    storeText(a.strs[i], scratch_);
                } else {
                    a.nums[i] = num(s.b);
                }
                ++pc_;
                break;
            }
            case St::print:
                print(s);
                ++pc_;
                break;
            case St::input:
                input(s);
                ++pc_;
                break;
            case St::lineInput: {
                if (s.a >= 0)
                    printControlled(p_.strings[static_cast<std::size_t>(s.a)], 1);
                std::string line = readLine();
                storeString(targetAt(s.c), line);
                pumped();
                ++pc_;
                break;
            }
            case St::lineInputFile:
                lineInputFile(s);
                ++pc_;
                break;
            case St::ifFalse: pc_ = truth(s.a) ? pc_ + 1 : static_cast<std::size_t>(s.target); break;
            case St::ifGoto: pc_ = truth(s.a) ? lineTarget(s.target) : static_cast<std::size_t>(s.d); break;
            case St::appendStr: {
                std::string added;
                const std::string& r = ref(s.b, added);
                std::string& v = strs_[static_cast<std::size_t>(s.a)];
                if (v.size() + r.size() > limits_.textLength)
                    fail(BasicText::outOfMemory);
                account(0, r.size());
                v.append(r);
                ++pc_;
                break;
            }
            case St::ifTextFalse: pc_ = textIs(s) ? pc_ + 1 : static_cast<std::size_t>(s.target); break;
            case St::ifTextGoto:
                pc_ = textIs(s) ? lineTarget(s.target) : static_cast<std::size_t>(s.d);
                break;
            case St::addNum: {
                double& v = nums_[static_cast<std::size_t>(s.a)];
                v = checked(v + nodes_[s.b].value);
                ++pc_;
                break;
            }
            case St::letInkey: {
                std::string key = readKey();
                pumped();
                storeText(strs_[static_cast<std::size_t>(s.a)], key);
                ++pc_;
                break;
            }
            case St::jump: pc_ = static_cast<std::size_t>(s.target); break;
            case St::gotoLine: pc_ = lineTarget(s.target); break;
            case St::gosub: gosub(lineTarget(s.target)); break;
            case St::ret:
                if (returnStack == nullptr)
                    fail(BasicText::returnWithoutGosub);
                pc_ = static_cast<std::size_t>(stackPop());
                forStack_.resize(std::min(forStack_.size(), gosubFors_.back()));
                gosubFors_.pop_back();
                break;
            case St::onGoto:
            case St::onGosub: {
                const long long k = nearest(num(s.a));
                if (k < 0 || k > 255)
                    fail(BasicText::illegalFunctionCall);
                if (k == 0 || k > s.c) {
                    ++pc_;
                    break;
                }
                const std::size_t target = lineTarget(p_.argList[static_cast<std::size_t>(s.b + k - 1)]);
                if (s.kind == St::onGoto)
                    pc_ = target;
                else
                    gosub(target);
                break;
            }
            case St::forLoop: forLoop(s); break;
            case St::next: next(s); break;
            case St::whileLoop: pc_ = truth(s.a) ? pc_ + 1 : static_cast<std::size_t>(s.target); break;
            case St::wend: pc_ = static_cast<std::size_t>(s.target); break;
            case St::dim:
                dim(s);
                ++pc_;
                break;
            case St::read:
                read(s);
                ++pc_;
                break;
            case St::restore:
                if (s.a < 0)
                    fail(BasicText::undefinedLine);
                dataPointer_ = static_cast<std::size_t>(s.a);
                ++pc_;
                break;
            case St::randomize:
                if (s.a >= 0)
                    random_.seed(seedOf(num(s.a)));
                else
                    random_.seed(static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()));
                ++pc_;
                break;
            case St::end: return;
            case St::stop:
                stopped_ = true;
                ++pc_;
                return;
            case St::optionBase:
                optionBase(s);
                ++pc_;
                break;
            case St::clear:
                clear();
                ++pc_;
                break;
            case St::cls:
                prepareScreen();
                screenCursor.setCol(0);
                screenCursor.setRow(0);
                host().screenChanged();
                ++pc_;
                break;
            case St::snd: {
                frequencies_.clear();
                for (std::int32_t k = 0; k < s.b; ++k)
                    frequencies_.push_back(num(p_.argList[static_cast<std::size_t>(s.a + k)]));
                const double duration = num(s.c);
                const double timbre = num(s.d);
                sound([&] { snd(frequencies_, duration, timbre); });
                afterOutput();
                ++pc_;
                break;
            }
            case St::click: {
                const double which = num(s.a);
                sound([&] { click(which); });
                ++pc_;
                break;
            }
            case St::delay:
                delay(num(s.a));
                ++pc_;
                break;
            case St::fail: throw failureOf(p_, s);
            case St::poke: {
                const long long address = whole(num(s.a));
                const long long value = whole(num(s.b));
                if (address < 0 || address >= static_cast<long long>(kRamSize) || value < 0 || value > 255)
                    fail(BasicText::illegalFunctionCall);
                ramImage[static_cast<std::size_t>(address)] = static_cast<std::uint8_t>(value);
                ++pc_;
                break;
            }
            }
        }
    }

    // As a fresh run has it, but the program goes on where it is: a RETURN
    // or NEXT after it has nothing to go back to.
    void clear()
    {
        std::fill(nums_.begin(), nums_.end(), 0.0);
        std::fill(strs_.begin(), strs_.end(), std::string());
        arrays_.assign(arrays_.size(), ArrayData{});
        textBytes_ = 0;
        arrayElements_ = 0;
        dataPointer_ = 0;
        base_ = 0;
        optionStmt_ = -1;
        forStack_.clear();
        gosubFors_.clear();
        stackClear();
    }

    // Before any array is made, once: the same statement may run again, as
    // a loop passes through it, but another one, or one after an array is
    // made, is a second definition.
    void optionBase(const Stmt& s)
    {
        const bool arrayMade =
            std::any_of(arrays_.begin(), arrays_.end(), [](const ArrayData& a) { return a.allocated; });
        if (arrayMade || (optionStmt_ >= 0 && optionStmt_ != static_cast<std::int64_t>(pc_)))
            fail(BasicText::duplicateDefinition);
        optionStmt_ = static_cast<std::int64_t>(pc_);
        base_ = s.a;
    }

    void gosub(std::size_t target)
    {
        if (gosubFors_.size() >= limits_.gosubDepth)
            fail(BasicText::outOfMemory);
        stackPush(static_cast<std::int32_t>(pc_ + 1));
        gosubFors_.push_back(forStack_.size());
        pc_ = target;
    }

    void forLoop(const Stmt& s)
    {
        const double start = num(s.b);
        const double limit = num(s.c);
        const double step = s.d >= 0 ? num(s.d) : 1.0;
        nums_[static_cast<std::size_t>(s.a)] = start;
        // A loop of the same variable still open in this subroutine is left
        // for this one.
        for (std::size_t k = forStack_.size(); k-- > forBase();) {
            if (forStack_[k].slot == s.a) {
                forStack_.resize(k);
                break;
            }
        }
        if (step >= 0 ? start > limit : start < limit) {
            if (s.target < 0)
                fail(BasicText::forWithoutNext);
            pc_ = static_cast<std::size_t>(s.target);
            return;
        }
        if (forStack_.size() >= limits_.forDepth)
            fail(BasicText::outOfMemory);
        forStack_.push_back({s.a, limit, step, static_cast<std::int32_t>(pc_ + 1)});
        ++pc_;
    }

    // The first loop of the subroutine running now: NEXT and FOR see no
    // loop of the caller's.
    std::size_t forBase() const { return gosubFors_.empty() ? 0 : gosubFors_.back(); }

    void next(const Stmt& s)
    {
        const std::size_t base = forBase();
        if (forStack_.size() <= base)
            fail(BasicText::nextWithoutFor);
        if (s.a >= 0 && forStack_.back().slot != s.a) {
            std::size_t k = forStack_.size() - 1;
            while (k > base && forStack_[k - 1].slot != s.a)
                --k;
            if (k == base)
                fail(BasicText::nextWithoutFor);
            forStack_.resize(k);
        }
        const ForFrame& f = forStack_.back();
        double& v = nums_[static_cast<std::size_t>(f.slot)];
        v = checked(v + f.step);
        if (f.step >= 0 ? v <= f.limit : v >= f.limit) {
            pc_ = static_cast<std::size_t>(f.body);
        } else {
            forStack_.pop_back();
            ++pc_;
        }
    }

    void dim(const Stmt& s)
    {
        for (std::int32_t k = 0; k < s.b; ++k) {
            const Target& t = targetAt(s.a + k);
            ArrayData& a = arrays_[static_cast<std::size_t>(t.slot)];
            if (a.allocated)
                fail(BasicText::duplicateDefinition);
            std::vector<std::size_t> dims;
            for (std::int32_t d = 0; d < t.count; ++d) {
                const long long bound = nearest(num(p_.argList[static_cast<std::size_t>(t.args + d)]));
                if (bound < base_)
                    fail(BasicText::indexOutOfRange);
                if (static_cast<unsigned long long>(bound) >= limits_.arrayElements)
                    fail(BasicText::outOfMemory);
                dims.push_back(static_cast<std::size_t>(bound) + 1);
            }
            allocate(a, dims, t.text);
        }
    }

    // The statement a jump lands on; a line the program does not have (the
    // loader marks it negative) ends the run.
    std::size_t lineTarget(std::int32_t target)
    {
        if (target < 0)
            fail(BasicText::undefinedLine);
        return static_cast<std::size_t>(target);
    }

    // The program's own pause: the window's messages are handled all
    // through it, and Ctrl+Break or the close end it at once.
    void delay(double ms)
    {
        restartPollSchedule();
        const long long time = std::min<long long>(whole(ms), kLongestDelayMs);
        checkRunAborted();
        if (time > 0)
            host().pauseMs(static_cast<int>(time), [] { return breakRequested; });
        checkRunAborted();
        afterOutput();
    }

    const CompiledProgram& p_;
    const Node* nodes_;
    std::FILE* file_;
    BasicLimits limits_;
    // The run's answers to INPUT, for Up and Down; the command line's lines
    // are not among them, nor they among its.
    LineHistory answers_;
    std::size_t pc_ = 0;
    int countdown_ = kCheckInterval;
    std::uint64_t executed_ = 0;
    Clock::time_point lastPump_;
    std::vector<double> nums_;
    std::vector<std::string> strs_;
    std::vector<ArrayData> arrays_;
    std::vector<ForFrame> forStack_;
    std::vector<std::size_t> gosubFors_; // FOR depth at each open GOSUB
    std::size_t dataPointer_ = 0;
    long long base_ = 0;           // the lowest index of every array: OPTION BASE
    std::int64_t optionStmt_ = -1; // the OPTION BASE statement that set it
    std::size_t textBytes_ = 0;
    std::size_t arrayElements_ = 0;
    std::size_t fnDepth_ = 0;
    Random random_;
    std::string scratch_;
    std::vector<double> frequencies_;
    bool stopped_ = false;

    friend struct kalmira::BasicMachine::State;
};

} // namespace

struct BasicMachine::State {
    BasicProgram program; // the one the variables belong to; none before the first run
    std::vector<double> nums;
    std::vector<std::string> strs;
    std::vector<ArrayData> arrays;
    std::vector<ForFrame> forStack;
    std::vector<std::size_t> gosubFors;
    std::vector<std::int32_t> returns; // the return stack, bottom first
    std::size_t dataPointer = 0;
    Random random;
    bool seeded = false;
    std::uint64_t edition = 0;
    BasicProgram continueProgram; // the program STOP or the break ended
    std::optional<std::size_t> continueAt;

    // The variables of the program they were left by, for program p: by
    // name, and the places into changed lines forgotten.
    void carryTo(const BasicProgram& p, std::uint64_t newEdition)
    {
        if (newEdition != edition) {
            forStack.clear();
            gosubFors.clear();
            returns.clear();
            dataPointer = 0;
            continueAt.reset();
            continueProgram = {};
            edition = newEdition;
        }
        if (!program.empty() && &program.compiled() == &p.compiled())
            return;
        const CompiledProgram& to = p.compiled();
        std::vector<double> newNums(to.numNames.size(), 0.0);
        std::vector<std::string> newStrs(to.strNames.size());
        std::vector<ArrayData> newArrays(to.arrays.size());
        if (!program.empty()) {
            const CompiledProgram& from = program.compiled();
            auto find = [](const std::vector<std::string>& names, const std::string& name) {
                return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
            };
            for (std::size_t i = 0; i < newNums.size(); ++i)
                if (const std::size_t k = find(from.numNames, to.numNames[i]); k < nums.size())
                    newNums[i] = nums[k];
            for (std::size_t i = 0; i < newStrs.size(); ++i)
                if (const std::size_t k = find(from.strNames, to.strNames[i]); k < strs.size())
                    newStrs[i] = std::move(strs[k]);
            for (std::size_t i = 0; i < newArrays.size(); ++i)
                for (std::size_t k = 0; k < from.arrays.size() && k < arrays.size(); ++k)
                    if (from.arrays[k].name == to.arrays[i].name)
                        newArrays[i] = std::move(arrays[k]);
        }
        nums = std::move(newNums);
        strs = std::move(newStrs);
        arrays = std::move(newArrays);
        program = p;
    }
};

bool Interpreter::runKept(BasicMachine::State& kept, std::size_t start)
{
    // The text and element counts the limits bound are those of what is
    // kept, also when a changed program left some of it behind.
    nums_ = std::move(kept.nums);
    strs_ = std::move(kept.strs);
    arrays_ = std::move(kept.arrays);
    textBytes_ = 0;
    arrayElements_ = 0;
    for (const std::string& v : strs_)
        textBytes_ += v.size();
    for (const ArrayData& a : arrays_) {
        arrayElements_ += std::max(a.nums.size(), a.strs.size());
        for (const std::string& v : a.strs)
            textBytes_ += v.size();
    }
    forStack_ = std::move(kept.forStack);
    gosubFors_ = std::move(kept.gosubFors);
    dataPointer_ = kept.dataPointer;
    if (kept.seeded)
        random_ = kept.random;
    stackClear();
    for (const std::int32_t r : kept.returns)
        stackPush(r);
    struct GiveBack {
        Interpreter& in;
        BasicMachine::State& kept;
        ~GiveBack()
        {
            kept.nums = std::move(in.nums_);
            kept.strs = std::move(in.strs_);
            kept.arrays = std::move(in.arrays_);
            kept.forStack = std::move(in.forStack_);
            kept.gosubFors = std::move(in.gosubFors_);
            kept.dataPointer = in.dataPointer_;
            kept.random = in.random_;
            kept.seeded = true;
            kept.returns.clear();
            while (returnStack != nullptr)
                kept.returns.push_back(stackPop());
            std::reverse(kept.returns.begin(), kept.returns.end());
        }
    } giveBack{*this, kept};
    lastPump_ = Clock::now();
    try {
        execute(start);
    } catch (const EndRun&) {
    }
    return stopped_;
}

BasicMachine::BasicMachine() : state_(std::make_unique<State>()) {}
BasicMachine::~BasicMachine() = default;

void BasicMachine::clear()
{
    state_ = std::make_unique<State>();
}

void BasicMachine::run(const BasicProgram& program, std::size_t first, std::uint64_t edition,
                       std::FILE* dataFile, const BasicLimits& limits)
{
    if (program.empty())
        return;
    state_->carryTo(program, edition);
    breakRequested = false;
    struct ClearBreak {
        ~ClearBreak() { breakRequested = false; }
    } clearBreak;
    Interpreter interpreter(program.compiled(), dataFile, limits);
    auto keepPlace = [&] {
        state_->continueAt = interpreter.pc();
        state_->continueProgram = program;
    };
    try {
        if (interpreter.runKept(*state_, first)) {
            // STOP: said as a break is, for CONT goes on from it alike.
            keepPlace();
            const CompiledProgram& p = program.compiled();
            const std::size_t stop = interpreter.pc() - 1;
            throw errorInLine(p.lines[static_cast<std::size_t>(p.stmts[stop].line)], BasicText::breakText);
        }
    } catch (const BasicError& e) {
        if (e.reason() == BasicText::breakText)
            keepPlace();
        throw;
    }
}

bool BasicMachine::canContinue() const
{
    return state_->continueAt.has_value() && !state_->continueProgram.empty() &&
           *state_->continueAt < state_->continueProgram.compiled().stmts.size();
}

void BasicMachine::continueRun(std::FILE* dataFile, const BasicLimits& limits)
{
    if (!canContinue())
        return;
    const BasicProgram program = state_->continueProgram;
    const std::size_t at = *state_->continueAt;
    forgetContinue();
    run(program, at, state_->edition, dataFile, limits);
}

void BasicMachine::forgetContinue()
{
    state_->continueAt.reset();
    state_->continueProgram = {};
}

std::optional<std::size_t> BasicMachine::statementOfLine(const BasicProgram& program, int number)
{
    if (program.empty())
        return std::nullopt;
    for (const LineInfo& line : program.compiled().lines)
        if (line.number == number)
            return static_cast<std::size_t>(line.firstStmt);
    return std::nullopt;
}

std::size_t BasicMachine::statementOfDirectLine(const BasicProgram& program)
{
    if (program.empty())
        return 0;
    const CompiledProgram& p = program.compiled();
    if (p.lines.empty() || p.lines.back().number != 0 || p.lines.back().fileLine != 0)
        return p.stmts.size();
    return static_cast<std::size_t>(p.lines.back().firstStmt);
}

void runBasicProgram(const BasicProgram& program, std::FILE* dataFile, const BasicLimits& limits)
{
    if (program.empty() || program.compiled().stmts.empty())
        return;
    breakRequested = false;
    struct ClearBreak {
        ~ClearBreak() { breakRequested = false; }
    } clearBreak;
    Interpreter(program.compiled(), dataFile, limits).run();
}

} // namespace kalmira
