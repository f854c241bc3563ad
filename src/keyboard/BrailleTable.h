#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// The braille table (czech.kbt): which chord gives which character, and which
// chords are prefixes (capital sign, number sign, ...) that send the following
// chords to the characters of their own section.
namespace kalmira {

struct brlpreftype {
    std::string name; // with its leading "#", e.g. "#cap"
    std::string dots; // the chord that selects the prefix, e.g. "46"
};

struct brlchartype {
    std::string prefix; // the prefix the entry applies under; empty: no prefix
    std::string text;   // delivered for the chord; usually one character
    std::string dots;   // the chord: held dot numbers, ascending, no separators
};

inline constexpr std::size_t kBraillePrefixCapacity = 10;
// The count is one byte and the stored section headers take slots too.
inline constexpr std::size_t kBrailleCharCapacity = 254;

// Slots 1 to prefixCount and 1 to charCount are in use; slot n is element
// n - 1. A file with more entries than the capacity keeps the first ones.
extern std::array<brlpreftype, kBraillePrefixCapacity> braillePrefixes;
extern std::uint8_t prefixCount;
extern std::array<brlchartype, kBrailleCharCapacity> brailleChars;
extern std::uint8_t charCount;

// The name of the prefix in effect ("#cap", ...), empty when none.
extern std::string braillePrefix;

// Fills the tables from a braille table file. charCount starts again from 0;
// the prefixes are replaced only when the file has a [prefixes] section.
// Throws Error("File not found.") when the file is missing.
//
// The file's sections are read in one pass, and these follow from it:
// - the header line that ends a character section is stored as one more
//   entry of that section, text and dots both the whole line (a chord never
//   equals it);
// - a character line whose text begins with "[" ends its section the same
//   way, and the rest of that section is skipped;
// - a second [prefixes] section replaces the first one's entries, while
//   character sections keep adding to the table;
// - lines before the first header and sections of other names are skipped;
// - a line is split at its first "="; without one, both fields are the whole
//   line.
void readBrailleTable(const std::filesystem::path& fileName);

// The text for a chord (" " for the space bar alone), updating braillePrefix:
// the space cancels a prefix; a prefix's chord selects it and gives nothing;
// otherwise the first entry for the chord under the prefix in effect. "#cap"
// lasts one character, other prefixes until cancelled or replaced. A chord the
// tables do not know gives the empty text and keeps the prefix, and so does
// the empty chord.
std::string translateChord(const std::string& chord);

} // namespace kalmira
