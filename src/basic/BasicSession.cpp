#include "basic/BasicSession.h"
#include "basic/Compiled.h"
#include "basic/ProgramFile.h"

#include "base/Cp1250.h"
#include "base/Host.h"
#include "files/SafeFile.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "texts/ResourceLocalizer.h"

#include <algorithm>
#include <optional>
#include <system_error>

namespace kalmira {

namespace {

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigitChar(char c)
{
    return c >= '0' && c <= '9';
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// As the classic interpreters print their "Ok", on a row of its own.
void say(const std::string& cp1250)
{
    beginOwnRow();
    printText(cp1250, 0);
}

void sayError(const Error& e)
{
    say(utf8ToCp1250(e.what()));
}

std::string filled(BasicText which, const std::string& value)
{
    std::string t = basicText(which);
    if (const std::size_t at = t.find("%1"); at != std::string::npos)
        t.replace(at, 2, value);
    return t;
}

// An error of a typed command: it names no line, only what was typed.
BasicError commandError(BasicText reason, const std::string& line)
{
    return BasicError(reason, 0, false, {}, line);
}

// A whole number of at most five digits at the start of s; none when there
// is none or it is longer.
std::optional<int> numberAt(const std::string& s, std::size_t& p)
{
    const std::size_t start = p;
    long long n = 0;
    while (p < s.size() && isDigitChar(s[p]) && p - start < 6)
        n = n * 10 + (s[p++] - '0');
    if (p == start || (p < s.size() && isDigitChar(s[p])))
        return std::nullopt;
    return static_cast<int>(n);
}

// "", "n", "n-", "-m", "n-m": the lines from first to last.
bool rangeOf(const std::string& args, int& first, int& last)
{
    const std::string s = trimmedLine(args);
    first = 0;
    last = 65535;
    if (s.empty())
        return true;
    std::size_t p = 0;
    std::optional<int> a, b;
    if (isDigitChar(s[p]))
        a = numberAt(s, p);
    while (p < s.size() && s[p] == ' ')
        ++p;
    if (p == s.size()) {
        if (!a)
            return false;
        first = last = *a;
        return true;
    }
    if (s[p] != '-')
        return false;
    ++p;
    while (p < s.size() && s[p] == ' ')
        ++p;
    if (p < s.size()) {
        b = numberAt(s, p);
        if (!b || p != s.size())
            return false;
    }
    if (!a && !b)
        return false;
    if (a)
        first = *a;
    if (b)
        last = *b;
    return first <= last;
}

// "[a][,b][,c]": up to count numbers, each left out as none.
bool numberList(const std::string& args, std::size_t count, std::vector<std::optional<int>>& out)
{
    out.assign(count, std::nullopt);
    const std::string s = trimmedLine(args);
    if (s.empty())
        return true;
    std::size_t p = 0;
    for (std::size_t k = 0; k < count; ++k) {
        while (p < s.size() && s[p] == ' ')
            ++p;
        if (p < s.size() && isDigitChar(s[p])) {
            out[k] = numberAt(s, p);
            if (!out[k])
                return false;
        }
        while (p < s.size() && s[p] == ' ')
            ++p;
        if (p == s.size())
            return true;
        if (s[p] != ',')
            return false;
        ++p;
    }
    return false;
}

bool isProgramName(const std::filesystem::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), upper);
    return ext == ".BAS";
}

std::string nameOf(const std::filesystem::path& p)
{
    return utf8ToCp1250(p.filename().string());
}

} // namespace

