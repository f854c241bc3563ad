#include "basic/Basic.h"
#include "basic/Compiled.h"
#include "basic/ProgramFile.h"

#include "base/Cp1250.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

// Loading: the file's bytes become lines of Windows-1250 text, each line
// becomes tokens as the listings of the era were tokenised (a keyword is
// recognised wherever it begins, blanks are optional), and the tokens become
// statements with every name and line number resolved.
namespace kalmira {
namespace {

enum class Kw : std::uint8_t {
    LET,
    PRINT,
    INPUT,
    LINE,
    IF,
    THEN,
    ELSE,
    GOTO,
    GOSUB,
    RETURN,
    ON,
    FOR,
    TO,
    STEP,
    NEXT,
    WHILE,
    WEND,
    DIM,
    DATA,
    READ,
    RESTORE,
    DEF,
    FN,
    RANDOMIZE,
    END,
    STOP,
    CLS,
    REM,
    AND,
    OR,
    NOT,
    MOD,
    ABS,
    ATN,
    COS,
    EXP,
    INT,
    LOG,
    RND,
    SGN,
    SIN,
    SQR,
    TAN,
    LEN,
    ASC,
    VAL,
    CHR,
    STR,
    LEFT,
    RIGHT,
    MID,
    INSTR,
    SPACE,
    STRING,
    TAB,
    SPC,
    INKEY,
    PEEK,
    SND,
    CLICK,
    DELAY,
    POKE,
    EOFKW,
};

struct KeywordName {
    const char* name;
    Kw kw;
};

// Longest first, so that a keyword that begins another (STR$, STRING$) does
// not cut it short.
const std::vector<KeywordName>& keywordTable()
{
    static const std::vector<KeywordName> table = [] {
        std::vector<KeywordName> t = {
            {"LET", Kw::LET},       {"PRINT", Kw::PRINT},  {"INPUT", Kw::INPUT},
            {"LINE", Kw::LINE},     {"IF", Kw::IF},        {"THEN", Kw::THEN},
            {"ELSE", Kw::ELSE},     {"GOTO", Kw::GOTO},    {"GOSUB", Kw::GOSUB},
            {"RETURN", Kw::RETURN}, {"ON", Kw::ON},        {"FOR", Kw::FOR},
            {"TO", Kw::TO},         {"STEP", Kw::STEP},    {"NEXT", Kw::NEXT},
            {"WHILE", Kw::WHILE},   {"WEND", Kw::WEND},    {"DIM", Kw::DIM},
            {"DATA", Kw::DATA},     {"READ", Kw::READ},    {"RESTORE", Kw::RESTORE},
            {"DEF", Kw::DEF},       {"FN", Kw::FN},        {"RANDOMIZE", Kw::RANDOMIZE},
            {"END", Kw::END},       {"STOP", Kw::STOP},    {"CLS", Kw::CLS},
            {"REM", Kw::REM},       {"AND", Kw::AND},      {"OR", Kw::OR},
            {"NOT", Kw::NOT},       {"MOD", Kw::MOD},      {"ABS", Kw::ABS},
            {"ATN", Kw::ATN},       {"COS", Kw::COS},      {"EXP", Kw::EXP},
            {"INT", Kw::INT},       {"LOG", Kw::LOG},      {"RND", Kw::RND},
            {"SGN", Kw::SGN},       {"SIN", Kw::SIN},      {"SQR", Kw::SQR},
            {"TAN", Kw::TAN},       {"LEN", Kw::LEN},      {"ASC", Kw::ASC},
            {"VAL", Kw::VAL},       {"CHR$", Kw::CHR},     {"STR$", Kw::STR},
            {"LEFT$", Kw::LEFT},    {"RIGHT$", Kw::RIGHT}, {"MID$", Kw::MID},
            {"INSTR", Kw::INSTR},   {"SPACE$", Kw::SPACE}, {"STRING$", Kw::STRING},
            {"TAB", Kw::TAB},       {"SPC", Kw::SPC},      {"INKEY$", Kw::INKEY},
            {"PEEK", Kw::PEEK},     {"SND", Kw::SND},      {"CLICK", Kw::CLICK},
            {"DELAY", Kw::DELAY},   {"POKE", Kw::POKE},    {"EOF", Kw::EOFKW},
        };
        std::stable_sort(t.begin(), t.end(), [](const KeywordName& x, const KeywordName& y) {
            return std::char_traits<char>::length(x.name) > std::char_traits<char>::length(y.name);
        });
        return t;
    }();
    return table;
}

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The keywords by their first letter, longest first.
const std::array<std::vector<KeywordName>, 26>& keywordsByLetter()
{
    static const std::array<std::vector<KeywordName>, 26> byLetter = [] {
        std::array<std::vector<KeywordName>, 26> t;
        for (const KeywordName& k : keywordTable())
            t[static_cast<std::size_t>(k.name[0] - 'A')].push_back(k);
        return t;
    }();
    return byLetter;
}

// The keyword that begins at pos, if any.
const KeywordName* keywordAt(const std::string& s, std::size_t pos)
{
    if (!isLetter(s[pos]))
        return nullptr;
    for (const KeywordName& k : keywordsByLetter()[static_cast<std::size_t>(upper(s[pos]) - 'A')]) {
        std::size_t i = 0;
        while (k.name[i] != '\0' && pos + i < s.size() && upper(s[pos + i]) == k.name[i])
            ++i;
        if (k.name[i] == '\0')
            return &k;
    }
    return nullptr;
}

enum class T : std::uint8_t { end, number, string, ident, keyword, op, data };

// Two-character comparison operators get codes of their own.
constexpr int kOpLe = 256, kOpGe = 257, kOpNe = 258;

struct Token {
    T type = T::end;
    Kw kw = Kw::LET;
    int op = 0;
    double num = 0;
    std::string text; // identifier (upper case, with its suffix), text constant, or DATA item
    bool quoted = false;
};

// A fault found while loading: the reason, thrown with the line by the caller.
struct LoadFault {
    BasicText reason;
};

[[noreturn]] void fault(BasicText reason)
{
    throw LoadFault{reason};
}

std::vector<Token> tokenize(const std::string& s)
{
    std::vector<Token> out;
    std::size_t p = 0;
    const std::size_t n = s.size();
    while (p < n) {
        const char c = s[p];
        if (c == ' ' || c == '\t') {
            ++p;
            continue;
        }
        if (c == '\'')
            break; // a comment to the end of the line
        if (c == '"') {
            const std::size_t close = s.find('"', p + 1);
            Token t;
            t.type = T::string;
            // An unclosed text runs to the end of the line, as the era allowed.
            t.text = s.substr(p + 1, close == std::string::npos ? std::string::npos : close - p - 1);
            out.push_back(std::move(t));
            p = close == std::string::npos ? n : close + 1;
            continue;
        }
        if (isDigit(c) || (c == '.' && p + 1 < n && isDigit(s[p + 1]))) {
            std::size_t q = p;
            while (q < n && isDigit(s[q]))
                ++q;
            if (q < n && s[q] == '.') {
                ++q;
                while (q < n && isDigit(s[q]))
                    ++q;
            }
            if (q < n && (s[q] == 'E' || s[q] == 'e')) {
                std::size_t r = q + 1;
                if (r < n && (s[r] == '+' || s[r] == '-'))
                    ++r;
                if (r < n && isDigit(s[r])) {
                    while (r < n && isDigit(s[r]))
                        ++r;
                    q = r;
                }
            }
            Token t;
            t.type = T::number;
            const auto res = std::from_chars(s.data() + p, s.data() + q, t.num);
            if (res.ec != std::errc())
                fault(BasicText::overflow);
            if (q < n && (s[q] == '#' || s[q] == '!'))
                ++q; // a precision mark; every number is double here
            out.push_back(std::move(t));
            p = q;
            continue;
        }
        if (isLetter(c)) {
            if (const KeywordName* k = keywordAt(s, p)) {
                Token t;
                t.type = T::keyword;
                t.kw = k->kw;
                p += std::char_traits<char>::length(k->name);
                out.push_back(std::move(t));
                if (k->kw == Kw::REM)
                    return out;
                if (k->kw == Kw::DATA) {
                    // The items stay as written: texts with or without quotes.
                    for (;;) {
                        while (p < n && (s[p] == ' ' || s[p] == '\t'))
                            ++p;
                        Token item;
                        item.type = T::data;
                        if (p < n && s[p] == '"') {
                            const std::size_t close = s.find('"', p + 1);
                            item.text = s.substr(p + 1, close == std::string::npos ? std::string::npos
                                                                                   : close - p - 1);
                            item.quoted = true;
                            p = close == std::string::npos ? n : close + 1;
                            while (p < n && (s[p] == ' ' || s[p] == '\t'))
                                ++p;
                        } else {
                            std::size_t q = p;
                            while (q < n && s[q] != ',' && s[q] != ':')
                                ++q;
                            std::size_t e = q;
                            while (e > p && (s[e - 1] == ' ' || s[e - 1] == '\t'))
                                --e;
                            item.text = s.substr(p, e - p);
                            p = q;
                        }
                        out.push_back(std::move(item));
                        if (p < n && s[p] == ',') {
                            ++p;
                            continue;
                        }
                        if (p < n && s[p] != ':')
                            fault(BasicText::syntaxError);
                        break;
                    }
                }
                continue;
            }
            Token t;
            t.type = T::ident;
            t.text.push_back(upper(c));
            ++p;
            while (p < n && (isLetter(s[p]) || isDigit(s[p])) && keywordAt(s, p) == nullptr)
                t.text.push_back(upper(s[p++]));
            if (p < n && (s[p] == '$' || s[p] == '%' || s[p] == '!' || s[p] == '#'))
                t.text.push_back(s[p++]);
            out.push_back(std::move(t));
            continue;
        }
        Token t;
        t.type = T::op;
        t.op = static_cast<unsigned char>(c);
        if (c == '<' || c == '>' || c == '=') {
            const char d = p + 1 < n ? s[p + 1] : '\0';
            if ((c == '<' && d == '=') || (c == '=' && d == '<'))
                t.op = kOpLe;
            else if ((c == '>' && d == '=') || (c == '=' && d == '>'))
                t.op = kOpGe;
            else if ((c == '<' && d == '>') || (c == '>' && d == '<'))
                t.op = kOpNe;
            if (t.op >= 256)
                ++p;
        } else if (std::string_view("+-*/^\\(),;:#?").find(c) == std::string_view::npos) {
            fault(BasicText::syntaxError);
        }
        ++p;
        out.push_back(std::move(t));
    }
    return out;
}

bool isTextName(const std::string& name)
{
    return !name.empty() && name.back() == '$';
}

constexpr std::int32_t kEndOfLine = -2;
constexpr int kMaxNesting = 120;
constexpr int kMaxHeight = 200;

class Parser {
public:
    explicit Parser(CompiledProgram& program) : p_(program) {}

