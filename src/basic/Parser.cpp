/*
 * Recursive descent over one line's tokens, appending to the flat vectors of a CompiledProgram:
 * expressions become nodes that name their operands by index, statements become Stmt records that
 * name nodes, slots and list ranges by index. LineParser forwards to the nested Parser, whose name
 * tables live across lines, so a name met on two lines gets the same slot. A fault inside a
 * statement is caught around that statement and turned into a failing one, while a fault outside
 * that guard leaves line() as a LoadFault after the line's statements are removed. Jumps are
 * recorded with their line numbers while lines are read, so resolve() has to run after the last
 * line and before the jump targets are used.
 */
#include "basic/LoaderParts.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Tokens become statements with every name resolved; line numbers are
// resolved once all lines are read.
namespace kalmira::loader {
namespace {

// The last character alone decides the type of a variable, array or function: A$ is text, A is a
// number, and an empty name counts as a number.
bool isTextName(const std::string& name)
{
    return !name.empty() && name.back() == '$';
}

// Stands in target or d until line() knows where the line's statements end. It must differ from
// -1, which marks an unresolved jump in target and a missing STEP in d; the other values stored in
// d are counts and node indexes, which are not negative.
constexpr std::int32_t kEndOfLine = -2;
// Bounds the parser's own recursion, in depth_ for expressions and in ifDepth_ for IFs. A
// parenthesis costs two levels, one in expr() and one in unary(), so 59 nested pairs around a name
// still fit (2 * 59 + 2 = 120) and a 60th faults.
constexpr int kMaxNesting = 120;
// Bounds the height of a finished expression tree, which the nesting limit does not: operator
// loops such as addExpr() build deep trees without recursing. It must stay below 256, since
// heights_ stores a height in one byte.
constexpr int kMaxHeight = 200;

} // namespace

// Holds the state of the line being read (toks_, pos_, line_, the depth counters) beside tables
// that grow over the whole program. Statements and nodes are passed around as indexes, because the
// vectors they live in may reallocate whenever something is appended.
class LineParser::Parser {
public:
    explicit Parser(CompiledProgram& program) : p_(program) {}

    // Resets the per-line state, reads the statements and then patches the jumps to the line's
    // end. depth_ needs no reset, because guardedStatement() puts it back after a fault and Depth
    // does so otherwise. Faults within a statement do not get this far; a stray ELSE does, since
    // statements() raises it outside the guard.
    void line(std::vector<Token> tokens, std::int32_t lineIndex, const std::string& lineText)
    {
        toks_ = std::move(tokens);
        lineText_ = &lineText;
        pos_ = 0;
        line_ = lineIndex;
        ifDepth_ = 0;
        params_ = nullptr;
        const std::size_t first = p_.stmts.size();
        const Marks marks = this->marks();
        try {
            statements(false);
            if (!at(T::end))
                fault(BasicText::syntaxError);
        } catch (LoadFault& f) {
            // The line is taken back whole, so that the statement standing
            // in its place is all a run can reach of it.
            takeBack(marks);
            // A fault raised without a place lies at the token where reading stopped. takeBack()
            // leaves pos_ alone, so it still points there; with the tokens used up the place is
            // the end of the line.
            if (f.at == kUnplaced) {
                f.at = pos_ < toks_.size() ? toks_[pos_].at : kLineEnd;
                f.end = pos_ < toks_.size() ? toks_[pos_].end : kLineEnd;
            }
            throw;
        }
        // The index the next emitted statement will get, so a jump to the line's end lands on
        // whatever follows the line. If the line emitted statements 10 to 13, next is 14. The
        // patch has to wait until here, because statements behind an IF on the same line still
        // move the end.
        const auto next = static_cast<std::int32_t>(p_.stmts.size());
        for (std::size_t i = first; i < p_.stmts.size(); ++i) {
            if (p_.stmts[i].target == kEndOfLine)
                p_.stmts[i].target = next;
            if (p_.stmts[i].d == kEndOfLine)
                p_.stmts[i].d = next;
        }
    }

    // Sets line_ itself, so it works without line() having accepted, or even been given, this
    // line's tokens.
    void failingLine(const LoadFault& f, const std::string& lineText, std::int32_t lineIndex)
    {
        line_ = lineIndex;
        failingStatement(f, lineText);
    }

