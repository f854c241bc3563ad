#include "texts/ResourceLocalizer.h"

#include "base/Cp1250.h"

#include <array>

namespace kalmira {

std::int32_t languageBase = 1000;

namespace {

constexpr TextEntry builtInTexts[] = {
#include "texts.inc"
};

std::span<const TextEntry> table = builtInTexts;

// The entry of an identifier, or nullptr. Identifiers outside the 32-bit
// range have no entry.
const TextEntry* find(std::int64_t id)
{
    for (const TextEntry& entry : table)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

} // namespace

void TResourceLocalizer::ListLanguages(std::vector<LanguageItem>& list)
{
    list.clear();
    for (std::int64_t id = 1000;; id += 1000) {
        const TextEntry* entry = find(id);
        if (entry == nullptr)
            break;
        list.push_back({GetText(id, static_cast<int>(TextId::languageName)), static_cast<std::int32_t>(id)});
    }
}

std::string TResourceLocalizer::GetText(std::int64_t base, std::int64_t offset)
{
    const TextEntry* entry = find(base + offset);
    if (entry == nullptr)
        return {};
    std::string result = utf8ToCp1250(entry->utf8);
    // A 256-byte buffer with its terminating zero: 255 characters at most,
    // and nothing after an embedded zero.
    result = result.substr(0, result.find('\0'));
    if (result.size() > 255)
        result.resize(255);
    return result;
}

void TResourceLocalizer::setTable(std::span<const TextEntry> newTable)
{
    table = newTable.empty() ? std::span<const TextEntry>(builtInTexts) : newTable;
}

} // namespace kalmira