    void line(std::vector<Token> tokens, std::int32_t lineIndex)
    {
        toks_ = std::move(tokens);
        pos_ = 0;
        line_ = lineIndex;
        const std::size_t first = p_.stmts.size();
        statements(false);
        if (!at(T::end))
            fault(BasicText::syntaxError);
        const auto next = static_cast<std::int32_t>(p_.stmts.size());
        for (std::size_t i = first; i < p_.stmts.size(); ++i) {
            if (p_.stmts[i].target == kEndOfLine)
                p_.stmts[i].target = next;
            if (p_.stmts[i].d == kEndOfLine)
                p_.stmts[i].d = next;
        }
    }

    // After the last line: every line number and function resolved.
    void finish();

    struct FnUse {
        std::int32_t function, argc, line, node;
    };
    std::vector<FnUse> fnUses;
    std::vector<std::pair<std::size_t, std::int32_t>> restores; // statement, line number

private:
    // ---------------------------------------------------------------- tokens
    const Token& tok() const
    {
        static const Token endToken;
        return pos_ < toks_.size() ? toks_[pos_] : endToken;
    }
    bool at(T type) const { return tok().type == type; }
    bool atKw(Kw kw) const { return tok().type == T::keyword && tok().kw == kw; }
    bool atOp(int op) const { return tok().type == T::op && tok().op == op; }
    bool acceptKw(Kw kw)
    {
        if (!atKw(kw))
            return false;
        ++pos_;
        return true;
    }
    bool acceptOp(int op)
    {
        if (!atOp(op))
            return false;
        ++pos_;
        return true;
    }
    void expectKw(Kw kw)
    {
        if (!acceptKw(kw))
            fault(BasicText::syntaxError);
    }
    void expectOp(int op)
    {
        if (!acceptOp(op))
            fault(BasicText::syntaxError);
    }
    bool atStatementEnd() const { return at(T::end) || atOp(':') || atKw(Kw::ELSE); }

