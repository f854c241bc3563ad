#include "keyboard/BrailleTable.h"

#include "keyboard/KeyboardFile.h"

namespace kalmira {

std::array<brlpreftype, kBraillePrefixCapacity> braillePrefixes;
std::uint8_t prefixCount = 0;
std::array<brlchartype, kBrailleCharCapacity> brailleChars;
std::uint8_t charCount = 0;
std::string braillePrefix;

namespace {

bool isHeader(const std::string& line)
{
    return !line.empty() && line.front() == '[';
}

// Splits line at its first "=": first is left in line, the rest returned.
// Without an "=" both are the whole line.
std::string splitAtEquals(std::string& line)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
        return line;
    std::string after = line.substr(equals + 1);
    line.erase(equals);
    return after;
}

// Reads the lines of a [prefixes] section; the header that ends it is left in
// line.
void readPrefixes(KeyboardTextFile& file, std::string& line)
{
    prefixCount = 0;
    do {
        line = file.readLine();
        if (line.empty() || line.front() != '#')
            continue;
        std::string dots = splitAtEquals(line);
        if (prefixCount < braillePrefixes.size()) {
            brlpreftype& slot = braillePrefixes[prefixCount++];
            slot.name = line;
            slot.dots = std::move(dots);
        }
    } while (!file.atEnd() && !isHeader(line));
}

// Reads the lines of a character section. The line that ends it, a header or a
// character text that begins with "[", has been stored as an entry and is left
// in line.
void readCharacters(KeyboardTextFile& file, std::string& line, const std::string& prefix)
{
    do {
        line = file.readLine();
        if (line.empty())
            continue;
        std::string dots = splitAtEquals(line);
        if (charCount < brailleChars.size()) {
            brlchartype& slot = brailleChars[charCount++];
            slot.prefix = prefix;
            slot.text = line;
            slot.dots = std::move(dots);
        }
    } while (!file.atEnd() && !isHeader(line));
}

} // namespace

void readBrailleTable(const std::filesystem::path& fileName)
{
    charCount = 0;
    KeyboardTextFile file(fileName);
    std::string line;
    while (!file.atEnd()) {
        while (!file.atEnd() && !isHeader(line))
            line = file.readLine();
        // Only a line that begins with "[" opens a section; a last line of
        // any other kind just ends the file.
        if (!isHeader(line))
            break;
        const std::string name = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
        if (name == "prefixes") {
            readPrefixes(file, line);
        } else if (name == "characters") {
            readCharacters(file, line, std::string());
        } else if (name.starts_with('#')) {
            readCharacters(file, line, name);
        } else {
            // A section of no known name: pass over its lines up to the next
            // header.
            line.clear();
        }
    }
}

std::string translateChord(const std::string& chord)
{
    if (chord == " ") {
        braillePrefix.clear();
        return " ";
    }
    // The releases of a chord's other keys translate an empty chord; an entry
    // with an empty dot text must not answer them.
    if (chord.empty())
        return std::string();
    for (std::size_t i = 0; i < prefixCount; ++i) {
        if (braillePrefixes[i].dots == chord) {
            braillePrefix = braillePrefixes[i].name;
            return std::string();
        }
    }
    for (std::size_t i = 0; i < charCount; ++i) {
        const brlchartype& entry = brailleChars[i];
        if (entry.dots == chord && entry.prefix == braillePrefix) {
            if (braillePrefix == "#cap")
                braillePrefix.clear();
            return entry.text;
        }
    }
    return std::string();
}

} // namespace kalmira