    // Emits the statement that reports the fault at run time: a holds the reason, b the index of
    // the offending word among the string constants. For GOTO X the parser stops at X, so b names
    // the text "X"; at the end of the line the word is empty.
    void failingStatement(const LoadFault& f, const std::string& lineText)
    {
        const std::size_t s = emit(St::fail);
        stmt(s).a = static_cast<std::int32_t>(f.reason);
        // Only a statement that could not be read names its place; a type
        // error lies in the whole expression.
        if (f.reason == BasicText::syntaxError && f.at != kUnplaced)
            stmt(s).b =
                stringConstant(f.at == kLineEnd ? std::string() : lineText.substr(f.at, f.end - f.at));
    }

    std::vector<LineParser::FnUse> fnUses;
    std::vector<std::pair<std::size_t, std::int32_t>> restores; // statement, line number

private:
    // ---------------------------------------------------------------- tokens
    const Token& tok() const
    {
        // Past the last token this shared end token is returned, so the at and accept helpers and
        // the loops built on them need no bounds checks of their own.
        static const Token endToken;
        return pos_ < toks_.size() ? toks_[pos_] : endToken;
    }
    bool at(T type) const { return tok().type == type; }
    bool atKw(Kw kw) const { return tok().type == T::keyword && tok().kw == kw; }
    bool atOp(int op) const { return tok().type == T::op && tok().op == op; }
    // The accept helpers consume the token only on a match and otherwise leave pos_ untouched,
    // which lets callers try one alternative after another. The expect helpers fault instead, with
    // pos_ still on the unexpected token, so that the fault names that token.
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
    // ELSE ends a statement just as a colon does, so in IF A THEN PRINT B ELSE PRINT C the first
    // PRINT stops reading its items at ELSE.
    bool atStatementEnd() const { return at(T::end) || atOp(':') || atKw(Kw::ELSE); }

    // ----------------------------------------------------------------- emit
    // The interpreter walks an expression recursively, so its height is
    // bounded: a long chain such as 1+1+1+... nests as deep as it is long.
    std::int32_t node(Op op, bool text, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0,
                      double value = 0)
    {
        // The height is one more than the tallest child's, and a leaf has height 1. In 1+1+1 the
        // first sum has height 2 and the second 3, so a chain of 199 additions reaches the limit
        // of 200 and one more faults.
        int height = 0;
        auto child = [this, &height](std::int32_t i) {
            height = std::max(height, static_cast<int>(heights_[static_cast<std::size_t>(i)]));
        };
        // What a, b and c mean depends on op, and reading a slot or a string index as a node here
        // would fetch an unrelated height. Element, function and call nodes keep their operands in
        // argList, from b on, c of them; an op that falls to the default must have nodes in both a
        // and b.
        switch (op) {
        case Op::num:
        case Op::bigNum:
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
        // Here a is a variable slot and b a string index, not nodes, so the fused comparison
        // counts as a leaf.
        case Op::varEqText:
        case Op::varNeText: break;
        default:
            child(a);
            child(b);
            break;
        }
        // Checked before anything is appended, so a fault leaves nodes and heights_ equally long.
        // child() relies on the two running in parallel.
        if (++height > kMaxHeight)
            fault(BasicText::outOfMemory);
        p_.nodes.push_back(Node{op, text, a, b, c, value, flagsOf(op, a, b)});
        heights_.push_back(static_cast<std::uint8_t>(height));
        return static_cast<std::int32_t>(p_.nodes.size() - 1);
    }
    std::uint8_t flags(std::int32_t i) const { return p_.nodes[static_cast<std::size_t>(i)].flags; }

    // Derives a node's flags from its operands' flags, which exist already because children are
    // built first. Ops left to the default, among them bigNum, div, pow, function calls and array
    // elements, get no flags, and a parent that needs pure operands then loses kNodePure too.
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
        // A comparison is boolean whatever it compares, but pure only if both sides are.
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
            // A=1 AND B=2 has two pure comparisons and becomes pure, boolean and logical. A=1 AND
            // RND>0 stays boolean but not logical, because its right side is not pure. An impure
            // left side does not matter for kNodeLogical: X(1)=1 AND B=2 still gets it.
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