    // ----------------------------------------------------------------- emit
    // The interpreter walks an expression recursively, so its height is
    // bounded: a long chain such as 1+1+1+... nests as deep as it is long.
    std::int32_t node(Op op, bool text, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0,
                      double value = 0)
    {
        int height = 0;
        auto child = [this, &height](std::int32_t i) {
            height = std::max(height, static_cast<int>(heights_[static_cast<std::size_t>(i)]));
        };
        switch (op) {
        case Op::num:
        case Op::str:
        case Op::numVar:
        case Op::strVar: break;
        case Op::numElem:
        case Op::strElem:
        case Op::func:
        case Op::fnCall:
            for (std::int32_t k = 0; k < c; ++k)
                child(p_.argList[static_cast<std::size_t>(b + k)]);
            break;
        case Op::neg:
        case Op::bitNot: child(a); break;
        case Op::varEqText:
        case Op::varNeText: break;
        default:
            child(a);
            child(b);
            break;
        }
        if (++height > kMaxHeight)
            fault(BasicText::outOfMemory);
        p_.nodes.push_back(Node{op, text, a, b, c, value, flagsOf(op, a, b)});
        heights_.push_back(static_cast<std::uint8_t>(height));
        return static_cast<std::int32_t>(p_.nodes.size() - 1);
    }
    std::uint8_t flags(std::int32_t i) const { return p_.nodes[static_cast<std::size_t>(i)].flags; }

    std::uint8_t flagsOf(Op op, std::int32_t a, std::int32_t b) const
    {
        switch (op) {
        case Op::num:
        case Op::str:
        case Op::numVar:
        case Op::strVar: return kNodePure;
        case Op::varEqText:
        case Op::varNeText: return kNodePure | kNodeBoolean;
        case Op::eq:
        case Op::ne:
        case Op::lt:
        case Op::gt:
        case Op::le:
        case Op::ge:
        case Op::strEq:
        case Op::strNe:
        case Op::strLt:
        case Op::strGt:
        case Op::strLe:
        case Op::strGe: return static_cast<std::uint8_t>(kNodeBoolean | (flags(a) & flags(b) & kNodePure));
        case Op::neg: return flags(a) & kNodePure;
        case Op::add:
        case Op::sub:
        case Op::mul:
        case Op::concat: return flags(a) & flags(b) & kNodePure;
        case Op::bitNot:
            return static_cast<std::uint8_t>((flags(a) & (kNodePure | kNodeBoolean)) |
                                             ((flags(a) & kNodeBoolean) ? kNodeLogical : 0));
        case Op::bitAnd:
        case Op::bitOr: {
            const std::uint8_t both = flags(a) & flags(b);
            std::uint8_t f = both & (kNodePure | kNodeBoolean);
            // The right side may be skipped only when that changes nothing.
            if ((both & kNodeBoolean) && (flags(b) & kNodePure))
                f |= kNodeLogical;
            return f;
        }
        default: return 0;
        }
    }

    std::size_t emit(St kind)
    {
        Stmt s;
        s.kind = kind;
        s.line = line_;
        p_.stmts.push_back(s);
        return p_.stmts.size() - 1;
    }
    Stmt& stmt(std::size_t i) { return p_.stmts[i]; }

    std::int32_t numSlot(const std::string& name)
    {
        const auto [it, fresh] = numSlots_.try_emplace(name, p_.numSlots);
        if (fresh)
            ++p_.numSlots;
        return it->second;
    }
    std::int32_t strSlot(const std::string& name)
    {
        const auto [it, fresh] = strSlots_.try_emplace(name, p_.strSlots);
        if (fresh)
            ++p_.strSlots;
        return it->second;
    }
    std::int32_t arrayOf(const std::string& name)
    {
        const auto [it, fresh] = arrays_.try_emplace(name, static_cast<std::int32_t>(p_.arrays.size()));
        if (fresh)
            p_.arrays.push_back({name, isTextName(name)});
        return it->second;
    }
    std::int32_t functionOf(const std::string& name)
    {
        const auto [it, fresh] = functions_.try_emplace(name, static_cast<std::int32_t>(p_.functions.size()));
        if (fresh) {
            UserFunction f;
            f.name = name;
            f.text = isTextName(name);
            p_.functions.push_back(std::move(f));
        }
        return it->second;
    }
    std::int32_t stringConstant(std::string s)
    {
        p_.strings.push_back(std::move(s));
        return static_cast<std::int32_t>(p_.strings.size() - 1);
    }

    // ---------------------------------------------------------- expressions
    struct Depth {
        explicit Depth(int& d) : d_(d)
        {
            if (++d_ > kMaxNesting)
                fault(BasicText::outOfMemory);
        }
        ~Depth() { --d_; }
        int& d_;
    };

    std::int32_t numExpr()
    {
        const std::int32_t e = expr();
        if (p_.nodes[e].text)
            fault(BasicText::typeMismatch);
        return e;
    }
    std::int32_t strExpr()
    {
        const std::int32_t e = expr();
        if (!p_.nodes[e].text)
            fault(BasicText::typeMismatch);
        return e;
    }

    std::int32_t bothNumbers(Op op, std::int32_t l, std::int32_t r)
    {
        if (p_.nodes[l].text || p_.nodes[r].text)
            fault(BasicText::typeMismatch);
        return node(op, false, l, r);
    }

