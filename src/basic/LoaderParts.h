#pragma once

#include "basic/BasicTexts.h"
#include "basic/Compiled.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The loader's parts, private to this folder: the tokenizer turns a line's
// text into tokens, the parser turns the tokens into statements, and the
// specializer gives the statements of polling loops shapes of their own.
// Loader.cpp reads the file and drives them line by line.
namespace kalmira::loader {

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
    CLEAR,
    OPTION,
};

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
    bool overflow = false; // a number too large to hold: num is the largest double
    // A DATA item that cannot be read: reading the line stopped at it.
    bool broken = false;
    // Where it was written in the line's text, [at, end): a syntax error
    // names the word reading stopped at.
    std::size_t at = 0, end = 0;
};

// Where a fault lies in its line when no token is known: the parser fills in
// the token it stood at.
constexpr std::size_t kUnplaced = static_cast<std::size_t>(-1);
constexpr std::size_t kLineEnd = static_cast<std::size_t>(-2);

// A fault found while loading: the reason and where in the line's text it lies
// ([at, end), kLineEnd, or kUnplaced), thrown with the line by the caller.
struct LoadFault {
    BasicText reason;
    std::size_t at = kUnplaced, end = kUnplaced;
};

[[noreturn]] void fault(BasicText reason);

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A line's text, without its number, as tokens. Throws LoadFault.
std::vector<Token> tokenize(const std::string& s);

// Turns the lines' tokens into the program's statements, one line at a time,
// then resolves the line numbers once all lines are read.
class LineParser {
public:
    explicit LineParser(CompiledProgram& program);
    ~LineParser();
    LineParser(const LineParser&) = delete;
    LineParser& operator=(const LineParser&) = delete;

    // A statement that cannot be read or typed becomes one that fails when
    // reached. Throws LoadFault, having taken back what the line had added,
    // for a fault of the line as a whole. lineText: the text the tokens
    // were read from.
    void line(std::vector<Token> tokens, std::int32_t lineIndex, const std::string& lineText);

    // The line's one statement: it fails with the fault when reached.
    void failingLine(const LoadFault& fault, const std::string& lineText, std::int32_t lineIndex);

    // Line numbers to statement indexes; a number no line has stays -1 and
    // is an error when the jump runs.
    void resolve(const std::unordered_map<std::int32_t, std::int32_t>& lineIndex);

    // Each call of a user function, checked against its definition once all
    // lines are read.
    struct FnUse {
        std::int32_t function, argc, line, node;
    };
    const std::vector<FnUse>& fnUses() const;

private:
    class Parser;
    std::unique_ptr<Parser> impl_;
};

// The statements every polling loop is made of get shapes of their own: a key
// compared with one or two constants, a counter stepped by a constant.
void specialize(CompiledProgram& p);

} // namespace kalmira::loader