    // Returns an index, not a reference, because a later emit() may move the statements. A
    // reference from stmt() must likewise not be kept across another emit().
    std::size_t emit(St kind)
    {
        Stmt s;
        s.kind = kind;
        s.line = line_;
        p_.stmts.push_back(s);
        return p_.stmts.size() - 1;
    }
    Stmt& stmt(std::size_t i) { return p_.stmts[i]; }

    // The first mention of a name takes the current count as its slot and raises the count: the
    // first number variable gets 0, the next new one 1. Text variables are counted separately, so
    // slot 0 exists in both kinds.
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
    // Arrays have a table apart from plain variables, so A and A(1) are unrelated.
    std::int32_t arrayOf(const std::string& name)
    {
        const auto [it, fresh] = arrays_.try_emplace(name, static_cast<std::int32_t>(p_.arrays.size()));
        if (fresh)
            p_.arrays.push_back({name, isTextName(name)});
        return it->second;
    }
    // Creates the entry on first mention, whether that is a call or the DEF, so a function may be
    // called on a line before its definition. The entry stays undefined until define() fills it.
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
        // If the limit is exceeded the constructor throws after counting, and C++ runs no
        // destructor for an object whose constructor threw. The count is then one too high until
        // guardedStatement() restores depth_.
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

    // The common type check for arithmetic and logical operators: text on either side is a type
    // mismatch, and the result is a number.
    std::int32_t bothNumbers(Op op, std::int32_t l, std::int32_t r)
    {
        if (p_.nodes[l].text || p_.nodes[r].text)
            fault(BasicText::typeMismatch);
        return node(op, false, l, r);
    }

    // Entry to the precedence chain, loosest first: OR, AND, NOT, comparisons, + and -, MOD, \, *
    // and /, unary sign, ^. Each level parses its operands with the next tighter one and loops, so
    // operators of equal rank group from the left.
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
    // NOT takes a whole comparison as its operand: NOT A=B means NOT (A=B). It recurses so that
    // NOT NOT A works, and counts the nesting as it goes.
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
        // Comparisons chain from the left and yield numbers: A=B=C compares the result of A=B with
        // C. With text, A$=B$=C$ is therefore a type mismatch at the second sign.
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
                // These references are good only until node() appends and may move the nodes.
                // Their fields are copied into the arguments before that happens, and the loop
                // goes on without touching them again.
                const Node& ln = p_.nodes[static_cast<std::size_t>(l)];
                const Node& rn = p_.nodes[static_cast<std::size_t>(r)];
                const Op fused = o == Op::strEq ? Op::varEqText : Op::varNeText;
                if (ln.op == Op::strVar && rn.op == Op::str) {
                    l = node(fused, false, ln.a, rn.a);
                    continue;
                }
                if (ln.op == Op::str && rn.op == Op::strVar) {
                    // The operands are swapped so that a is the variable's slot and b the string's
                    // index in both spellings: "X"=A$ gives the same node as A$="X".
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
                // Two texts are joined and two numbers added; a mix goes to bothNumbers(), which
                // faults.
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
    // Whole-number division binds looser than * and /, so 7\2*3 is 7\6, which is 1.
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
            // The minus is folded into a plain constant, so -5 is one node. A bigNum is left out
            // and keeps its node under a neg, since its own op is what marks the overflow.
            if (p_.nodes[e].op == Op::num)
                return node(Op::num, false, 0, 0, 0, -p_.nodes[e].value);
            return node(Op::neg, false, e);
        }
        if (acceptOp('+'))
            return unary();
        return power();
    }
    // Powers group from the left: 2^3^2 is 8^2, which is 64.
    std::int32_t power()
    {
        std::int32_t l = primary();
        while (acceptOp('^'))
            l = bothNumbers(Op::pow, l, powerOperand());
        return l;
    }
    // Reads the right side of ^, where a sign may stand directly before the operand: 2^-1 is 0.5.
    // It takes one primary and no further ^, so 2^-2^2 is (2^-2)^2, which is 0.0625.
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
        // The indexes are collected locally and appended in one go, because a nested call appends
        // its own arguments while it is parsed. In MID$(A$,LEN(B$),2) the argument of LEN lands in
        // argList first and the three of MID$ follow it unbroken. At least one expression is
        // required, so empty parentheses are a syntax error.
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

