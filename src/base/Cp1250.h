#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text inside the system is single-byte Windows-1250. These convert at the
// edges: window text, speech, file names, error messages.
namespace kalmira {

// The Unicode code point of a Windows-1250 byte. The five bytes the code page
// leaves undefined map to the C1 control of the same value, so that every
// byte survives a round trip.
char32_t cp1250ToUnicode(unsigned char byte);

// The Windows-1250 byte of a code point, or -1 when the code page lacks it.
int unicodeToCp1250(char32_t codePoint);

std::string cp1250ToUtf8(std::string_view text);

// Characters the code page lacks, and malformed UTF-8, become '?'.
std::string utf8ToCp1250(std::string_view text);

// Equal texts when letter case is ignored by Windows-1250's own rules (its
// Czech and Slovak letters included): how wave and voice names are matched.
bool sameTextIgnoringCase(std::string_view a, std::string_view b);

// The lines of a text the program keeps itself (the history, the recovery
// copy), as they are: split at each LF, the CR of a CR LF dropped. Text
// after the last LF is a line too; an LF at the very end opens none.
std::vector<std::string> splitLines(std::string_view text);

} // namespace kalmira
