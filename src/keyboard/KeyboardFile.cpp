#include "keyboard/KeyboardFile.h"

#include "base/Cp1250.h"
#include "base/Error.h"
#include "files/DataFile.h"
#include "files/SafeFile.h"

#include <optional>
#include <string_view>
#include <system_error>

namespace kalmira {

std::array<echokeytype, kEchoKeyCapacity> echoKeys;

namespace {

// A code as keyboard files may write it, to a signed 32-bit integer: leading
// blanks (spaces only), an optional sign, then decimal digits, or hexadecimal
// digits after "$", "x", "X", "0x" or "0X". Nothing may follow the digits, not
// even a blank. Decimal values must fit 32 bits signed; hexadecimal ones may
// use all 32 bits and wrap to negative values ("$FFFFFFFF" is -1).
std::optional<std::int32_t> toInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == text.size())
        return std::nullopt;

    std::uint32_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        if (hex) {
            if (magnitude & 0xF0000000u)
                return std::nullopt;
            magnitude = magnitude << 4 | digit;
        } else {
            if (magnitude > 214748364u)
                return std::nullopt;
            magnitude = magnitude * 10 + digit;
        }
    }
    if (!hex && magnitude > (negative ? 2147483648u : 2147483647u))
        return std::nullopt;
    // Two's complement: a hexadecimal pattern keeps its bits, and 2147483648
    // negated is the smallest 32-bit value.
    if (negative)
        magnitude = 0u - magnitude;
    return static_cast<std::int32_t>(magnitude);
}

} // namespace

KeyboardTextFile::KeyboardTextFile(const std::filesystem::path& fileName)
    : path_(absolutePath(fileName.string()))
{
    const FileKind kind = fileKindAt(fileName.string());
    if (kind == FileKind::missing)
        throw Error("File not found: " + path_);
    if (kind != FileKind::plain)
        throw Error("Unable to read " + path_ + ": " + notAFileReason(kind));
    in_.open(fileName, std::ios::in | std::ios::binary);
    if (!in_)
        throw Error("Unable to read " + path_);
}

bool KeyboardTextFile::atEnd()
{
    return in_.rdbuf()->sgetc() == std::char_traits<char>::eof();
}

std::string KeyboardTextFile::readLine()
{
    ++lineNumber_;
    using traits = std::char_traits<char>;
    std::streambuf& buffer = *in_.rdbuf();
    std::string line;
    for (;;) {
        const int c = buffer.sbumpc();
        if (c == traits::eof() || c == '\n')
            break;
        if (c == '\r') {
            // The CR of a CR LF pair, or of a last line whose LF went missing.
            const int next = buffer.sgetc();
            if (next == '\n') {
                buffer.sbumpc();
                break;
            }
            if (next == traits::eof())
                break;
        }
        if (line.size() < kMaxLineLength)
            line.push_back(traits::to_char_type(c));
    }
    return line;
}

std::string echoName(char ch)
{
    for (const echokeytype& key : echoKeys)
        if (key.code == static_cast<std::uint8_t>(ch) && !key.text.empty())
            return key.text;
    return std::string(1, ch);
}

void readKeyboardFile(const std::filesystem::path& fileName)
{
    echoKeys.fill(echokeytype{});
    KeyboardTextFile file(fileName);
    std::size_t entry = 0;
    while (!file.atEnd()) {
        const std::string line = file.readLine();
        if (line.empty())
            continue;
        // Without an "=" the part before it is empty, and so no integer.
        const std::size_t equals = line.find('=');
        const std::string part = equals == std::string::npos ? std::string() : line.substr(0, equals);
        const std::optional<std::int32_t> code = toInteger(part);
        if (!code)
            throw Error("Line " + std::to_string(file.lineNumber()) + " of " + file.path() +
                        " is not a character code with its name (code=name)");
        if (entry < echoKeys.size()) {
            echoKeys[entry].code = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*code) & 0xFFu);
            echoKeys[entry].text = line.substr(equals + 1);
        }
        ++entry;
    }
}

} // namespace kalmira