    // Array indexes must be numbers; argumentList() itself accepts both types, since functions
    // take texts too.
    void requireNumbers(std::int32_t first, std::int32_t count)
    {
        for (std::int32_t i = 0; i < count; ++i)
            if (p_.nodes[p_.argList[first + i]].text)
                fault(BasicText::typeMismatch);
    }

    // Parses the arguments of a built-in function and checks them against its signature; text is
    // the type of the result. Without parentheses the count is 0, which passes only where no
    // argument is required, as with RND.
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
        // The signature gives the bounds on the count: "snN" for MID$ asks for 2 or 3 arguments.
        const std::size_t all = std::char_traits<char>::length(signature);
        std::size_t required = 0;
        for (std::size_t i = 0; i < all; ++i)
            if (signature[i] == 'n' || signature[i] == 's' || signature[i] == 'a')
                ++required;
        if (static_cast<std::size_t>(count) < required || static_cast<std::size_t>(count) > all)
            fault(BasicText::syntaxError);
        // INSTR's optional start comes first; the others' last.
        std::size_t skip = (fn == Fn::instr && static_cast<std::size_t>(count) < all) ? 1 : 0;
        // Walks the arguments against the signature, shifted by skip. INSTR(A$,B$) has 2 of the 3
        // in "Nss", so skip is 1 and both are checked as texts; with 3 arguments skip is 0 and the
        // first must be a number.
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
        // An overflowing numeral gets an op of its own, so that the largest double in t.num does
        // not pass for an ordinary constant: unary() does not fold it, and flagsOf() does not call
        // it pure.
        case T::number: ++pos_; return node(t.overflow ? Op::bigNum : Op::num, false, 0, 0, 0, t.num);
        case T::string: {
            ++pos_;
            return node(Op::str, true, stringConstant(t.text));
        }
        case T::ident: {
            const std::string name = t.text;
            ++pos_;
            // A name followed by a parenthesis is an array element, even in a function body where
            // a parameter has the same name; a bare name goes through variable(), which looks at
            // the parameters first.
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
                // The range is checked before the cast to int. A code outside 0 to 255 keeps its
                // call node, so it is dealt with at run time. The folded result is an ordinary str
                // node, which lets relExpr() fuse K$=CHR$(13) as it does K$="X".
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
                // The node index is recorded before node() appends the call, so nothing may be
                // added to nodes between the two lines. The arguments' nodes are in place by now.
                // The definition may still be to come, which is why the argument count is stored
                // and not checked here.
                fnUses.push_back({fn, count, line_, static_cast<std::int32_t>(p_.nodes.size())});
                return node(Op::fnCall, isTextName(name), fn, first, count);
            }
            default:
                --pos_; // reading stopped at this keyword
                fault(BasicText::syntaxError);
            }
        }
        default: fault(BasicText::syntaxError);
        }
    }

    // Inside a function body a parameter hides the program's variable of the same name. An unknown
    // name is not an error: it gets a new slot.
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
        // The range is tested before the casts, because converting a double that does not fit an
        // int32 is undefined. GOTO 10.5 fails the last test, since 10 is not 10.5.
        if (v < 1 || v > 65535 || v != static_cast<double>(static_cast<std::int32_t>(v)))
            fault(BasicText::badLineNumber);
        return static_cast<std::int32_t>(v);
    }
    // Leaves target at -1 and notes the statement for resolve(), since the line jumped to may not
    // have been read yet.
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
        // An ELSE is left unread for the IF that called with inThen set, so it belongs to the
        // innermost IF still reading its THEN part. Empty statements between colons are passed
        // over. After a statement, an end or an ELSE goes back to the top of the loop, which
        // decides on it.
        for (;;) {
            if (atKw(Kw::ELSE)) {
                if (!inThen)
                    fault(BasicText::syntaxError);
                return;
            }
            if (at(T::end))
                return;
            if (!acceptOp(':')) {
                guardedStatement();
                if (atKw(Kw::ELSE) || at(T::end))
                    continue;
                expectOp(':');
            }
        }
    }

    // A statement that cannot be read or typed fails where it stands, when
    // the run reaches it, as the classic interpreters found such a fault
    // only then: the statements before it on the line run, and one behind
    // an IF whose condition is false never fails. Reading goes on at the
    // next statement; a fault in an IF's own condition takes the rest of the
    // line with it, since all of that is the IF's.
    void guardedStatement()
    {
        // Everything statement() may leave half changed is remembered here. An IF comes through
        // with its branches, and the statements in them have guards of their own: in IF A THEN
        // PRINT 1: GOTO X the GOTO alone is replaced by a failing statement and the IF stands.
        const Marks marks = this->marks();
        const std::size_t start = pos_;
        const int ifDepth = ifDepth_;
        const int depth = depth_;
        const auto* params = params_;
        try {
            statement();
            if (!atStatementEnd())
                fault(BasicText::syntaxError);
        } catch (LoadFault& f) {
            takeBack(marks);
            // The counters and params_ are not unwound by the exception: ifStatement() lowers
            // ifDepth_ at its normal exits, and params_ may still point to a vector local to
            // define() that is gone by now.
            ifDepth_ = ifDepth;
            depth_ = depth;
            params_ = params;
            if (f.at == kUnplaced) {
                f.at = pos_ < toks_.size() ? toks_[pos_].at : kLineEnd;
                f.end = pos_ < toks_.size() ? toks_[pos_].end : kLineEnd;
            }
            failingStatement(f, *lineText_);
            // The items this DATA statement had added were taken back with it. One entry marked as
            // broken takes their place, so the fault also has a position among the data items,
            // ahead of those of later statements.
            if (start < toks_.size() && toks_[start].type == T::keyword && toks_[start].kw == Kw::DATA)
                p_.data.push_back({std::string(), false, line_, true});
            const bool wholeRest =
                start < toks_.size() && toks_[start].type == T::keyword && toks_[start].kw == Kw::IF;
            // Skips from where reading stopped, not from the statement's start, and ends on a
            // token that statements() accepts after a statement.
            while (!at(T::end) && (wholeRest || !atStatementEnd()))
                ++pos_;
        }
    }

    // Chooses by the first token. A bare identifier starts an assignment, with or without LET, and
    // ? is PRINT. REM and DATA emit no statement, while NEXT and IF may emit several, so
    // statements in the text and Stmt records do not correspond one to one.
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
                if (tok().broken)
                    fault(BasicText::syntaxError);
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
            // Without a number the statement starts again at item 0. With one, the number goes
            // into restores and resolve() replaces a by the index of that line's data.
            const std::size_t s = emit(St::restore);
            stmt(s).a = 0; // the first item
            if (at(T::number))
                restores.emplace_back(s, lineNumber());
            return;
        }
        case Kw::DEF:
            define();
            // A statement of its own, so that a definition whose body cannot
            // be called fails where it stands, as other faulty lines do.
            emit(St::nop);
            return;
        case Kw::RANDOMIZE: {
            const std::size_t s = emit(St::randomize);
            if (!atStatementEnd())
                stmt(s).a = numExpr();
            return;
        }
        case Kw::END:
        case Kw::STOP: emit(St::end); return;
        case Kw::CLS: emit(St::cls); return;
        case Kw::OPTION: {
            // OPTION BASE 0 or 1; BASE is no keyword, so that it stays a name.
            if (!at(T::ident))
                fault(BasicText::syntaxError);
            std::string base = tok().text;
            ++pos_;
            // The word and its digit may arrive as one identifier, BASE1, or as BASE and a number;
            // both are brought to the one spelling. Any other number adds nothing, so OPTION BASE
            // 2 leaves "BASE" and fails the test below.
            if (base == "BASE" && at(T::number)) {
                base += tok().num == 0 ? "0" : tok().num == 1 ? "1" : "";
                ++pos_;
            }
            if (base != "BASE0" && base != "BASE1")
                fault(BasicText::syntaxError);
            stmt(emit(St::optionBase)).a = base == "BASE1" ? 1 : 0;
            return;
        }
        case Kw::CLEAR:
            // The sizes the classic interpreters took (CLEAR 600 for the
            // texts' room, CLEAR ,32768) mean nothing here: read, not used.
            if (!atStatementEnd()) {
                // A size may be missing before a comma, as in CLEAR ,32768. The sizes present are
                // still parsed as numbers, so a text among them is a type mismatch.
                do {
                    if (!atOp(',') && !atStatementEnd())
                        numExpr();
                } while (acceptOp(','));
            }
            emit(St::clear);
            return;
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
        default:
            --pos_; // reading stopped at this keyword
            fault(BasicText::syntaxError);
        }
    }

    // Picks the narrowest statement for the store. A$=A$+B$ becomes appendStr, because the left
    // side of the sum is the target's own slot. A$=A$+B$+C$ does not: it parses as (A$+B$)+C$,
    // whose left side is another concat, and is stored by letStr. A$=INKEY$ becomes letInkey,
    // which needs no value node.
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
            // The right operand alone is kept, as the left one is the variable being extended.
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

    // Collects the items with the separator after each: 1 for a semicolon, 2 for a comma, 0 if
    // none follows. PRINT A;B, gives A with 1 and B with 2.
    void print()
    {
        std::vector<PrintItem> items;
        while (!atStatementEnd()) {
            if (atOp(';') || atOp(',')) {
                const std::uint8_t sep = atOp(';') ? 1 : 2;
                ++pos_;
                // A separator belongs to the item before it if that has none yet. Another comma,
                // or one at the start, becomes an empty item: A,,B is A with 2, an empty item with
                // 2, then B. Another semicolon adds nothing.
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
        // A prompt of -1 means none was written. The question flag is cleared only by a comma
        // after the prompt: INPUT "N",A clears it, while INPUT "N";A and INPUT A leave it set.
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

    // Reads into exactly one text variable or element, from the keyboard or, after #, from a file.
    // Unlike in INPUT, a comma and a semicolon after the prompt have the same effect, and no
    // question flag is stored.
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

    // The general form is ifFalse, the THEN part and, with an ELSE, a jump over the ELSE part. If
    // IF A THEN 100 ELSE PRINT B starts at statement 10, then 10 is ifFalse with target 13, 11 the
    // goto, 12 the jump with target 14 and 13 the PRINT.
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
        // With an ELSE behind the number the short form does not fit, since a false condition must
        // then lead to the ELSE part and not to the end of the line.
        if (at(T::number) && !atElseAfterNumber()) {
            // IF c THEN n, the loop of every listing: one statement.
            p_.stmts.pop_back();
            // The ifFalse just removed was the last statement, as nothing has been emitted since,
            // and it had not been entered in jumps_. The new one has two ways out: target, filled
            // by resolve(), and d, the line's end. So in IF A THEN 100: PRINT B a false condition
            // skips the PRINT too.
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
            // Set after the jump has been emitted, so that a false condition lands on the first
            // statement of the ELSE part and not on the jump.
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
        // The list holds at least one number. Until resolve() runs, this range of argList contains
        // line numbers, and after it statement indexes, but not nodes, as the ranges of calls and
        // elements do.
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
        // A text variable is a type mismatch, while anything that is not a name at all is a syntax
        // error.
        if (!at(T::ident) || isTextName(tok().text))
            fault(at(T::ident) ? BasicText::typeMismatch : BasicText::syntaxError);
        const std::int32_t slot = numSlot(tok().text);
        ++pos_;
        expectOp('=');
        const std::int32_t start = numExpr();
        expectKw(Kw::TO);
        const std::int32_t end = numExpr();
        // -1 means that no STEP was written. It cannot be confused with STEP -1, where step
        // becomes the index of the node holding that constant.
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
            // target() reads the sizes as if they were indexes, so they may be expressions and
            // must be numbers. A name without parentheses is refused.
            const Target t = target();
            if (!t.element)
                fault(BasicText::syntaxError);
            list.push_back(t);
        } while (acceptOp(','));
        const std::size_t s = emit(St::dim);
        stmt(s).a = addTargets(list);
        stmt(s).b = static_cast<std::int32_t>(list.size());
    }

    // Parses a user function into p_.functions. The entry is marked as defined after the body has
    // been read and typed, so a DEF with a faulty body leaves the name undefined, and a later DEF
    // of it is not a duplicate.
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
        // Points variable() to the parameters while the body is read. It refers to a vector local
        // to this call, so it must be cleared before the function returns; after a fault
        // guardedStatement() does that.
        params_ = &params;
        const std::int32_t body = expr();
        params_ = nullptr;
        if (p_.nodes[body].text != isTextName(name))
            fault(BasicText::typeMismatch);
        // Taken only now because the body may mention functions not met before, which grows
        // p_.functions and could leave an earlier reference dangling.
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
            // Three things must hold for a list: a closing parenthesis, at least two entries and a
            // comma next. SND (440),D,T has one entry and SND (A+B)*2,D,T also goes on with *, so
            // both are read again from the mark as one expression. Nodes made by the first attempt
            // stay behind unreferenced.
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
        // The voices are appended after duration and timbre have been parsed, since calls in those
        // add arguments of their own. The start is taken right before the insertion, so a and b
        // describe an unbroken range.
        stmt(s).a = static_cast<std::int32_t>(p_.argList.size());
        stmt(s).b = static_cast<std::int32_t>(freqs.size());
        p_.argList.insert(p_.argList.end(), freqs.begin(), freqs.end());
        stmt(s).c = duration;
        stmt(s).d = timbre;
    }

    // What a line adds to the lists a later pass reads.
    struct Marks {
        std::size_t stmts, data, fnUses, restores, jumps, onLists;
    };
    Marks marks() const
    {
        return {p_.stmts.size(), p_.data.size(), fnUses.size(),
                restores.size(), jumps_.size(),  onLists_.size()};
    }
    // The marks must come from earlier in the same line, so each list can only shrink. A failing
    // statement put in by an inner guard goes as well if the statement around it fails.
    void takeBack(const Marks& m)
    {
        p_.stmts.resize(m.stmts);
        p_.data.resize(m.data);
        fnUses.resize(m.fnUses);
        restores.resize(m.restores);
        jumps_.resize(m.jumps);
        onLists_.resize(m.onLists);
    }

    // Held by reference, so the program must outlive the parser.
    CompiledProgram& p_;
    std::vector<Token> toks_;
    std::size_t pos_ = 0;
    // The line's index, as in p_.lines, not the number written in front of it.
    std::int32_t line_ = 0;
    int depth_ = 0;
    const std::string* lineText_ = nullptr; // the line being read, for the word a fault names
    int ifDepth_ = 0;
    // Kept for the parser's whole life, since slots already written into nodes depend on them. A
    // name added by a statement that failed stays and keeps its slot.
    std::unordered_map<std::string, std::int32_t> numSlots_, strSlots_, arrays_, functions_;
    // Null except while define() reads a function's body.
    const std::vector<std::pair<std::string, Target>>* params_ = nullptr;
    std::vector<std::size_t> jumps_;
    // Runs parallel to p_.nodes; node() appends to both.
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
        // targetLine keeps the number as written, while a becomes the position in the data, or -1
        // if no such line exists.
        for (const auto& [s, number] : restores) {
            const auto it = lineIndex.find(number);
            p_.stmts[s].targetLine = number;
            p_.stmts[s].a = it == lineIndex.end() ? -1 : p_.dataOfLine[it->second];
        }
    }
};

LineParser::LineParser(CompiledProgram& program) : impl_(std::make_unique<Parser>(program)) {}
// Defined here and not in the header, because destroying the unique_ptr needs the complete Parser
// type.
LineParser::~LineParser() = default;

void LineParser::line(std::vector<Token> tokens, std::int32_t lineIndex, const std::string& lineText)
{
    impl_->line(std::move(tokens), lineIndex, lineText);
}

void LineParser::resolve(const std::unordered_map<std::int32_t, std::int32_t>& lineIndex)
{
    impl_->resolve(lineIndex);
}

void LineParser::failingLine(const LoadFault& fault, const std::string& lineText, std::int32_t lineIndex)
{
    impl_->failingLine(fault, lineText, lineIndex);
}

// The reference points into the parser, so it lasts no longer than the LineParser, and its
// contents change as lines are read.
const std::vector<LineParser::FnUse>& LineParser::fnUses() const
{
    return impl_->fnUses;
}

} // namespace kalmira::loader