    std::int32_t expr()
    {
        Depth d(depth_);
        std::int32_t l = andExpr();
        while (acceptKw(Kw::OR))
            l = bothNumbers(Op::bitOr, l, andExpr());
        return l;
    }
    std::int32_t andExpr()
    {
        std::int32_t l = notExpr();
        while (acceptKw(Kw::AND))
            l = bothNumbers(Op::bitAnd, l, notExpr());
        return l;
    }
    std::int32_t notExpr()
    {
        if (acceptKw(Kw::NOT)) {
            Depth d(depth_);
            const std::int32_t e = notExpr();
            if (p_.nodes[e].text)
                fault(BasicText::typeMismatch);
            return node(Op::bitNot, false, e);
        }
        return relExpr();
    }
    std::int32_t relExpr()
    {
        std::int32_t l = addExpr();
        for (;;) {
            int op = 0;
            if (at(T::op) && (tok().op == '=' || tok().op == '<' || tok().op == '>' || tok().op >= 256))
                op = tok().op;
            else
                return l;
            ++pos_;
            const std::int32_t r = addExpr();
            const bool text = p_.nodes[l].text;
            if (text != p_.nodes[r].text)
                fault(BasicText::typeMismatch);
            Op o{};
            switch (op) {
            case '=': o = text ? Op::strEq : Op::eq; break;
            case '<': o = text ? Op::strLt : Op::lt; break;
            case '>': o = text ? Op::strGt : Op::gt; break;
            case kOpLe: o = text ? Op::strLe : Op::le; break;
            case kOpGe: o = text ? Op::strGe : Op::ge; break;
            default: o = text ? Op::strNe : Op::ne; break;
            }
            // A text variable against a constant, either way round, is the
            // commonest comparison of all (a key against the keys a game knows).
            if (o == Op::strEq || o == Op::strNe) {
                const Node& ln = p_.nodes[static_cast<std::size_t>(l)];
                const Node& rn = p_.nodes[static_cast<std::size_t>(r)];
                const Op fused = o == Op::strEq ? Op::varEqText : Op::varNeText;
                if (ln.op == Op::strVar && rn.op == Op::str) {
                    l = node(fused, false, ln.a, rn.a);
                    continue;
                }
                if (ln.op == Op::str && rn.op == Op::strVar) {
                    l = node(fused, false, rn.a, ln.a);
                    continue;
                }
            }
            l = node(o, false, l, r);
        }
    }
    std::int32_t addExpr()
    {
        std::int32_t l = modExpr();
        for (;;) {
            if (acceptOp('+')) {
                const std::int32_t r = modExpr();
                if (p_.nodes[l].text && p_.nodes[r].text)
                    l = node(Op::concat, true, l, r);
                else
                    l = bothNumbers(Op::add, l, r);
            } else if (acceptOp('-')) {
                l = bothNumbers(Op::sub, l, modExpr());
            } else {
                return l;
            }
        }
    }
    std::int32_t modExpr()
    {
        std::int32_t l = intDivExpr();
        while (acceptKw(Kw::MOD))
            l = bothNumbers(Op::mod, l, intDivExpr());
        return l;
    }
    std::int32_t intDivExpr()
    {
        std::int32_t l = mulExpr();
        while (acceptOp('\\'))
            l = bothNumbers(Op::intDiv, l, mulExpr());
        return l;
    }
    std::int32_t mulExpr()
    {
        std::int32_t l = unary();
        for (;;) {
            if (acceptOp('*'))
                l = bothNumbers(Op::mul, l, unary());
            else if (acceptOp('/'))
                l = bothNumbers(Op::div, l, unary());
            else
                return l;
        }
    }
    // Unary minus binds looser than ^: -2^2 is -4.
    std::int32_t unary()
    {
        Depth d(depth_);
        if (acceptOp('-')) {
            const std::int32_t e = unary();
            if (p_.nodes[e].text)
                fault(BasicText::typeMismatch);
            if (p_.nodes[e].op == Op::num)
                return node(Op::num, false, 0, 0, 0, -p_.nodes[e].value);
            return node(Op::neg, false, e);
        }
        if (acceptOp('+'))
            return unary();
        return power();
    }
    std::int32_t power()
    {
        std::int32_t l = primary();
        while (acceptOp('^'))
            l = bothNumbers(Op::pow, l, powerOperand());
        return l;
    }
    std::int32_t powerOperand()
    {
        Depth d(depth_);
        if (acceptOp('-')) {
            const std::int32_t e = powerOperand();
            if (p_.nodes[e].text)
                fault(BasicText::typeMismatch);
            return node(Op::neg, false, e);
        }
        if (acceptOp('+'))
            return powerOperand();
        return primary();
    }

    // Index or argument expressions in parentheses, into argList.
    std::pair<std::int32_t, std::int32_t> argumentList()
    {
        std::vector<std::int32_t> args;
        expectOp('(');
        do
            args.push_back(expr());
        while (acceptOp(','));
        expectOp(')');
        const auto first = static_cast<std::int32_t>(p_.argList.size());
        p_.argList.insert(p_.argList.end(), args.begin(), args.end());
        return {first, static_cast<std::int32_t>(args.size())};
    }

    void requireNumbers(std::int32_t first, std::int32_t count)
    {
        for (std::int32_t i = 0; i < count; ++i)
            if (p_.nodes[p_.argList[first + i]].text)
                fault(BasicText::typeMismatch);
    }

    std::int32_t function(Fn fn, const char* signature, bool text)
    {
        // signature: 'n' a number, 's' a text, 'a' either; upper case optional.
        std::int32_t first = static_cast<std::int32_t>(p_.argList.size());
        std::int32_t count = 0;
        if (atOp('(')) {
            const auto [f, c] = argumentList();
            first = f;
            count = c;
        }
        const std::size_t all = std::char_traits<char>::length(signature);
        std::size_t required = 0;
        for (std::size_t i = 0; i < all; ++i)
            if (signature[i] == 'n' || signature[i] == 's' || signature[i] == 'a')
                ++required;
        if (static_cast<std::size_t>(count) < required || static_cast<std::size_t>(count) > all)
            fault(BasicText::syntaxError);
        // INSTR's optional start comes first; the others' last.
        std::size_t skip = (fn == Fn::instr && static_cast<std::size_t>(count) < all) ? 1 : 0;
        for (std::int32_t i = 0; i < count; ++i) {
            const char want =
                static_cast<char>(std::tolower(static_cast<unsigned char>(signature[i + skip])));
            const bool isText = p_.nodes[p_.argList[first + i]].text;
            if ((want == 'n' && isText) || (want == 's' && !isText))
                fault(BasicText::typeMismatch);
        }
        return node(Op::func, text, static_cast<std::int32_t>(fn), first, count);
    }

