#include "basic/LoaderParts.h"
#include "basic/Numerals.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

// A line becomes tokens as the listings of the era were tokenised: a keyword
// is recognised wherever it begins, blanks are optional.
namespace kalmira::loader {
namespace {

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
            {"CLEAR", Kw::CLEAR},
        };
        t.push_back({"OPTION", Kw::OPTION});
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

// The notetaker's own statements, which no classic dialect had, and CLEAR
// and OPTION, which only some had: the listings of the era use such words as
// names (FOR DELAY=1 TO 2000). They are keywords only where a statement
// begins and no assignment follows.
bool statementOnlyWord(Kw kw)
{
    return kw == Kw::SND || kw == Kw::CLICK || kw == Kw::DELAY || kw == Kw::CLEAR || kw == Kw::OPTION;
}

// Whether the name that begins at pos is assigned to: the rest of the name,
// an optional index in parentheses, then '='.
bool assignedAt(const std::string& s, std::size_t pos)
{
    const std::size_t n = s.size();
    while (pos < n && (isLetter(s[pos]) || isDigit(s[pos])))
        ++pos;
    if (pos < n && (s[pos] == '$' || s[pos] == '%' || s[pos] == '!' || s[pos] == '#'))
        ++pos;
    auto blanks = [&] {
        while (pos < n && (s[pos] == ' ' || s[pos] == '\t'))
            ++pos;
    };
    blanks();
    if (pos < n && s[pos] == '(') {
        int open = 0;
        for (; pos < n; ++pos) {
            if (s[pos] == '"') {
                pos = s.find('"', pos + 1);
                if (pos == std::string::npos)
                    return false;
            } else if (s[pos] == '(') {
                ++open;
            } else if (s[pos] == ')' && --open == 0) {
                ++pos;
                break;
            }
        }
        blanks();
    }
    return pos < n && s[pos] == '=';
}

// The keyword that begins at pos, if any. statementStart: pos begins a
// statement, where the statement-only words are keywords too.
const KeywordName* keywordAt(const std::string& s, std::size_t pos, bool statementStart)
{
    if (!isLetter(s[pos]))
        return nullptr;
    for (const KeywordName& k : keywordsByLetter()[static_cast<std::size_t>(upper(s[pos]) - 'A')]) {
        std::size_t i = 0;
        while (k.name[i] != '\0' && pos + i < s.size() && upper(s[pos + i]) == k.name[i])
            ++i;
        if (k.name[i] != '\0')
            continue;
        if (statementOnlyWord(k.kw) && (!statementStart || assignedAt(s, pos)))
            continue;
        return &k;
    }
    return nullptr;
}

// "GO TO" and "GO SUB" written apart, as the classic interpreters also read
// them: the length of the phrase that begins at pos, or 0. Only where a jump
// can stand: where a statement begins or after an operand (IF X=1 GO TO 50,
// ON K GO TO 10,20), so that FOR I=GO TO 9 still counts with a variable GO.
std::size_t spacedJumpAt(const std::string& s, std::size_t pos, Kw& kw)
{
    const std::size_t n = s.size();
    if (pos + 2 >= n || upper(s[pos]) != 'G' || upper(s[pos + 1]) != 'O' ||
        (s[pos + 2] != ' ' && s[pos + 2] != '\t'))
        return 0;
    std::size_t q = pos + 2;
    while (q < n && (s[q] == ' ' || s[q] == '\t'))
        ++q;
    auto word = [&](const char* w) {
        std::size_t i = 0;
        while (w[i] != '\0' && q + i < n && upper(s[q + i]) == w[i])
            ++i;
        return w[i] == '\0' ? i : 0;
    };
    if (const std::size_t len = word("TO")) {
        kw = Kw::GOTO;
        return q + len - pos;
    }
    if (const std::size_t len = word("SUB")) {
        kw = Kw::GOSUB;
        return q + len - pos;
    }
    return 0;
}

bool endsOperand(const Token& t)
{
    return t.type == T::number || t.type == T::string || t.type == T::ident ||
           (t.type == T::op && t.op == ')');
}

} // namespace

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
        const std::size_t start = p;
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
            p = close == std::string::npos ? n : close + 1;
            t.at = start;
            t.end = p;
            out.push_back(std::move(t));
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
            const Numeral numeral = readNumeral(std::string_view(s).substr(p, q - p));
            t.num = numeral.value;
            t.overflow = numeral.overflow;
            if (q < n && (s[q] == '#' || s[q] == '!'))
                ++q; // a precision mark; every number is double here
            t.at = start;
            t.end = q;
            out.push_back(std::move(t));
            p = q;
            continue;
        }
        if (isLetter(c)) {
            const bool statementStart =
                out.empty() || (out.back().type == T::op && out.back().op == ':') ||
                (out.back().type == T::keyword && (out.back().kw == Kw::THEN || out.back().kw == Kw::ELSE));
            Kw jump = Kw::GOTO;
            if (statementStart || endsOperand(out.back())) {
                if (const std::size_t len = spacedJumpAt(s, p, jump)) {
                    Token t;
                    t.type = T::keyword;
                    t.kw = jump;
                    p += len;
                    t.at = start;
                    t.end = p;
                    out.push_back(std::move(t));
                    continue;
                }
            }
            if (const KeywordName* k = keywordAt(s, p, statementStart)) {
                Token t;
                t.type = T::keyword;
                t.kw = k->kw;
                p += std::char_traits<char>::length(k->name);
                t.at = start;
                t.end = p;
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
                        item.at = p;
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
                        item.end = std::max(item.at, p);
                        out.push_back(std::move(item));
                        if (p < n && s[p] == ',') {
                            ++p;
                            continue;
                        }
                        if (p < n && s[p] != ':') {
                            // The statement fails where it stands, and READ
                            // fails when it reaches it.
                            Token broken;
                            broken.type = T::data;
                            broken.broken = true;
                            broken.at = p;
                            broken.end = p + 1;
                            out.push_back(std::move(broken));
                            return out;
                        }
                        break;
                    }
                }
                continue;
            }
            Token t;
            t.type = T::ident;
            t.text.push_back(upper(c));
            ++p;
            while (p < n && (isLetter(s[p]) || isDigit(s[p])) && keywordAt(s, p, false) == nullptr)
                t.text.push_back(upper(s[p++]));
            if (p < n && (s[p] == '$' || s[p] == '%' || s[p] == '!' || s[p] == '#'))
                t.text.push_back(s[p++]);
            t.at = start;
            t.end = p;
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
            throw LoadFault{BasicText::syntaxError, p, p + 1};
        }
        ++p;
        t.at = start;
        t.end = p;
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace kalmira::loader
