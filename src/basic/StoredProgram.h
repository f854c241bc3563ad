#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The program in memory, as the command line keeps it: its lines as they
// were typed or read, in the order of their numbers. A line of a file
// without a number keeps its place after the numbered line before it, as
// the loader reads it. The texts are Windows-1250.
namespace kalmira {

struct StoredLine {
    int number = 0;   // 1..65535; 0 for a line without a number
    std::string text; // without its number and the blanks after it
};

class StoredProgram {
public:
    // Typed lines and lines of a file hold at most this much together, as
    // Open reads a file of at most that size.
    static constexpr std::size_t kMaxBytes = 4u << 20;

    bool empty() const { return lines_.empty(); }
    const std::vector<StoredLine>& lines() const { return lines_; }
    std::size_t bytes() const;

    // The lines of a file as basicFileLines gives them; blank lines are
    // dropped. The loader has accepted them, so the numbers grow.
    static StoredProgram fromFileLines(const std::vector<std::string>& fileLines);

    // Adds line number or replaces its text.
    void store(int number, std::string text);
    // Removes line number; false when there is none.
    bool erase(int number);
    // Removes the numbered lines from first to last, and the lines without a
    // number that follow them; how many numbered lines went.
    std::size_t eraseRange(int first, int last);
    std::optional<std::string> text(int number) const;

    // The lines from first to last (by number; a line without one goes with
    // the numbered line before it, or with 0 at the very start).
    std::vector<StoredLine> range(int first, int last) const;

    // The lines as a file holds them ("10 PRINT"), for the loader.
    std::vector<std::string> sourceLines() const;
    // The file to save: Windows-1250, each line ended by CR LF.
    std::string fileBytes() const;

    // One line as LIST shows it.
    static std::string listed(const StoredLine& line);

    // RENUM: the lines from number from on get numbers start, start + step
    // ..., and every GOTO, GOSUB, THEN, ELSE, ON and RESTORE that names one
    // of them follows; a reference to a line the program lacks stays as it
    // is. False, with nothing changed, when the new numbers would pass 65535
    // or reach into the lines kept below from.
    bool renumber(int start, int from, int step);

private:
    std::vector<StoredLine> lines_;
};

} // namespace kalmira