    std::int32_t primary()
    {
        const Token& t = tok();
        switch (t.type) {
        case T::number: ++pos_; return node(Op::num, false, 0, 0, 0, t.num);
        case T::string: {
            ++pos_;
            return node(Op::str, true, stringConstant(t.text));
        }
        case T::ident: {
            const std::string name = t.text;
            ++pos_;
            if (atOp('(')) {
                const auto [first, count] = argumentList();
                requireNumbers(first, count);
                const bool text = isTextName(name);
                return node(text ? Op::strElem : Op::numElem, text, arrayOf(name), first, count);
            }
            return variable(name);
        }
        case T::op:
            if (t.op == '(') {
                ++pos_;
                const std::int32_t e = expr();
                expectOp(')');
                return e;
            }
            fault(BasicText::syntaxError);
        case T::keyword: {
            const Kw kw = t.kw;
            ++pos_;
            switch (kw) {
            case Kw::ABS: return function(Fn::abs, "n", false);
            case Kw::ATN: return function(Fn::atn, "n", false);
            case Kw::COS: return function(Fn::cos, "n", false);
            case Kw::EXP: return function(Fn::exp, "n", false);
            case Kw::INT: return function(Fn::intPart, "n", false);
            case Kw::LOG: return function(Fn::log, "n", false);
            case Kw::RND: return function(Fn::rnd, "N", false);
            case Kw::SGN: return function(Fn::sgn, "n", false);
            case Kw::SIN: return function(Fn::sin, "n", false);
            case Kw::SQR: return function(Fn::sqr, "n", false);
            case Kw::TAN: return function(Fn::tan, "n", false);
            case Kw::LEN: return function(Fn::len, "s", false);
            case Kw::ASC: return function(Fn::asc, "s", false);
            case Kw::VAL: return function(Fn::val, "s", false);
            case Kw::INSTR: return function(Fn::instr, "Nss", false);
            case Kw::PEEK: return function(Fn::peek, "n", false);
            case Kw::EOFKW: return function(Fn::eof, "n", false);
            case Kw::CHR: {
                // CHR$ of a constant is a constant: the key texts the listings
                // compare with cost no call.
                const std::int32_t f = function(Fn::chr, "n", true);
                const Node& call = p_.nodes[static_cast<std::size_t>(f)];
                const Node& code =
                    p_.nodes[static_cast<std::size_t>(p_.argList[static_cast<std::size_t>(call.b)])];
                if (code.op == Op::num && code.value >= 0 && code.value < 256)
                    return node(
                        Op::str, true,
                        stringConstant(std::string(1, static_cast<char>(static_cast<int>(code.value)))));
                return f;
            }
            case Kw::STR: return function(Fn::strOf, "n", true);
            case Kw::LEFT: return function(Fn::left, "sn", true);
            case Kw::RIGHT: return function(Fn::right, "sn", true);
            case Kw::MID: return function(Fn::mid, "snN", true);
            case Kw::SPACE: return function(Fn::space, "n", true);
            case Kw::STRING: return function(Fn::string, "na", true);
            case Kw::INKEY: return node(Op::func, true, static_cast<std::int32_t>(Fn::inkey), 0, 0);
            case Kw::FN: {
                if (!at(T::ident))
                    fault(BasicText::syntaxError);
                const std::string name = tok().text;
                ++pos_;
                std::int32_t first = static_cast<std::int32_t>(p_.argList.size()), count = 0;
                if (atOp('(')) {
                    const auto [f, c] = argumentList();
                    first = f;
                    count = c;
                }
                const std::int32_t fn = functionOf(name);
                fnUses.push_back({fn, count, line_, static_cast<std::int32_t>(p_.nodes.size())});
                return node(Op::fnCall, isTextName(name), fn, first, count);
            }
            default: fault(BasicText::syntaxError);
            }
        }
        default: fault(BasicText::syntaxError);
        }
    }

    std::int32_t variable(const std::string& name)
    {
        if (params_ != nullptr)
            for (const auto& [paramName, target] : *params_)
                if (paramName == name)
                    return node(target.text ? Op::strVar : Op::numVar, target.text, target.slot);
        if (isTextName(name))
            return node(Op::strVar, true, strSlot(name));
        return node(Op::numVar, false, numSlot(name));
    }

    // A variable or array element to store into.
    Target target()
    {
        if (!at(T::ident))
            fault(BasicText::syntaxError);
        const std::string name = tok().text;
        ++pos_;
        Target t;
        t.text = isTextName(name);
        if (atOp('(')) {
            const auto [first, count] = argumentList();
            requireNumbers(first, count);
            t.element = true;
            t.slot = arrayOf(name);
            t.args = first;
            t.count = count;
        } else {
            t.slot = t.text ? strSlot(name) : numSlot(name);
        }
        return t;
    }
    std::int32_t addTargets(const std::vector<Target>& list)
    {
        const auto first = static_cast<std::int32_t>(p_.targets.size());
        p_.targets.insert(p_.targets.end(), list.begin(), list.end());
        return first;
    }

    std::int32_t lineNumber()
    {
        if (!at(T::number))
            fault(BasicText::syntaxError);
        const double v = tok().num;
        ++pos_;
        if (v < 1 || v > 65535 || v != static_cast<double>(static_cast<std::int32_t>(v)))
            fault(BasicText::badLineNumber);
        return static_cast<std::int32_t>(v);
    }
    void jumpTo(St kind, std::int32_t number)
    {
        const std::size_t s = emit(kind);
        stmt(s).targetLine = number;
        stmt(s).target = -1;
        jumps_.push_back(s);
    }

    // ----------------------------------------------------------- statements
    void statements(bool inThen)
    {
        for (;;) {
            if (atKw(Kw::ELSE)) {
                if (!inThen)
                    fault(BasicText::syntaxError);
                return;
            }
            if (at(T::end))
                return;
            if (!acceptOp(':')) {
                statement();
                if (atKw(Kw::ELSE) || at(T::end))
                    continue;
                expectOp(':');
            }
        }
    }

    void statement()
    {
        const Token& t = tok();
        if (t.type == T::ident) {
            assignment();
            return;
        }
        if (t.type == T::op && t.op == '?') {
            ++pos_;
            print();
            return;
        }
        if (t.type != T::keyword)
            fault(BasicText::syntaxError);
        const Kw kw = t.kw;
        ++pos_;
        switch (kw) {
        case Kw::LET: assignment(); return;
        case Kw::PRINT: print(); return;
        case Kw::INPUT: input(); return;
        case Kw::LINE: lineInput(); return;
        case Kw::IF: ifStatement(); return;
        case Kw::GOTO: jumpTo(St::gotoLine, lineNumber()); return;
        case Kw::GOSUB: jumpTo(St::gosub, lineNumber()); return;
        case Kw::RETURN: emit(St::ret); return;
        case Kw::ON: onStatement(); return;
        case Kw::FOR: forStatement(); return;
        case Kw::NEXT: nextStatement(); return;
        case Kw::WHILE: {
            const std::int32_t cond = numExpr();
            stmt(emit(St::whileLoop)).a = cond;
            return;
        }
        case Kw::WEND: emit(St::wend); return;
        case Kw::DIM: dim(); return;
        case Kw::DATA:
            while (at(T::data)) {
                p_.data.push_back({tok().text, tok().quoted, line_});
                ++pos_;
            }
            return;
        case Kw::READ: {
            std::vector<Target> list;
            do
                list.push_back(target());
            while (acceptOp(','));
            const std::size_t s = emit(St::read);
            stmt(s).a = addTargets(list);
            stmt(s).b = static_cast<std::int32_t>(list.size());
            return;
        }
        case Kw::RESTORE: {
            const std::size_t s = emit(St::restore);
            stmt(s).a = 0; // the first item
            if (at(T::number))
                restores.emplace_back(s, lineNumber());
            return;
        }
        case Kw::DEF: define(); return;
        case Kw::RANDOMIZE: {
            const std::size_t s = emit(St::randomize);
            if (!atStatementEnd())
                stmt(s).a = numExpr();
            return;
        }
        case Kw::END:
        case Kw::STOP: emit(St::end); return;
        case Kw::CLS: emit(St::cls); return;
        case Kw::REM: return;
        case Kw::SND: sndStatement(); return;
        case Kw::CLICK: stmt(emit(St::click)).a = numExpr(); return;
        case Kw::DELAY: stmt(emit(St::delay)).a = numExpr(); return;
        case Kw::POKE: {
            const std::int32_t address = numExpr();
            expectOp(',');
            const std::int32_t value = numExpr();
            const std::size_t s = emit(St::poke);
            stmt(s).a = address;
            stmt(s).b = value;
            return;
        }
        default: fault(BasicText::syntaxError);
        }
    }

