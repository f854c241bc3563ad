#pragma once

#include "texts/TextId.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kalmira {

// The current language: the identifier of its text 0 (1000 Czech, 2000
// English, 3000 Slovak). Any other value read from the settings is used as it
// stands.
extern std::int32_t languageBase;

// One entry of the text table: identifier and its text in UTF-8.
struct TextEntry {
    int id;
    const char* utf8;
};

// An item of the language list: the language's name (Windows-1250) and its
// base identifier.
struct LanguageItem {
    std::string name;
    std::int32_t base;
};

// Fetches localized texts. No state; class-level operations only.
class TResourceLocalizer {
public:
    TResourceLocalizer() = delete;

    // Clears the list, then adds the names of the blocks 1000, 2000, ... up to
    // the first block start without a text.
    static void ListLanguages(std::vector<LanguageItem>& list);

    // The text of identifier base + offset in Windows-1250, at most 255
    // characters; the empty text when there is none.
    static std::string GetText(std::int64_t base, std::int64_t offset);

    // The table in use; tests put in their own. An empty span restores the
    // built-in table.
    static void setTable(std::span<const TextEntry> table);
};

// Shorthand for the text at offset in the current language. Callers name the
// text by its TextId; the plain offset stays for those that compute one.
inline std::string text(int offset)
{
    return TResourceLocalizer::GetText(languageBase, offset);
}
inline std::string text(TextId id)
{
    return text(static_cast<int>(id));
}

// The name of an echo mode (0 sounds, 1 characters, 2 words) in the current
// language. Any other mode reads past the three names, as the status bar
// always has.
inline std::string echoModeText(std::int32_t echoMode)
{
    return TResourceLocalizer::GetText(languageBase,
                                       std::int64_t{static_cast<int>(TextId::echoSounds)} + echoMode);
}

} // namespace kalmira
