#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// The keyboard description file (*.kky): the spoken name of each character,
// one "code=name" line per character. Also the line reader that both keyboard
// files, this one and the braille table, are read through.
namespace kalmira {

struct echokeytype {
    std::uint8_t code = 0; // a character of the code page
    std::string text;      // what is spoken for it
};

inline constexpr std::size_t kEchoKeyCapacity = 256;

// Filled from entry 0 in file order; entries no line fills keep code 0 and an
// empty text. Lines beyond the capacity are still checked but not stored.
extern std::array<echokeytype, kEchoKeyCapacity> echoKeys;

// The name echoKeys give the character; the character itself when they give
// none. The character echo and the display's routing keys say it.
std::string echoName(char ch);

// Empties echoKeys, then fills it from the file. A missing file throws
// Error("File not found: <absolute path>"); a line whose part before the
// first "=" is not an integer throws Error("Line <n> of <absolute path> is
// not a character code with its name (code=name)") and leaves the entries of
// the lines before it in place.
void readKeyboardFile(const std::filesystem::path& fileName);

// Reads a single-byte text file line by line. A line ends with LF or CR LF; a
// CR elsewhere is text. Nothing is trimmed. The file must be a regular file, so
// that reading always comes to an end; a line longer than kMaxLineLength keeps
// its first kMaxLineLength bytes and the rest is passed over, so that a hostile
// file cannot make one line take unbounded memory.
class KeyboardTextFile {
public:
    static constexpr std::size_t kMaxLineLength = 4096;

    // Throws Error("File not found: <absolute path>") when the file is
    // missing, and Error("Unable to read <absolute path>", with the reason
    // after ": ") when something else is in its place (a folder, a FIFO,
    // looked at without being opened) or it cannot be opened.
    explicit KeyboardTextFile(const std::filesystem::path& fileName);

    // The file's absolute path, for messages.
    const std::string& path() const { return path_; }
    // The number of the line readLine returned last, from 1.
    int lineNumber() const { return lineNumber_; }

    // No lines remain. A file that ends with a line end has no empty line
    // after it.
    bool atEnd();

    // The next line without its line end; the empty text when no lines remain.
    std::string readLine();

private:
    std::string path_;
    std::ifstream in_;
    int lineNumber_ = 0;
};

} // namespace kalmira