    void assignment()
    {
        const Target t = target();
        expectOp('=');
        const std::int32_t value = expr();
        if (p_.nodes[value].text != t.text)
            fault(BasicText::typeMismatch);
        if (t.element) {
            const std::size_t s = emit(St::letElem);
            stmt(s).a = addTargets({t});
            stmt(s).b = value;
        } else if (t.text && p_.nodes[static_cast<std::size_t>(value)].op == Op::concat &&
                   p_.nodes[static_cast<std::size_t>(p_.nodes[static_cast<std::size_t>(value)].a)].op ==
                       Op::strVar &&
                   p_.nodes[static_cast<std::size_t>(p_.nodes[static_cast<std::size_t>(value)].a)].a ==
                       t.slot) {
            // A text built up piece by piece grows in place.
            const std::size_t s = emit(St::appendStr);
            stmt(s).a = t.slot;
            stmt(s).b = p_.nodes[static_cast<std::size_t>(value)].b;
        } else if (t.text && p_.nodes[static_cast<std::size_t>(value)].op == Op::func &&
                   p_.nodes[static_cast<std::size_t>(value)].a == static_cast<std::int32_t>(Fn::inkey)) {
            stmt(emit(St::letInkey)).a = t.slot;
        } else {
            const std::size_t s = emit(t.text ? St::letStr : St::letNum);
            stmt(s).a = t.slot;
            stmt(s).b = value;
        }
    }

    void print()
    {
        std::vector<PrintItem> items;
        while (!atStatementEnd()) {
            if (atOp(';') || atOp(',')) {
                const std::uint8_t sep = atOp(';') ? 1 : 2;
                ++pos_;
                if (!items.empty() && items.back().separator == 0)
                    items.back().separator = sep;
                else if (sep == 2)
                    items.push_back({PrintItem::none, -1, 2});
                continue;
            }
            if (!items.empty() && items.back().separator == 0)
                items.back().separator = 1; // items written side by side
            PrintItem item;
            if (atKw(Kw::TAB) || atKw(Kw::SPC)) {
                item.kind = atKw(Kw::TAB) ? PrintItem::tab : PrintItem::spc;
                ++pos_;
                expectOp('(');
                item.expr = numExpr();
                expectOp(')');
            } else {
                item.kind = PrintItem::value;
                item.expr = expr();
            }
            items.push_back(item);
        }
        const std::size_t s = emit(St::print);
        stmt(s).a = static_cast<std::int32_t>(p_.printItems.size());
        stmt(s).b = static_cast<std::int32_t>(items.size());
        p_.printItems.insert(p_.printItems.end(), items.begin(), items.end());
    }

    void input()
    {
        std::int32_t prompt = -1;
        bool question = true;
        if (at(T::string)) {
            prompt = stringConstant(tok().text);
            ++pos_;
            if (acceptOp(','))
                question = false;
            else
                expectOp(';');
        }
        std::vector<Target> list;
        do
            list.push_back(target());
        while (acceptOp(','));
        const std::size_t s = emit(St::input);
        stmt(s).a = prompt;
        stmt(s).b = question ? 1 : 0;
        stmt(s).c = addTargets(list);
        stmt(s).d = static_cast<std::int32_t>(list.size());
    }

    void lineInput()
    {
        expectKw(Kw::INPUT);
        if (acceptOp('#')) {
            const std::int32_t file = numExpr();
            expectOp(',');
            const Target t = target();
            if (!t.text)
                fault(BasicText::typeMismatch);
            const std::size_t s = emit(St::lineInputFile);
            stmt(s).a = file;
            stmt(s).c = addTargets({t});
            return;
        }
        std::int32_t prompt = -1;
        if (at(T::string)) {
            prompt = stringConstant(tok().text);
            ++pos_;
            if (!acceptOp(','))
                expectOp(';');
        }
        const Target t = target();
        if (!t.text)
            fault(BasicText::typeMismatch);
        const std::size_t s = emit(St::lineInput);
        stmt(s).a = prompt;
        stmt(s).c = addTargets({t});
    }

    // THEN or ELSE followed by a line number or by statements.
    void branch()
    {
        if (at(T::number))
            jumpTo(St::gotoLine, lineNumber());
        else
            statements(true);
    }

    void ifStatement()
    {
        if (++ifDepth_ > kMaxNesting)
            fault(BasicText::outOfMemory);
        const std::int32_t cond = numExpr();
        const std::size_t test = emit(St::ifFalse);
        stmt(test).a = cond;
        const bool viaGoto = acceptKw(Kw::GOTO);
        if (!viaGoto)
            expectKw(Kw::THEN);
        if (at(T::number) && !atElseAfterNumber()) {
            // IF c THEN n, the loop of every listing: one statement.
            p_.stmts.pop_back();
            jumpTo(St::ifGoto, lineNumber());
            p_.stmts.back().a = cond;
            p_.stmts.back().d = kEndOfLine;
            --ifDepth_;
            return;
        }
        if (viaGoto) {
            jumpTo(St::gotoLine, lineNumber());
        } else {
            branch();
        }
        if (acceptKw(Kw::ELSE)) {
            const std::size_t skip = emit(St::jump);
            stmt(skip).target = kEndOfLine;
            stmt(test).target = static_cast<std::int32_t>(p_.stmts.size());
            branch();
        } else {
            stmt(test).target = kEndOfLine;
        }
        --ifDepth_;
    }

    bool atElseAfterNumber() const
    {
        return pos_ + 1 < toks_.size() && toks_[pos_ + 1].type == T::keyword &&
               toks_[pos_ + 1].kw == Kw::ELSE;
    }

