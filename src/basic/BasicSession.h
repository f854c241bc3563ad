#pragma once

#include "basic/Basic.h"
#include "basic/StoredProgram.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

// The command line of the classic interpreters: a typed line with a number
// is kept in the program in memory (a number alone removes its line), a
// command (RUN, LIST, EDIT, DELETE, RENUM, AUTO, NEW, LOAD, SAVE, CONT,
// FILES) acts on it, and any other line runs at once with the variables the
// last run left. What a line does is printed at the print position and
// spoken as any print; a command that prints nothing says a short
// confirmation, and an error is printed as the run's errors are, so that it
// is heard and on the braille display without a box to close.
//
// Everything runs on the UI thread; the window only hands over the lines.
namespace kalmira {

class BasicSession {
public:
    // A statement typed without a number answers as the command line
    // itself does, with the voice as it stands; a program's run (RUN,
    // CONT) starts as Start starts one, the voice's settings read again.
    enum class RunKind { program, statement };
    // How the window frames a run: its menus off, data.dta opened, the
    // runtime reset, the run (handed the data file or null), the menus on.
    // Without one a run has no data file.
    using RunFrame = std::function<void(const std::function<void(std::FILE* dataFile)>& run, RunKind kind)>;
    // Asked before NEW or LOAD throws away a program with unsaved changes:
    // true to go on (the window may save first), false to keep it.
    using ConfirmDiscard = std::function<bool()>;

    BasicSession();
    RunFrame runFrame;
    ConfirmDiscard confirmDiscard;
    BasicLimits limits;

    // One typed line, Windows-1250. Throws RunAborted when the window closed
    // during a run; any other Error of the platform passes through too.
    void enter(const std::string& line);

    // What the next editing line begins with: the number AUTO offers, or
    // the line EDIT asked for; empty otherwise. Taken once.
    std::string takeOffered();
    bool autoNumbering() const { return autoNext_ > 0; }
    // Esc on an offered line: AUTO ends.
    void cancelAuto();

    const StoredProgram& program() const { return program_; }
    // The program's own file; empty before the first LOAD or SAVE.
    const std::filesystem::path& path() const { return path_; }
    // Typed into since it was loaded or saved: the window asks before it
    // is thrown away.
    bool changed() const { return changed_; }
    // Grows with every change of the lines, from any cause.
    std::uint64_t edition() const { return edition_; }

    // Program, Open and LOAD: the file in memory. Throws as readBasicFile
    // and the loader do; the program in memory stays then.
    void load(const std::filesystem::path& path);
    // The program in memory into the file, Windows-1250 with CR LF, through
    // the safe replace: a failed save leaves the old file whole and throws
    // Error("<Unable to write> <path>").
    void save(const std::filesystem::path& path);
    // Back to an empty program without a file, and no variables.
    void clear();
    // The lines back from a recovery file: in memory as typed, unsaved, the
    // file path as it was.
    void recover(const std::vector<std::string>& fileLines, const std::filesystem::path& path);

    // Start and RUN: the program in memory from its first line (or line n),
    // every variable fresh; "ready" when it ends, its error when it fails.
    void run(int line = 0);

private:
    void storeLine(const std::string& line, std::size_t numberEnd, long long number);
    bool command(const std::string& line);
    void list(const std::string& args, const std::string& line);
    // One line, by its number alone or DELETE n; line is what was typed.
    void deleteLine(int number, const std::string& line);
    void deleteLines(const std::string& args, const std::string& line);
    void renum(const std::string& args, const std::string& line);
    void autoCommand(const std::string& args, const std::string& line);
    void files();
    void direct(const std::string& line);
    void runFramed(const std::function<void(std::FILE*)>& body, RunKind kind);
    void changedLines();
    std::filesystem::path named(const std::string& args, const std::string& line, bool& ok);
    bool mayDiscard();
    // A listing's line; false when Esc or Ctrl+Break ended the listing.
    bool listLine(const std::string& text);

    StoredProgram program_;
    std::filesystem::path path_;
    bool changed_ = false;
    std::uint64_t edition_ = 1;
    BasicMachine machine_;
    int autoNext_ = 0, autoStep_ = 10;
    std::string offered_;
};

// A line without its blanks at both ends.
std::string trimmedLine(const std::string& s);

} // namespace kalmira
