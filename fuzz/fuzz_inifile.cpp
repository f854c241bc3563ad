// The settings file: reads of every kind, then one write, on whatever bytes
// the file holds. A write must change nothing but the value it sets (or add
// the lines it needs), and the value must read back as written.
//
// An input that begins with "@" asks for its own write: "@section", "key"
// and "value" lines, then the file. Any other input is the file alone, and
// the write is one of the program's own settings.

#include "FuzzInput.h"

#include "base/Error.h"
#include "files/IniFile.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace kalmira;

namespace {

struct Request {
    std::string section;
    std::string key;
    std::string value;
};

constexpr std::array<std::array<std::string_view, 3>, 6> kOwnSettings = {{
    {"Voice", "person", "en"},
    {"voice", "voiceallowed", "0"},
    {"sounds", "sndvolume", "-12"},
    {"keyboard", "echo", "2"},
    {"environment", "language", "2000"},
    {"Voice", "SAPI5", "1"},
}};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view firstLine(std::string_view text)
{
    return text.substr(0, std::min(text.size(), text.find_first_of(std::string_view("\r\n\0", 3))));
}

// How a name is matched: its first line, without blanks around it, in ASCII
// lower case.
std::string matchForm(std::string_view name)
{
    std::string form(trimmed(firstLine(name)));
    for (char& c : form)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return form;
}

// A name that a written line can carry and a read find again: one that
// would make a header, a comment or a split line is not one a program writes.
bool writableName(std::string_view name)
{
    const std::string_view form = trimmed(firstLine(name));
    return !form.empty() && std::none_of(form.begin(), form.end(), [](char c) {
        return c == '[' || c == ']' || c == '=' || c == ';' || static_cast<unsigned char>(c) < 0x20;
    });
}

// What a read gives for a written value.
std::string readForm(std::string_view value)
{
    value = trimmed(firstLine(value));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, kProfileStringLimit));
}

// Section and key names the file itself uses, as a hand editor would ask
// for them, and a few of the program's own.
std::vector<std::pair<std::string, std::string>> probesOf(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> probes;
    for (const auto& own : kOwnSettings)
        probes.emplace_back(own[0], own[1]);
    std::string section;
    std::size_t pos = 0;
    while (pos < text.size() && probes.size() < kOwnSettings.size() + 8) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = trimmed(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.starts_with('[') && line.find(']') != std::string_view::npos) {
            section = std::string(line.substr(1, line.find(']') - 1));
        } else if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
            probes.emplace_back(section, std::string(line.substr(0, equals)));
        }
    }
    return probes;
}

std::string fileBytes(const std::filesystem::path& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, got);
        std::fclose(f);
    }
    return bytes;
}