std::string trimmedLine(const std::string& s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

BasicSession::BasicSession() = default;

std::string BasicSession::takeOffered()
{
    return std::exchange(offered_, std::string());
}

void BasicSession::cancelAuto()
{
    if (autoNext_ == 0)
        return;
    autoNext_ = 0;
    offered_.clear();
    say(basicText(BasicText::autoOff));
}

void BasicSession::enter(const std::string& typed)
{
    offered_.clear();
    const std::string line = trimmedLine(typed);
    if (line.empty() || (autoNext_ > 0 && line == std::to_string(autoNext_))) {
        // The number AUTO offered, left as it was: the end of the numbering.
        cancelAuto();
        return;
    }
    if (isDigitChar(line[0])) {
        std::size_t end = 0;
        long long number = 0;
        while (end < line.size() && isDigitChar(line[end])) {
            number = std::min<long long>(number * 10 + (line[end] - '0'), 1000000);
            ++end;
        }
        storeLine(line, end, number);
        return;
    }
    if (!command(line))
        direct(line);
}

void BasicSession::changedLines()
{
    changed_ = true;
    ++edition_;
    machine_.forgetContinue();
}

void BasicSession::storeLine(const std::string& line, std::size_t numberEnd, long long number)
{
    if (number < 1 || number > 65535) {
        sayError(commandError(BasicText::badLineNumber, line));
        return;
    }
    const int n = static_cast<int>(number);
    const std::string text = trimmedLine(line.substr(numberEnd));
    if (text.empty()) {
        autoNext_ = 0;
        deleteLine(n, line);
        return;
    }
    if (program_.bytes() + text.size() > StoredProgram::kMaxBytes) {
        sayError(commandError(BasicText::outOfMemory, line));
        return;
    }
    program_.store(n, text);
    changedLines();
    if (autoNext_ > 0) {
        autoNext_ = n + autoStep_ <= 65535 ? n + autoStep_ : 0;
        if (autoNext_ > 0)
            offered_ = std::to_string(autoNext_) + " ";
    }
    // Its fault is said now, as the loader would name it; what only the
    // rest of the program decides (a WEND, a DEF FN, a line jumped to that
    // may be typed later) waits for the run.
    try {
        const BasicProgram alone = loadBasicLines({std::to_string(n) + " " + text});
        for (const BasicError& fault : programFaults(alone)) {
            if (fault.reason() == BasicText::undefinedFunction ||
                fault.reason() == BasicText::duplicateDefinition ||
                fault.reason() == BasicText::undefinedLine)
                continue;
            sayError(fault);
            break;
        }
    } catch (const BasicError&) {
    }
}

bool BasicSession::command(const std::string& line)
{
    std::size_t end = 0;
    while (end < line.size() && isLetter(line[end]))
        ++end;
    std::string word = line.substr(0, end);
    std::transform(word.begin(), word.end(), word.begin(), upper);
    const std::string args = line.substr(end);
    const std::string rest = trimmedLine(args);
    // LIST = 5 and LIST(2) = 1 store into variables of those names.
    if (!rest.empty() && (rest[0] == '=' || rest[0] == '('))
        return false;
    if (!args.empty() && isLetter(args[0]))
        return false;
    auto syntax = [&] { sayError(commandError(BasicText::syntaxError, line)); };
    if (word == "RUN") {
        std::size_t p = 0;
        if (rest.empty()) {
            run(0);
        } else if (const std::optional<int> n = numberAt(rest, p); n && p == rest.size() && *n > 0) {
            if (!program_.text(*n)) {
                sayError(commandError(BasicText::undefinedLine, line));
                return true;
            }
            run(*n);
        } else {
            syntax();
        }
    } else if (word == "LIST") {
        list(args, line);
    } else if (word == "EDIT") {
        std::size_t p = 0;
        const std::optional<int> n = numberAt(rest, p);
        if (!n || p != rest.size())
            syntax();
        else if (const std::optional<std::string> text = program_.text(*n))
            offered_ = StoredProgram::listed({*n, *text});
        else
            sayError(commandError(BasicText::undefinedLine, line));
    } else if (word == "DELETE") {
        deleteLines(args, line);
    } else if (word == "RENUM") {
        renum(args, line);
    } else if (word == "AUTO") {
        autoCommand(args, line);
    } else if (word == "NEW") {
        if (!rest.empty()) {
            syntax();
        } else if (mayDiscard()) {
            clear();
            say(basicText(BasicText::newProgram));
        }
    } else if (word == "LOAD" || word == "SAVE") {
        bool ok = true;
        std::filesystem::path path;
        if (!rest.empty() || word == "LOAD") {
            path = named(rest, line, ok);
            if (!ok)
                return true;
        } else if (path_.empty()) {
            say(basicText(BasicText::noFileName));
            return true;
        } else {
            path = path_;
        }
        try {
            if (word == "SAVE") {
                save(path);
                say(filled(BasicText::saved, nameOf(path)));
            } else if (mayDiscard()) {
                load(path);
                say(filled(BasicText::loaded, nameOf(path)));
            }
        } catch (const Error& e) {
            sayError(e);
        }
    } else if (word == "CONT") {
        if (!rest.empty())
            syntax();
        else if (!machine_.canContinue())
            say(basicText(BasicText::cantContinue));
        else
            runFramed([this](std::FILE* data) { machine_.continueRun(data, limits); }, RunKind::program);
    } else if (word == "FILES") {
        if (!rest.empty())
            syntax();
        else
            files();
    } else {
        return false;
    }
    return true;
}

void BasicSession::list(const std::string& args, const std::string& line)
{
    int first = 0, last = 0;
    if (!rangeOf(args, first, last)) {
        sayError(commandError(BasicText::syntaxError, line));
        return;
    }
    if (program_.empty()) {
        say(basicText(BasicText::programEmpty));
        return;
    }
    const std::vector<StoredLine> lines = program_.range(first, last);
    if (lines.empty())
        say(basicText(BasicText::noLinesInRange));
    for (const StoredLine& l : lines)
        if (!listLine(StoredProgram::listed(l)))
            return;
}

bool BasicSession::listLine(const std::string& text)
{
    say(text);
    // A key silences the line being spoken; Esc and Ctrl+Break end the
    // listing, and are taken, so that they do nothing else.
    host().processMessages();
    if (breakRequested) {
        breakRequested = false;
        return false;
    }
    if (keyBuffer == "\x1b") {
        keyBuffer.clear();
        return false;
    }
    return true;
}

void BasicSession::deleteLine(int number, const std::string& line)
{
    if (!program_.erase(number)) {
        sayError(commandError(BasicText::undefinedLine, line));
        return;
    }
    changedLines();
    say(filled(BasicText::lineDeleted, std::to_string(number)));
}

void BasicSession::deleteLines(const std::string& args, const std::string& line)
{
    int first = 0, last = 0;
    if (trimmedLine(args).empty() || !rangeOf(args, first, last)) {
        sayError(commandError(BasicText::syntaxError, line));
        return;
    }
    if (first == last) {
        deleteLine(first, line);
        return;
    }
    const std::size_t removed = program_.eraseRange(first, last);
    if (removed == 0) {
        say(basicText(BasicText::noLinesInRange));
        return;
    }
    changedLines();
    say(filled(BasicText::linesDeleted, std::to_string(removed)));
}

void BasicSession::renum(const std::string& args, const std::string& line)
{
    std::vector<std::optional<int>> n;
    if (!numberList(args, 3, n)) {
        sayError(commandError(BasicText::syntaxError, line));
        return;
    }
    if (!program_.renumber(n[0].value_or(10), n[1].value_or(0), n[2].value_or(10))) {
        sayError(commandError(BasicText::illegalFunctionCall, line));
        return;
    }
    changedLines();
    say(basicText(BasicText::renumbered));
}

void BasicSession::autoCommand(const std::string& args, const std::string& line)
{
    std::vector<std::optional<int>> n;
    if (!numberList(args, 2, n) || n[0].value_or(10) < 1 || n[0].value_or(10) > 65535 ||
        n[1].value_or(10) < 1) {
        sayError(commandError(BasicText::syntaxError, line));
        return;
    }
    autoNext_ = n[0].value_or(10);
    autoStep_ = n[1].value_or(10);
    offered_ = std::to_string(autoNext_) + " ";
}

std::filesystem::path BasicSession::named(const std::string& args, const std::string& line, bool& ok)
{
    // "name", the closing quote optional as the classic ones had it.
    std::string s = trimmedLine(args);
    ok = s.size() >= 2 && s[0] == '"';
    if (ok) {
        s = s.substr(1);
        if (s.back() == '"')
            s.pop_back();
        ok = !s.empty() && s.find('"') == std::string::npos;
    }
    if (!ok) {
        sayError(commandError(BasicText::syntaxError, line));
        return {};
    }
    std::filesystem::path p = cp1250ToUtf8(s);
    if (!p.has_extension())
        p += ".bas";
    if (p.is_relative()) {
        std::error_code ec;
        const std::filesystem::path folder =
            path_.empty() ? std::filesystem::current_path(ec) : path_.parent_path();
        p = folder / p;
    }
    return p;
}

bool BasicSession::mayDiscard()
{
    return !changed_ || !confirmDiscard || confirmDiscard();
}

void BasicSession::files()
{
    std::error_code ec;
    const std::filesystem::path folder =
        path_.empty() ? std::filesystem::current_path(ec) : path_.parent_path();
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (isProgramName(it->path()) && it->is_regular_file(typeEc))
            names.push_back(nameOf(it->path()));
    }
    std::sort(names.begin(), names.end());
    if (names.empty())
        say(filled(BasicText::noPrograms, utf8ToCp1250(folder.string())));
    for (const std::string& name : names)
        if (!listLine(name))
            return;
}