    void onStatement()
    {
        const std::int32_t index = numExpr();
        St kind;
        if (acceptKw(Kw::GOTO))
            kind = St::onGoto;
        else if (acceptKw(Kw::GOSUB))
            kind = St::onGosub;
        else
            fault(BasicText::syntaxError);
        std::vector<std::int32_t> numbers;
        do
            numbers.push_back(lineNumber());
        while (acceptOp(','));
        const std::size_t s = emit(kind);
        stmt(s).a = index;
        stmt(s).b = static_cast<std::int32_t>(p_.argList.size());
        stmt(s).c = static_cast<std::int32_t>(numbers.size());
        // The targets' line numbers now, their statements once all lines are read.
        p_.argList.insert(p_.argList.end(), numbers.begin(), numbers.end());
        onLists_.push_back(s);
    }

    void forStatement()
    {
        if (!at(T::ident) || isTextName(tok().text))
            fault(at(T::ident) ? BasicText::typeMismatch : BasicText::syntaxError);
        const std::int32_t slot = numSlot(tok().text);
        ++pos_;
        expectOp('=');
        const std::int32_t start = numExpr();
        expectKw(Kw::TO);
        const std::int32_t end = numExpr();
        std::int32_t step = -1;
        if (acceptKw(Kw::STEP))
            step = numExpr();
        const std::size_t s = emit(St::forLoop);
        stmt(s).a = slot;
        stmt(s).b = start;
        stmt(s).c = end;
        stmt(s).d = step;
    }

    void nextStatement()
    {
        if (atStatementEnd()) {
            emit(St::next);
            return;
        }
        do {
            if (!at(T::ident) || isTextName(tok().text))
                fault(BasicText::syntaxError);
            stmt(emit(St::next)).a = numSlot(tok().text);
            ++pos_;
        } while (acceptOp(','));
    }

    void dim()
    {
        std::vector<Target> list;
        do {
            const Target t = target();
            if (!t.element)
                fault(BasicText::syntaxError);
            list.push_back(t);
        } while (acceptOp(','));
        const std::size_t s = emit(St::dim);
        stmt(s).a = addTargets(list);
        stmt(s).b = static_cast<std::int32_t>(list.size());
    }

    void define()
    {
        expectKw(Kw::FN);
        if (!at(T::ident))
            fault(BasicText::syntaxError);
        const std::string name = tok().text;
        ++pos_;
        const std::int32_t fn = functionOf(name);
        if (p_.functions[fn].defined)
            fault(BasicText::duplicateDefinition);
        std::vector<std::pair<std::string, Target>> params;
        if (acceptOp('(')) {
            do {
                if (!at(T::ident))
                    fault(BasicText::syntaxError);
                const std::string param = tok().text;
                ++pos_;
                // A parameter is a variable of the function's own, which no
                // name in the program can reach.
                Target t;
                t.text = isTextName(param);
                const std::string hidden = "FN " + name + " " + param;
                t.slot = t.text ? strSlot(hidden) : numSlot(hidden);
                params.emplace_back(param, t);
            } while (acceptOp(','));
            expectOp(')');
        }
        expectOp('=');
        params_ = &params;
        const std::int32_t body = expr();
        params_ = nullptr;
        if (p_.nodes[body].text != isTextName(name))
            fault(BasicText::typeMismatch);
        UserFunction& f = p_.functions[fn];
        f.defined = true;
        f.body = body;
        for (const auto& [n, t] : params)
            f.params.push_back(t);
    }

    void sndStatement()
    {
        std::vector<std::int32_t> freqs;
        // SND (f1, f2), d, t: a list of voices. A single expression in
        // parentheses is an ordinary frequency: (A + B) * 2 included.
        const std::size_t mark = pos_;
        if (acceptOp('(')) {
            do
                freqs.push_back(numExpr());
            while (acceptOp(','));
            if (!acceptOp(')') || freqs.size() == 1 || !atOp(',')) {
                pos_ = mark;
                freqs.clear();
            }
        }
        if (freqs.empty())
            freqs.push_back(numExpr());
        if (freqs.size() > 4)
            fault(BasicText::syntaxError);
        expectOp(',');
        const std::int32_t duration = numExpr();
        expectOp(',');
        const std::int32_t timbre = numExpr();
        const std::size_t s = emit(St::snd);
        stmt(s).a = static_cast<std::int32_t>(p_.argList.size());
        stmt(s).b = static_cast<std::int32_t>(freqs.size());
        p_.argList.insert(p_.argList.end(), freqs.begin(), freqs.end());
        stmt(s).c = duration;
        stmt(s).d = timbre;
    }

