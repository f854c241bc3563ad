#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The loaded form of a program: statements in one flat list in program
// order, expressions as nodes referring to each other by index, variables
// resolved to slots and jump targets to statement indexes. The loader builds
// it, the interpreter only reads it.
namespace kalmira {

enum class Op : std::uint8_t {
    num,     // value
    bigNum,  // a constant too large to hold: value, the largest double of its sign
    str,     // a = string constant
    numVar,  // a = slot
    strVar,  // a = slot
    numElem, // a = array, b = first argument, c = argument count
    strElem,
    neg,
    add,
    sub,
    mul,
    div,
    intDiv,
    mod,
    pow,
    eq,
    ne,
    lt,
    gt,
    le,
    ge, // numbers: a, b
    strEq,
    strNe,
    strLt,
    strGt,
    strLe,
    strGe,
    bitAnd,
    bitOr,
    bitNot,
    concat,
    varEqText,
    varNeText, // a = text variable slot, b = text constant: the key checks of a poll
    func,      // a = Fn code, b = first argument, c = argument count
    fnCall,    // a = user function (-1 - the BasicText of a call that does not fit it),
               // b = first argument, c = argument count
};

enum class Fn : std::uint8_t {
    abs,
    atn,
    cos,
    exp,
    intPart,
    log,
    rnd,
    sgn,
    sin,
    sqr,
    tan,
    len,
    asc,
    val,
    instr,
    peek,
    eof,
    chr,
    strOf,
    left,
    right,
    mid,
    space,
    string,
    inkey,
};

// Node flags.
constexpr std::uint8_t kNodeBoolean = 1; // the value is -1 or 0 (a comparison, or logic of comparisons)
constexpr std::uint8_t kNodePure = 2;    // evaluating it has no effect and raises no error
constexpr std::uint8_t kNodeLogical = 4; // AND, OR, NOT that a condition may evaluate as true or false

struct Node {
    Op op;
    bool text = false; // the value is a text
    std::int32_t a = 0, b = 0, c = 0;
    double value = 0;
    std::uint8_t flags = 0;
};

enum class St : std::uint8_t {
    nop,
    letNum,
    letStr,
    letElem,
    letInkey,
    appendStr, // A$ = A$ + b: a = slot, b = the added text
    print,
    input,
    lineInput,
    lineInputFile,
    ifFalse, // a = condition; target when false
    ifGoto,  // IF c THEN n: a = condition; target when true, d when false
    // The same when the condition is a text variable against one or two
    // constants (K$ = "q" OR K$ = "Q"): a = slot, b and c = constants (c -1
    // when one).
    ifTextFalse,
    ifTextGoto,
    addNum, // X = X + constant: a = slot, b = the constant's node
    jump,   // target; used after a THEN part that has an ELSE
    gotoLine,
    gosub,
    ret,
    onGoto,
    onGosub,
    forLoop,   // a = slot, b = start, c = end, d = step (-1: 1); target: after the matching NEXT (-1: none)
    next,      // a = slot, or -1 for the innermost loop
    whileLoop, // a = condition; target: after the WEND
    wend,      // target: the WHILE
    dim,
    read,
    restore,
    randomize,
    end,
    cls,
    snd,
    click,
    delay,
    poke,
    optionBase, // a = the lowest index of every array, 0 or 1
    clear,      // every variable and array forgotten, DATA from the start, no open FOR or GOSUB
    // A statement that could not be read or typed: its line fails when
    // reached. a = the reason (a BasicText), b = the word reading stopped at
    // (a string constant; empty: the line's end), -1 when no place is named.
    fail,
};

// A place a value is stored: a variable or an array element.
struct Target {
    bool text = false;
    bool element = false;
    std::int32_t slot = 0;  // variable slot, or array
    std::int32_t args = 0;  // first index expression in argList
    std::int32_t count = 0; // index count
};

struct PrintItem {
    enum Kind : std::uint8_t { value, tab, spc, none } kind = none;
    std::int32_t expr = -1;
    std::uint8_t separator = 0; // 0 none, 1 ';', 2 ','
};

struct Stmt {
    St kind = St::nop;
    std::int32_t line = 0; // index into lines
    std::int32_t a = -1, b = -1, c = -1, d = -1;
    std::int32_t target = -1;    // statement index
    std::int32_t targetLine = 0; // the line number written, for a missing line's error
};

struct LineInfo {
    std::int32_t number = 0;   // 0: no number
    std::int32_t fileLine = 0; // 1-based
    std::int32_t firstStmt = 0;
    std::string text; // without its number, Windows-1250: errors quote it
};

struct DataItem {
    std::string text;
    bool quoted = false;
    std::int32_t line = 0; // index into lines
    // In place of a DATA statement that could not be read: READ fails with
    // its line's error when it reaches it.
    bool broken = false;
};

struct ArrayInfo {
    std::string name;
    bool text = false;
};

struct UserFunction {
    std::string name;
    bool text = false;
    bool defined = false;
    std::vector<Target> params; // plain variables of their own
    std::int32_t body = -1;
};

struct CompiledProgram {
    std::vector<Node> nodes;
    std::vector<std::int32_t> argList; // argument and list entries
    std::vector<std::string> strings;  // constants, Windows-1250
    std::vector<Stmt> stmts;
    std::vector<LineInfo> lines;
    std::vector<Target> targets; // INPUT, READ, LET element, DIM lists
    std::vector<PrintItem> printItems;
    std::vector<DataItem> data;
    std::vector<std::int32_t> dataOfLine; // first data item at or after each line
    std::vector<ArrayInfo> arrays;
    std::vector<UserFunction> functions;
    std::int32_t numSlots = 0;
    std::int32_t strSlots = 0;
};

class BasicError;
enum class BasicText : int;
struct StoppedAt;
// An error of the line, named by its number or, without one, by its line in
// the file, quoting its text; place: where reading stopped, for a statement
// that could not be read.
BasicError errorInLine(const LineInfo& line, BasicText reason, const std::string& detail = {},
                       const StoppedAt* place = nullptr);
// The error a St::fail statement raises.
BasicError failureOf(const CompiledProgram& program, const Stmt& failing);

} // namespace kalmira