void BasicSession::load(const std::filesystem::path& path)
{
    const std::vector<std::string> lines = basicFileLines(readBasicFile(path));
    loadBasicLines(lines); // refuses what Open refuses
    program_ = StoredProgram::fromFileLines(lines);
    path_ = path;
    changed_ = false;
    ++edition_;
    autoNext_ = 0;
    machine_.clear();
}

void BasicSession::save(const std::filesystem::path& path)
{
    if (!replaceFile(path.string(), program_.fileBytes()))
        throw Error(cp1250ToUtf8(basicText(BasicText::unableToWrite)) + " " + absolutePath(path.string()));
    path_ = path;
    changed_ = false;
}

void BasicSession::clear()
{
    program_ = StoredProgram();
    path_.clear();
    changed_ = false;
    ++edition_;
    autoNext_ = 0;
    machine_.clear();
}

void BasicSession::recover(const std::vector<std::string>& fileLines, const std::filesystem::path& path)
{
    program_ = StoredProgram::fromFileLines(fileLines);
    path_ = path;
    changed_ = true;
    ++edition_;
    machine_.clear();
}

void BasicSession::run(int line)
{
    if (program_.empty()) {
        say(basicText(BasicText::programEmpty));
        return;
    }
    BasicProgram compiled;
    try {
        compiled = loadBasicLines(program_.sourceLines());
    } catch (const BasicError& e) {
        sayError(e);
        return;
    }
    const std::size_t first = line == 0 ? 0 : BasicMachine::statementOfLine(compiled, line).value_or(0);
    machine_.clear();
    runFramed([&](std::FILE* data) { machine_.run(compiled, first, edition_, data, limits); },
              RunKind::program);
}

