/*
 * Turns BASIC source bytes into a runnable BasicProgram and reports what is wrong with it.
 * loadBasicLines fills one shared CompiledProgram line by line. The passes that need the whole
 * program then run over it: jump resolution, loop matching and the check of function calls. Errors
 * come in two grades: a thrown BasicError refuses the program, while a LoadFault or an ill-fitting
 * call marks its line as failed and loading goes on. programFaults later walks the finished
 * statements and lists those failed lines and the jumps to absent lines.
 */
#include "basic/Basic.h"
#include "basic/Compiled.h"
#include "basic/LoaderParts.h"
#include "basic/ProgramFile.h"

#include "base/Cp1250.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Loading: the file's bytes become lines of Windows-1250 text, each line
// becomes tokens (Tokenizer.cpp), and the tokens become statements with every
// name and line number resolved (Parser.cpp).
namespace kalmira {

using namespace loader;

namespace {

// Loops matched by nesting: each NEXT closes the innermost open FOR, each
// WEND the innermost open WHILE.
void matchLoops(CompiledProgram& p)
{
    // Both stacks hold indexes into p.stmts. They are separate, so a FOR and a WHILE that cross
    // each other are not noticed here.
    std::vector<std::size_t> fors;
    std::vector<std::size_t> whiles;
    for (std::size_t i = 0; i < p.stmts.size(); ++i) {
        Stmt& s = p.stmts[i];
        if (s.kind == St::forLoop) {
            // A FOR still open at the end is no error here: its target stays as it was. A NEXT
            // with no open FOR is passed over likewise.
            fors.push_back(i);
        } else if (s.kind == St::next && !fors.empty()) {
            // The target is the statement after the NEXT: with FOR at 0 and NEXT at 2, the FOR
            // gets 3.
            p.stmts[fors.back()].target = static_cast<std::int32_t>(i + 1);
            fors.pop_back();
        } else if (s.kind == St::whileLoop) {
            whiles.push_back(i);
        } else if (s.kind == St::wend) {
            if (whiles.empty())
                throw std::pair<BasicText, std::int32_t>(BasicText::wendWithoutWhile, s.line);
            // The pair points at each other: with WHILE at 4 and WEND at 7, the WEND gets 4, to
            // test the condition again, and the WHILE gets 8, the way out.
            s.target = static_cast<std::int32_t>(whiles.back());
            p.stmts[whiles.back()].target = static_cast<std::int32_t>(i + 1);
            whiles.pop_back();
        }
    }
    // The innermost WHILE left open is the one reported. The number thrown is an index into
    // p.lines, which loadBasicLines turns into a BasicError.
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
        // The lead byte gives the length. 0xC0 and 0xC1 could only begin overlong forms, and 0xF5
        // and up would pass 0x10FFFF, so both fall through to the refusal, as does a stray
        // continuation byte.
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
        // i + extra is the index of the sequence's last byte; a sequence cut off by the end of the
        // input is refused before anything past it is read.
        if (i + static_cast<std::size_t>(extra) >= in.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(in[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C5 82 gives 5, then 5 * 64 + 2 = 0x142.
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong three- and four-byte forms, values beyond Unicode and surrogates are refused.
        // Two-byte forms need no check, as their lead starts at 0xC2.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

} // namespace

// The encoding is decided for the whole input: one sequence that is not UTF-8 makes all of it
// count as single bytes, kept as they are. The list starts with one empty line, so its size is the
// 1-based number of the line being filled, and empty input gives one empty line.
std::vector<std::string> basicFileLines(std::string_view bytes)
{
    // A character the code page lacks is an error of its line.
    std::vector<std::string> fileLines(1);
    std::u32string decoded;
    // The mark is dropped before decoding; otherwise it would become a character in front of the
    // first line number.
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
    // One carriage return before the line break goes; any other stays in the text.
    for (std::string& text : fileLines)
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    return fileLines;
}

BasicProgram loadBasicProgram(std::string_view bytes)
{
    return loadBasicLines(basicFileLines(bytes));
}

// `direct`, when not null, is handled as one more line after the file's. Blank lines get no entry
// in p.lines, so an index there is not a file line number; LineInfo::fileLine keeps that one.
BasicProgram loadBasicLines(const std::vector<std::string>& fileLines, const std::string* direct)
{
    auto compiled = std::make_shared<CompiledProgram>();
    CompiledProgram& p = *compiled;
    LineParser parser(p);
    std::unordered_map<std::int32_t, std::int32_t> lineIndex; // number to index in p.lines
    std::int32_t lastNumber = 0;
    const std::size_t count = fileLines.size() + (direct != nullptr ? 1 : 0);
    for (std::size_t f = 0; f < count; ++f) {
        const bool isDirect = f == fileLines.size();
        const std::string& text = isDirect ? *direct : fileLines[f];
        std::size_t start = 0;
        while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
            ++start;
        if (start == text.size())
            continue;
        if (isDirect) {
            // The program's last line ends the run, as it does without a
            // direct line: a run never falls into it.
            Stmt end;
            end.kind = St::end;
            // With an empty program this is 0, the index the direct line itself is about to get.
            end.line = std::max<std::int32_t>(0, static_cast<std::int32_t>(p.lines.size()) - 1);
            p.stmts.push_back(end);
        }
        LineInfo info;
        // A direct line is named by no line: its errors quote only its text.
        info.fileLine = isDirect ? 0 : static_cast<std::int32_t>(f + 1);
        // Taken after the END above was added, so a direct line starts behind it.
        info.firstStmt = static_cast<std::int32_t>(p.stmts.size());
        const auto index = static_cast<std::int32_t>(p.lines.size());
        try {
            // Digits that open a direct line are left in its text, not read as a line number.
            if (!isDirect && isDigit(text[start])) {
                std::size_t end = start;
                long long number = 0;
                while (end < text.size() && isDigit(text[end])) {
                    // The cap keeps a long run of digits from overflowing and still lies above
                    // 65535, so such a number is refused below.
                    number = std::min<long long>(number * 10 + (text[end] - '0'), 1000000);
                    ++end;
                }
                while (end < text.size() && (text[end] == ' ' || text[end] == '\t'))
                    ++end;
                const std::string rest = text.substr(end);
                // A line number out of order or range leaves no way to tell
                // which line a jump means: the whole file is refused.
                if (number < 1 || number > 65535)
                    throw BasicError(BasicText::badLineNumber, info.fileLine, false, {}, rest);
                info.number = static_cast<std::int32_t>(number);
                // Numbers must rise strictly, so a duplicate is refused too. Unnumbered lines in
                // between do not count.
                if (info.number <= lastNumber)
                    throw BasicError(BasicText::badLineNumber, info.number, true, {}, rest);
                lastNumber = info.number;
                lineIndex.emplace(info.number, index);
                start = end;
            }
            info.text = text.substr(start);
            // Stored before tokenizing, because the handler below takes the failing text from
            // p.lines.back().
            p.lines.push_back(info);
            std::vector<Token> tokens = tokenize(info.text);
            // A text written in the program that is longer than one text may
            // be could never be held: the file is refused with its line.
            for (const Token& t : tokens)
                if ((t.type == T::string || t.type == T::data) && t.text.size() > BasicLimits{}.textLength)
                    throw BasicError(BasicText::outOfMemory, info.number > 0 ? info.number : info.fileLine,
                                     info.number > 0, {}, info.text);
            parser.line(std::move(tokens), index, p.lines.back().text);
        } catch (const LoadFault& e) {
            // The fault stays with its line, and the loop goes on with the next one.
            parser.failingLine(e, p.lines.back().text, index);
        }
    }

    p.dataOfLine.assign(p.lines.size() + 1, static_cast<std::int32_t>(p.data.size()));
    for (std::size_t i = p.data.size(); i-- > 0;)
        p.dataOfLine[static_cast<std::size_t>(p.data[i].line)] = static_cast<std::int32_t>(i);
    for (std::size_t l = p.lines.size(); l-- > 0;)
        p.dataOfLine[l] = std::min(p.dataOfLine[l], p.dataOfLine[l + 1]);

    // A call that does not fit its function fails with its line, as a
    // statement that could not be read does; the call itself fails too, for
    // a function body may hold it and be called from anywhere.
    auto failLine = [&p](BasicText reason, const LineParser::FnUse& use) {
        // The reason is stored as a negative number, and the -1 keeps reason 0 negative as well.
        p.nodes[static_cast<std::size_t>(use.node)].a = -1 - static_cast<std::int32_t>(reason);
        const std::int32_t line = use.line;
        const auto first = static_cast<std::size_t>(p.lines[static_cast<std::size_t>(line)].firstStmt);
        // A line that has already failed keeps its first reason.
        if (first >= p.stmts.size() || p.stmts[first].kind == St::fail)
            return;
        for (std::size_t s = first; s < p.stmts.size() && p.stmts[s].line == line; ++s) {
            p.stmts[s].kind = St::fail;
            p.stmts[s].a = static_cast<std::int32_t>(reason);
            p.stmts[s].b = -1;
        }
    };
    // Runs after all lines are read, as a jump may name a later line.
    parser.resolve(lineIndex);
    specialize(p);
    try {
        matchLoops(p);
    } catch (const std::pair<BasicText, std::int32_t>& e) {
        // Unlike a failed line, an unmatched WHILE or WEND refuses the whole program.
        throw errorInLine(p.lines[static_cast<std::size_t>(e.second)], e.first);
    }
    // Checked last, since a function may be defined below its call.
    for (const LineParser::FnUse& use : parser.fnUses()) {
        const UserFunction& f = p.functions[static_cast<std::size_t>(use.function)];
        if (!f.defined) {
            failLine(BasicText::undefinedFunction, use);
            continue;
        }
        if (static_cast<std::size_t>(use.argc) != f.params.size()) {
            failLine(BasicText::syntaxError, use);
            continue;
        }
        // The arguments' types against the parameters', known only now.
        const Node& call = p.nodes[static_cast<std::size_t>(use.node)];
        for (std::int32_t i = 0; i < call.c; ++i)
            if (p.nodes[static_cast<std::size_t>(p.argList[static_cast<std::size_t>(call.b + i)])].text !=
                f.params[static_cast<std::size_t>(i)].text) {
                failLine(BasicText::typeMismatch, use);
                break;
            }
    }
    return BasicProgram(std::move(compiled));
}

std::vector<BasicError> programFaults(const BasicProgram& program)
{
    std::vector<BasicError> faults;
    if (program.empty())
        return faults;
    const CompiledProgram& p = program.compiled();
    std::int32_t lastLine = -1;
    std::vector<std::int32_t> missing; // the lines the current line jumps to that the program lacks
    auto jumpTo = [&](const Stmt& s, std::int32_t number) {
        if (s.line != lastLine) {
            lastLine = s.line;
            missing.clear();
        }
        if (std::find(missing.begin(), missing.end(), number) != missing.end())
            return;
        missing.push_back(number);
        faults.push_back(errorInLine(p.lines[static_cast<std::size_t>(s.line)], BasicText::undefinedLine,
                                     std::to_string(number)));
    };
    std::int32_t lastFailed = -1;
    for (const Stmt& s : p.stmts) {
        switch (s.kind) {
        case St::fail:
            // failLine marks all statements of a line, so the repeats are skipped.
            if (s.line != lastFailed)
                faults.push_back(failureOf(p, s));
            lastFailed = s.line;
            break;
        case St::gotoLine:
        case St::gosub:
        case St::ifGoto:
        case St::ifTextGoto:
            if (s.target < 0)
                jumpTo(s, s.targetLine);
            break;
        case St::restore:
            // RESTORE is judged by `a`, not by `target` as the jumps above are.
            if (s.a < 0)
                jumpTo(s, s.targetLine);
            break;
        case St::onGoto:
        case St::onGosub:
            for (std::int32_t k = 0; k < s.c; ++k)
                if (const std::int32_t t = p.argList[static_cast<std::size_t>(s.b + k)]; t < 0)
                    jumpTo(s, -t);
            break;
        default: break;
        }
    }
    return faults;
}

BasicError failureOf(const CompiledProgram& p, const Stmt& s)
{
    const LineInfo& line = p.lines[static_cast<std::size_t>(s.line)];
    const auto reason = static_cast<BasicText>(s.a);
    // A negative `b` means no place in the line is known; otherwise it indexes p.strings.
    if (s.b < 0)
        return errorInLine(line, reason);
    const std::string& word = p.strings[static_cast<std::size_t>(s.b)];
    const StoppedAt place{word, word.empty()};
    return errorInLine(line, reason, {}, &place);
}

BasicError errorInLine(const LineInfo& line, BasicText reason, const std::string& detail,
                       const StoppedAt* place)
{
    const std::optional<StoppedAt> stopped =
        place != nullptr ? std::optional<StoppedAt>(*place) : std::nullopt;
    // A line numbered 20 is reported as 20 with true; an unnumbered one gives its file line with
    // false, which is 0 for a direct line.
    return line.number != 0 ? BasicError(reason, line.number, true, detail, line.text, stopped)
                            : BasicError(reason, line.fileLine, false, detail, line.text, stopped);
}

BasicProgram loadBasicFile(const std::filesystem::path& path)
{
    return loadBasicProgram(readBasicFile(path));
}

} // namespace kalmira