// Whether `now` is `old` with one range replaced by `inserted`, the range
// taken out being one that `removedOk` accepts. Where the new bytes match
// their neighbours the range is ambiguous, so every placement is tried.
template <typename Accept>
bool oneSplice(std::string_view old, std::string_view now, std::string_view inserted, Accept removedOk)
{
    if (now.size() < inserted.size())
        return false;
    const std::size_t prefix = static_cast<std::size_t>(
        std::mismatch(old.begin(), old.end(), now.begin(), now.end()).first - old.begin());
    std::size_t suffix = 0;
    while (suffix < old.size() && suffix < now.size() &&
           old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    for (std::size_t at = 0; at <= prefix && at + inserted.size() <= now.size(); ++at) {
        const std::size_t tail = now.size() - at - inserted.size();
        if (tail > suffix || tail > old.size() - at || now.compare(at, inserted.size(), inserted) != 0)
            continue;
        if (removedOk(old.substr(at, old.size() - tail - at)))
            return true;
    }
    return false;
}

// Whether `now` is `old` with bytes put in at one place only, among them
// `line`.
bool anInsertion(std::string_view old, std::string_view now, std::string_view line)
{
    if (now.size() <= old.size())
        return false;
    const std::size_t grown = now.size() - old.size();
    const std::size_t prefix = static_cast<std::size_t>(
        std::mismatch(old.begin(), old.end(), now.begin(), now.end()).first - old.begin());
    std::size_t suffix = 0;
    while (suffix < old.size() && old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    for (std::size_t at = 0; at <= prefix; ++at)
        if (old.size() - at <= suffix && now.substr(at, grown).find(line) != std::string_view::npos)
            return true;
    return false;
}

void checkInteger(std::string_view text)
{
    const auto value = parseProfileInteger(text);
    if (value)
        fuzz::check(parseProfileInteger(std::to_string(*value)) == value,
                    "an integer does not read back in decimal");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input = fuzz::asText(data, size);
    Request request;
    if (input.starts_with('@')) {
        std::array<std::string*, 3> parts = {&request.section, &request.key, &request.value};
        input.remove_prefix(1);
        for (std::string* part : parts) {
            const std::size_t end = std::min(input.find('\n'), input.size());
            *part = std::string(input.substr(0, end));
            input.remove_prefix(std::min(end + 1, input.size()));
        }
    } else {
        const auto& own = kOwnSettings[size % kOwnSettings.size()];
        request = {std::string(own[0]), std::string(own[1]), std::string(own[2])};
    }
    if (!writableName(request.section) || !writableName(request.key)) {
        request.section = "Voice";
        request.key = "person";
    }
    checkInteger(request.value);

    const auto folder = fuzz::workFolder();
    const auto path = folder / "kalmira.ini";
    fuzz::writeFile(path, input);
    IniFile ini(path.string());

    // Reads of every kind see the same value. Each read opens the file anew,
    // so the integer forms are asked of the file's own first keys only.
    const auto probes = probesOf(input);
    std::vector<std::string> before;
    for (const auto& [section, key] : probes) {
        const std::string text = ini.readString(section, key, "\n");
        fuzz::check(text.size() <= kProfileStringLimit, "a read is longer than the limit");
        checkInteger(text);
        if (before.size() >= kOwnSettings.size() && before.size() < kOwnSettings.size() + 3) {
            const auto integer = parseProfileInteger(text == "\n" ? "" : text);
            fuzz::check(ini.readInteger(section, key, -7) == integer.value_or(-7),
                        "readInteger differs from the text");
            fuzz::check(ini.readBool(section, key, true) == (integer ? *integer != 0 : true),
                        "readBool differs from the text");
        }
        before.push_back(text);
    }

    const std::string old = fileBytes(path);
    const std::string oldValue = ini.readString(request.section, request.key, "\n");
    try {
        ini.writeString(request.section, request.key, request.value);
    } catch (const Error& e) {
        fuzz::fail(e.what());
    }

    const std::string now = fileBytes(path);
    fuzz::check(ini.readString(request.section, request.key, "\n") == readForm(request.value),
                "the written value does not read back");

    // Only the old value may have gone, replaced by the new one; or, for a
    // new key, only lines were added, one of them the key's. Every other
    // byte is kept in order.
    const std::string_view written = firstLine(request.value);
    if (oldValue != "\n") {
        // What a read gave is the old value without its quotes, or the
        // first part of a longer one.
        const auto wasOldValue = [&](std::string_view raw) {
            if (oldValue.size() >= kProfileStringLimit)
                return raw.find(oldValue) <= 1;
            const bool quoted = raw.size() == oldValue.size() + 2 &&
                                (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front();
            return raw == oldValue || (quoted && raw.substr(1, oldValue.size()) == oldValue);
        };
        fuzz::check(oneSplice(old, now, written, wasOldValue), "a write changed more than the value it set");
    } else {
        const std::string line = std::string(trimmed(firstLine(request.key))) + "=" + std::string(written);
        fuzz::check(anInsertion(old, now, line), "a new key did more than add its lines");
    }

    // Every other setting reads as before.
    const std::string writtenSection = matchForm(request.section);
    const std::string writtenKey = matchForm(request.key);
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (matchForm(probes[i].first) == writtenSection && matchForm(probes[i].second) == writtenKey)
            continue;
        fuzz::check(ini.readString(probes[i].first, probes[i].second, "\n") == before[i],
                    "a write changed another setting");
    }

    // The write replaces the file whole and leaves nothing beside it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++entries;
    fuzz::check(entries == 1, "the write left a file behind");
    return 0;
}