    CompiledProgram& p_;
    std::vector<Token> toks_;
    std::size_t pos_ = 0;
    std::int32_t line_ = 0;
    int depth_ = 0;
    int ifDepth_ = 0;
    std::unordered_map<std::string, std::int32_t> numSlots_, strSlots_, arrays_, functions_;
    const std::vector<std::pair<std::string, Target>>* params_ = nullptr;
    std::vector<std::size_t> jumps_;
    std::vector<std::uint8_t> heights_; // of each node
    std::vector<std::size_t> onLists_;

public:
    // Line numbers to statement indexes; a number no line has stays -1 and
    // is an error when the jump runs.
    void resolve(const std::unordered_map<std::int32_t, std::int32_t>& lineIndex)
    {
        auto statementOf = [&](std::int32_t number) -> std::int32_t {
            const auto it = lineIndex.find(number);
            return it == lineIndex.end() ? -1 : p_.lines[it->second].firstStmt;
        };
        for (const std::size_t s : jumps_)
            p_.stmts[s].target = statementOf(p_.stmts[s].targetLine);
        for (const std::size_t s : onLists_) {
            Stmt& st = p_.stmts[s];
            for (std::int32_t i = 0; i < st.c; ++i) {
                const std::int32_t number = p_.argList[st.b + i];
                const std::int32_t target = statementOf(number);
                // A missing line is kept as its negated number for the error.
                p_.argList[st.b + i] = target >= 0 ? target : -number;
            }
        }
        for (const auto& [s, number] : restores) {
            const auto it = lineIndex.find(number);
            p_.stmts[s].targetLine = number;
            p_.stmts[s].a = it == lineIndex.end() ? -1 : p_.dataOfLine[it->second];
        }
    }
};

// The statements every polling loop is made of get shapes of their own: a key
// compared with one or two constants, a counter stepped by a constant.
void specialize(CompiledProgram& p)
{
    auto node = [&p](std::int32_t i) -> const Node& { return p.nodes[static_cast<std::size_t>(i)]; };
    for (Stmt& s : p.stmts) {
        if (s.kind == St::ifFalse || s.kind == St::ifGoto) {
            const Node& c = node(s.a);
            std::int32_t slot = -1, first = -1, second = -1;
            if (c.op == Op::varEqText) {
                slot = c.a;
                first = c.b;
            } else if (c.op == Op::bitOr && (c.flags & kNodeLogical) && node(c.a).op == Op::varEqText &&
                       node(c.b).op == Op::varEqText && node(c.a).a == node(c.b).a) {
                slot = node(c.a).a;
                first = node(c.a).b;
                second = node(c.b).b;
            }
            if (slot >= 0) {
                s.kind = s.kind == St::ifFalse ? St::ifTextFalse : St::ifTextGoto;
                s.a = slot;
                s.b = first;
                s.c = second;
            }
        } else if (s.kind == St::letNum) {
            const Node& v = node(s.b);
            if (v.op == Op::add && node(v.a).op == Op::numVar && node(v.a).a == s.a &&
                node(v.b).op == Op::num) {
                s.kind = St::addNum;
                s.b = v.b;
            }
        }
    }
}

// Loops matched by nesting: each NEXT closes the innermost open FOR, each
// WEND the innermost open WHILE.
void matchLoops(CompiledProgram& p)
{
    std::vector<std::size_t> fors;
    std::vector<std::size_t> whiles;
    for (std::size_t i = 0; i < p.stmts.size(); ++i) {
        Stmt& s = p.stmts[i];
        if (s.kind == St::forLoop) {
            fors.push_back(i);
        } else if (s.kind == St::next && !fors.empty()) {
            p.stmts[fors.back()].target = static_cast<std::int32_t>(i + 1);
            fors.pop_back();
        } else if (s.kind == St::whileLoop) {
            whiles.push_back(i);
        } else if (s.kind == St::wend) {
            if (whiles.empty())
                throw std::pair<BasicText, std::int32_t>(BasicText::wendWithoutWhile, s.line);
            s.target = static_cast<std::int32_t>(whiles.back());
            p.stmts[whiles.back()].target = static_cast<std::int32_t>(i + 1);
            whiles.pop_back();
        }
    }
    if (!whiles.empty())
        throw std::pair<BasicText, std::int32_t>(BasicText::whileWithoutWend, p.stmts[whiles.back()].line);
}

// Decodes UTF-8 strictly; false when the bytes are not UTF-8.
bool decodeUtf8(std::string_view in, std::u32string& out)
{
    out.clear();
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(extra) >= in.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(in[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

} // namespace

BasicProgram loadBasicProgram(std::string_view bytes)
{
    // The text as Windows-1250 lines; a character the code page lacks is an
    // error of its line.
    std::vector<std::string> fileLines(1);
    std::u32string decoded;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    if (decodeUtf8(bytes, decoded)) {
        for (const char32_t cp : decoded) {
            if (cp == U'\n') {
                fileLines.emplace_back();
                continue;
            }
            const int byte = unicodeToCp1250(cp);
            if (byte < 0)
                throw BasicError(BasicText::characterNotInCodePage, static_cast<int>(fileLines.size()),
                                 false);
            fileLines.back().push_back(static_cast<char>(byte));
        }
    } else {
        for (const char c : bytes) {
            if (c == '\n')
                fileLines.emplace_back();
            else
                fileLines.back().push_back(c);
        }
    }

    auto compiled = std::make_shared<CompiledProgram>();
    CompiledProgram& p = *compiled;
    Parser parser(p);
    std::unordered_map<std::int32_t, std::int32_t> lineIndex; // number to index in p.lines
    std::int32_t lastNumber = 0;
    for (std::size_t f = 0; f < fileLines.size(); ++f) {
        std::string& text = fileLines[f];
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        std::size_t start = 0;
        while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
            ++start;
        if (start == text.size())
            continue;
        LineInfo info;
        info.fileLine = static_cast<std::int32_t>(f + 1);
        info.firstStmt = static_cast<std::int32_t>(p.stmts.size());
        const auto index = static_cast<std::int32_t>(p.lines.size());
        try {
            if (isDigit(text[start])) {
                std::size_t end = start;
                long long number = 0;
                while (end < text.size() && isDigit(text[end])) {
                    number = std::min<long long>(number * 10 + (text[end] - '0'), 1000000);
                    ++end;
                }
                if (number < 1 || number > 65535) {
                    throw BasicError(BasicText::badLineNumber, info.fileLine, false);
                }
                info.number = static_cast<std::int32_t>(number);
                if (info.number <= lastNumber)
                    throw BasicError(BasicText::badLineNumber, info.number, true);
                lastNumber = info.number;
                lineIndex.emplace(info.number, index);
                start = end;
            }
            p.lines.push_back(info);
            parser.line(tokenize(text.substr(start)), index);
        } catch (const LoadFault& e) {
            if (info.number != 0)
                throw BasicError(e.reason, info.number, true);
            throw BasicError(e.reason, info.fileLine, false);
        }
    }

    p.dataOfLine.assign(p.lines.size() + 1, static_cast<std::int32_t>(p.data.size()));
    for (std::size_t i = p.data.size(); i-- > 0;)
        p.dataOfLine[static_cast<std::size_t>(p.data[i].line)] = static_cast<std::int32_t>(i);
    for (std::size_t l = p.lines.size(); l-- > 0;)
        p.dataOfLine[l] = std::min(p.dataOfLine[l], p.dataOfLine[l + 1]);

    auto lineError = [&p](BasicText reason, std::int32_t line) {
        const LineInfo& info = p.lines[static_cast<std::size_t>(line)];
        return info.number != 0 ? BasicError(reason, info.number, true)
                                : BasicError(reason, info.fileLine, false);
    };
    parser.resolve(lineIndex);
    specialize(p);
    try {
        matchLoops(p);
    } catch (const std::pair<BasicText, std::int32_t>& e) {
        throw lineError(e.first, e.second);
    }
    for (const Parser::FnUse& use : parser.fnUses) {
        const UserFunction& f = p.functions[static_cast<std::size_t>(use.function)];
        if (!f.defined)
            throw lineError(BasicText::undefinedFunction, use.line);
        if (static_cast<std::size_t>(use.argc) != f.params.size())
            throw lineError(BasicText::syntaxError, use.line);
        // The arguments' types against the parameters', known only now.
        const Node& call = p.nodes[static_cast<std::size_t>(use.node)];
        for (std::int32_t i = 0; i < call.c; ++i)
            if (p.nodes[static_cast<std::size_t>(p.argList[static_cast<std::size_t>(call.b + i)])].text !=
                f.params[static_cast<std::size_t>(i)].text)
                throw lineError(BasicText::typeMismatch, use.line);
    }
    return BasicProgram(std::move(compiled));
}

BasicProgram loadBasicFile(const std::filesystem::path& path)
{
    return loadBasicProgram(readBasicFile(path));
}

} // namespace kalmira
