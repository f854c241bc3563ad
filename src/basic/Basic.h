#pragma once

#include "base/Error.h"
#include "basic/BasicTexts.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The BASIC interpreter: a program file is loaded once into pre-resolved
// statements, then run on the talking runtime as often as Start is chosen.
//
//   BasicProgram p = loadBasicFile(path);     // BasicError or Error
//   runBasicProgram(p, dataFile);             // BasicError, RunAborted, Error
//
// The Start command wraps a run as it wraps the built-in game: menus off,
// data.dta opened, resetRuntime, the run, "ready", menus on. A BasicError's
// what() is ready to show and speak.
//
// Everything runs on the UI thread. A run pumps the window messages at least
// every few milliseconds, also in a loop that reads no key, so Exit, closing
// the window and Ctrl+Break (breakRequested) always end it.
namespace kalmira {

struct CompiledProgram;

// A loaded program; cheap to copy, immutable.
class BasicProgram {
public:
    BasicProgram() = default;
    explicit BasicProgram(std::shared_ptr<const CompiledProgram> compiled) : compiled_(std::move(compiled)) {}
    bool empty() const { return compiled_ == nullptr; }
    const CompiledProgram& compiled() const { return *compiled_; }

private:
    std::shared_ptr<const CompiledProgram> compiled_;
};

// Where in its line a statement could not be read: the word reading stopped
// at (Windows-1250), or the line's end.
struct StoppedAt {
    std::string word;
    bool lineEnd = false;
};

// A load or run-time error of a BASIC program. what() is the whole message
// in the interface language, UTF-8: "<reason> in line <n>: <the line's
// text>", and for a line that could not be read "; reading stopped at
// <word>", so that a listener learns the fault without opening the file.
class BasicError : public Error {
public:
    // detail, when given, follows the reason: the name of a missing wave.
    // lineText (Windows-1250) is the line without its number; a very long
    // one is cut short in the message.
    BasicError(BasicText reason, int line, bool numbered, const std::string& detail = {},
               const std::string& lineText = {}, const std::optional<StoppedAt>& stoppedAt = {});
    BasicText reason() const { return reason_; }
    // The BASIC line number, or the line of the file when the program line
    // has no number (numbered() false).
    int line() const { return line_; }
    bool numbered() const { return numbered_; }

private:
    BasicText reason_;
    int line_;
    bool numbered_;
};

// Bounds that keep an untrusted program from exhausting the machine; going
// past one ends the run with "out of memory" and the line.
struct BasicLimits {
    std::size_t textLength = 65535;       // one text
    std::size_t textBytes = 16u << 20;    // all texts held by variables and arrays
    std::size_t arrayElements = 1u << 20; // all arrays together
    std::size_t gosubDepth = 10000;
    std::size_t forDepth = 1000;
    std::size_t fnDepth = 32; // nested FN calls
    // Statements a run may execute before it ends quietly; 0 for no bound.
    // For the fuzzer.
    std::uint64_t statementBudget = 0;
};

// Reads a program from the bytes of its file: UTF-8 (a byte-order mark
// allowed), or Windows-1250 when the bytes are not valid UTF-8. Throws
// BasicError naming the line of the first fault.
//
// A statement that cannot be read or typed (a syntax error, a text where a
// number belongs) does not refuse the file: its line fails with that error
// when the run reaches it, as the classic interpreters did. Only what leaves
// the whole file unreadable refuses it: a character the code page lacks, a
// line number out of order or range, a WHILE without its WEND.
BasicProgram loadBasicProgram(std::string_view fileBytes);

// The lines of a loaded program that will fail when reached, in program
// order, each as the error it will raise, and the jumps (GOTO, GOSUB, THEN,
// ON, RESTORE) to lines the program lacks, each as "Undefined line number
// (<the missing number>)" with the line that jumps.
std::vector<BasicError> programFaults(const BasicProgram& program);

// Reads the file (at most kMaxProgramFileBytes) and loads it. A file that
// cannot be read throws Error("<Unable to read> <path>").
inline constexpr std::size_t kMaxProgramFileBytes = 4u << 20;
BasicProgram loadBasicFile(const std::filesystem::path& path);

// Runs the program from its first line with every variable zero or empty.
// dataFile is data.dta opened by the Start command, or null; LINE INPUT #1
// and EOF(1) read it. Returns at END, STOP or the last line. Throws
// BasicError for a run-time error (also a wave missing from the sound bank)
// and for a break; RunAborted passes through.
void runBasicProgram(const BasicProgram& program, std::FILE* dataFile, const BasicLimits& limits = {});

// Set by the window on Ctrl+Break; the run ends with "Break in line <n>"
// within a few milliseconds. A run clears it when it starts and ends.
extern bool breakRequested;

} // namespace kalmira