void BasicSession::direct(const std::string& line)
{
    BasicProgram compiled;
    std::uint64_t edition = edition_;
    try {
        compiled = loadBasicLines(program_.sourceLines(), &line);
    } catch (const BasicError&) {
        // A program that does not load as a whole (a WHILE without its
        // WEND) still lets a statement run on its own, with the variables
        // but with nothing to go back to in the program.
        try {
            compiled = loadBasicLines({}, &line);
        } catch (const BasicError& alone) {
            // Nor does the statement by itself (a WHILE whose WEND it lacks).
            sayError(alone);
            return;
        }
        edition = ~edition_;
    }
    const std::size_t first = BasicMachine::statementOfDirectLine(compiled);
    // A line that cannot be read runs nothing: its fault is said at once.
    if (const CompiledProgram& p = compiled.compiled();
        first < p.stmts.size() && p.stmts[first].kind == St::fail) {
        sayError(failureOf(p, p.stmts[first]));
        return;
    }
    const ScreenLines before = screenLines();
    const std::uint8_t col = screenCursor.getCol(), row = screenCursor.getRow();
    runFramed([&](std::FILE* data) { machine_.run(compiled, first, edition, data, limits); },
              RunKind::statement);
    if (screenLines() == before && screenCursor.getCol() == col && screenCursor.getRow() == row)
        say(text(TextId::ready));
    // The next line is typed on a row of its own.
    beginOwnRow();
}

void BasicSession::runFramed(const std::function<void(std::FILE*)>& body, RunKind kind)
{
    bool failed = false;
    auto guarded = [&](std::FILE* data) {
        try {
            body(data);
        } catch (const BasicError& e) {
            failed = true;
            sayError(e);
        }
    };
    if (runFrame)
        runFrame(guarded, kind);
    else
        guarded(nullptr);
    if (kind == RunKind::program && !failed)
        say(text(TextId::ready));
}

} // namespace kalmira
