// The braille table (czech.kbt): sections, prefixes and characters, then a
// few chords typed through what was read.

#include "FuzzInput.h"

#include "base/Error.h"
#include "keyboard/BrailleTable.h"
#include "keyboard/KeyboardFile.h"

#include <array>
#include <string>

using namespace kalmira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = fuzz::workFolder() / "table.kbt";
    fuzz::writeFile(path, fuzz::asText(data, size));

    braillePrefix.clear();
    try {
        readBrailleTable(path);
    } catch (const Error&) {
        return 0;
    }
    fuzz::check(prefixCount <= braillePrefixes.size(), "prefix count past the table");
    fuzz::check(charCount <= brailleChars.size(), "character count past the table");
    for (std::size_t i = 0; i < charCount; ++i)
        fuzz::check(brailleChars[i].text.size() <= KeyboardTextFile::kMaxLineLength &&
                        brailleChars[i].dots.size() <= KeyboardTextFile::kMaxLineLength,
                    "an entry is longer than a line may be");

    // The chords of the shipped table's prefixes and of a few letters, so
    // that prefix state is entered, used and left.
    static const std::array<std::string, 8> chords = {"46", "3456", "1", "12", "", " ", "123456", "1"};
    for (const std::string& chord : chords)
        translateChord(chord);
    for (std::size_t i = 0; i < prefixCount; ++i)
        translateChord(braillePrefixes[i].dots);
    for (std::size_t i = 0; i < charCount && i < 16; ++i)
        translateChord(brailleChars[i].dots);
    return 0;
}
