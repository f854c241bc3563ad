#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kalmira {

// How much of a settings file is looked at. A real one is a few hundred bytes;
// anything far bigger is garbage that must not cost memory. Reads see only the
// lines that end within this many bytes; writes keep everything behind them
// byte for byte.
inline constexpr std::size_t kProfileReadLimit = 4 * 1024 * 1024;

// The longest string a read returns, as the classic profile API's 2048-byte
// buffer allowed.
inline constexpr std::size_t kProfileStringLimit = 2047;

// The integer form of a profile value: leading blanks, an optional sign, then
// decimal digits or hexadecimal digits after "$", "0x" or "0X". Decimal must
// fit a signed 32-bit integer; hexadecimal may go up to FFFFFFFF and is then
// taken as its 32-bit two's complement ("$FFFFFFFF" is -1), as the classic
// reader did. Anything else, trailing blanks included, is not an integer.
std::optional<std::int32_t> parseProfileInteger(std::string_view text);

// One value of a write of several (IniFile::writeStrings).
struct IniEntry {
    std::string_view section;
    std::string_view key;
    std::string value;
};

// A settings file in the private-profile ("INI") format, read and written the
// way the classic Windows profile functions do it: no copy is held in memory,
// every read opens the file anew and every write replaces it at once.
//
// Names of sections and keys match without regard to ASCII letter case and
// surrounding blanks; the first section and the first key of a name are the
// ones read and written, and they keep the spelling they were first written
// with. Lines before the first section, comments (";"), lines without "=" and
// any other bytes are kept as they are. A write changes only the bytes of the
// value it sets (or adds the lines it needs), so a hand-edited file keeps its
// comments, spacing and line ends; new lines take the file's line end, and a
// new file gets CR LF.
//
// Text is bytes (Windows-1250); the path is the file system's spelling.
class IniFile {
public:
    // A refused write is handed to onRefusedWrite, when there is one, with
    // the message it would have raised, and the file is left unchanged.
    using RefusedWrite = std::function<void(const std::string& message)>;

    explicit IniFile(std::string path, RefusedWrite onRefusedWrite = {});

    const std::string& path() const { return filePath_; }

    // Non-zero integer is true; a value that is not an integer gives the default.
    bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;
    std::int32_t readInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;

    // The value after "=" without its surrounding blanks and without one pair
    // of matching surrounding quotes, cut to kProfileStringLimit bytes. A key
    // present with an empty value reads as empty, not as the default. The
    // default, like the classic API's, loses its trailing blanks.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

    // Each write throws Error("Unable to write to <absolute path>") when the
    // system refuses it or the file is read-only (or hands the message to
    // onRefusedWrite); the file is then unchanged.
    // A value or name is cut at its first line break or NUL: one entry is one
    // line, and a line break must not smuggle in other entries.
    void writeBool(std::string_view section, std::string_view key, bool value);
    void writeInteger(std::string_view section, std::string_view key, std::int32_t value);
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    // The values in their order, as that many writes of one would leave the
    // file, in one replacement of it: a group of keys that belong together
    // (the general settings) is on the disk whole or not at all.
    void writeStrings(std::span<const IniEntry> entries);

    // Whether something other than a folder exists at the path.
    bool exists() const;

private:
    void replaceEntries(std::span<const IniEntry> entries);

    std::string filePath_;
    RefusedWrite onRefusedWrite_;
};

} // namespace kalmira
