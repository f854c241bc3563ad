#include "files/IniFile.h"

#include "base/Error.h"
#include "files/SafeFile.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalmira {
namespace {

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

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

// What the profile API, which takes C strings of one line, would have seen.
std::string_view firstLine(std::string_view text)
{
    const std::size_t stop = text.find_first_of(std::string_view("\r\n\0", 3));
    return stop == std::string_view::npos ? text : text.substr(0, stop);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Where a key is, or where it would go, in the text of a file.
struct Place {
    bool sectionFound = false;
    // After the section's header or its last entry line, line end included.
    std::size_t insertAt = 0;
    // False when that line is the file's last and has no line end.
    bool insertAfterLineEnd = true;
    bool keyFound = false;
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
};

Place locate(std::string_view text, std::string_view section, std::string_view key)
{
    Place place;
    bool inSection = false;
    std::size_t pos = 0;
    // Notepad puts a byte-order mark in front of files saved as UTF-8.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        pos = 3;

    while (pos < text.size()) {
        const std::size_t lineEnd = std::min(text.find('\n', pos), text.size());
        const std::size_t next = lineEnd < text.size() ? lineEnd + 1 : lineEnd;
        std::size_t start = pos;
        pos = next;
        while (start < lineEnd && isBlank(text[start]))
            ++start;
        if (start == lineEnd)
            continue;

        if (text[start] == '[') {
            const std::size_t close = text.find(']', start + 1);
            if (close < lineEnd) {
                // Only the first section of a name counts.
                if (inSection)
                    break;
                if (sameName(trimmed(text.substr(start + 1, close - start - 1)), section)) {
                    inSection = true;
                    place.sectionFound = true;
                    place.insertAt = next;
                    place.insertAfterLineEnd = next > lineEnd;
                }
                continue;
            }
        }
        if (!inSection || text[start] == ';')
            continue;
        const std::size_t equals = text.find('=', start);
        if (equals >= lineEnd)
            continue;

        place.insertAt = next;
        place.insertAfterLineEnd = next > lineEnd;
        if (sameName(trimmed(text.substr(start, equals - start)), key)) {
            std::size_t valueBegin = equals + 1;
            std::size_t valueEnd = lineEnd;
            while (valueBegin < valueEnd && isBlank(text[valueBegin]))
                ++valueBegin;
            while (valueEnd > valueBegin && isBlank(text[valueEnd - 1]))
                --valueEnd;
            place.keyFound = true;
            place.valueBegin = valueBegin;
            place.valueEnd = valueEnd;
            return place;
        }
    }
    return place;
}

// The line end that new lines get: the file's own, CR LF for a new file.
std::string_view lineEndOf(std::string_view text)
{
    const std::size_t lf = text.find('\n');
    if (lf != std::string_view::npos && (lf == 0 || text[lf - 1] != '\r'))
        return "\n";
    return "\r\n";
}

// The head of a file that reads look at, and the bytes read past it.
struct Head {
    std::string visible;
    std::string spill;
};

// Reads no more than the limit (and one byte to tell whether there is more),
// so that a huge or endless file costs neither memory nor time. When there is
// more, the visible part ends at the last line end within the limit.
bool readHead(int fd, Head& head)
{
    std::string data;
    constexpr std::size_t kChunk = 64 * 1024;
    const std::size_t want = kProfileReadLimit + 1;
    while (data.size() < want) {
        const std::size_t old = data.size();
        const std::size_t ask = std::min(kChunk, want - old);
        data.resize(old + ask);
        const ssize_t got = ::read(fd, data.data() + old, ask);
        if (got < 0) {
            data.resize(old);
            if (errno == EINTR)
                continue;
            return false;
        }
        data.resize(old + static_cast<std::size_t>(got));
        if (got == 0)
            break;
    }
    if (data.size() > kProfileReadLimit) {
        const std::size_t lf = data.rfind('\n', kProfileReadLimit - 1);
        const std::size_t cut = lf == std::string::npos ? 0 : lf + 1;
        head.spill = data.substr(cut);
        data.resize(cut);
    }
    head.visible = std::move(data);
    return true;
}

// The file as reads see it; nothing when it is missing, unreadable or not a
// plain file (a FIFO must not hang the program).
std::string readVisible(const std::string& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return {};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    Head head;
    if (!readHead(fd.get(), head))
        return {};
    return std::move(head.visible);
}

// The rest of a file that was read only up to its head.
bool copyRest(int from, int to)
{
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        if (!writeAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return false;
    }
}

// The text with one key set: its value replaced, or a line added to its
// section, or the section added at the end.
std::string withValue(const std::string& text, std::string_view section, std::string_view key,
                      std::string_view value)
{
    const std::string_view eol = lineEndOf(text);
    const Place place = locate(text, section, key);
    std::string updated;
    updated.reserve(text.size() + section.size() + key.size() + value.size() + 16);
    if (place.keyFound) {
        updated.append(text, 0, place.valueBegin);
        updated.append(value);
        updated.append(text, place.valueEnd);
    } else if (place.sectionFound) {
        updated.append(text, 0, place.insertAt);
        if (!place.insertAfterLineEnd)
            updated.append(eol);
        updated.append(key).append("=").append(value).append(eol);
        updated.append(text, place.insertAt);
    } else {
        updated = text;
        if (!updated.empty() && updated.back() != '\n')
            updated.append(eol);
        updated.append("[").append(section).append("]").append(eol);
        updated.append(key).append("=").append(value).append(eol);
    }
    return updated;
}

} // namespace

std::optional<std::int32_t> parseProfileInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size())
        return std::nullopt;

    // Any value beyond 32 bits is refused, so 64 bits never overflow here.
    const std::uint64_t maxMagnitude =
        base == 16 ? 0xFFFFFFFFULL
                   : (negative ? 0x80000000ULL
                               : static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (magnitude > maxMagnitude)
            return std::nullopt;
    }

    // Two's complement in 32 bits: "$FFFFFFFF" is -1 and "-$1" is -1 too.
    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    if (negative)
        bits = 0U - bits;
    return static_cast<std::int32_t>(bits);
}

IniFile::IniFile(std::string path, RefusedWrite onRefusedWrite)
    : filePath_(std::move(path)), onRefusedWrite_(std::move(onRefusedWrite))
{
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const
{
    return parseProfileInteger(readString(section, key, {})).value_or(defaultValue);
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const
{
    const std::string text = readVisible(filePath_);
    const Place place = locate(text, trimmed(firstLine(section)), trimmed(firstLine(key)));
    std::string_view value;
    if (place.keyFound) {
        value = std::string_view(text).substr(place.valueBegin, place.valueEnd - place.valueBegin);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
    } else {
        value = defaultValue;
        while (!value.empty() && value.back() == ' ')
            value.remove_suffix(1);
    }
    return std::string(value.substr(0, kProfileStringLimit));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int32_t value)
{
    writeString(section, key, std::to_string(value));
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    const IniEntry entry{section, key, std::string(value)};
    writeStrings(std::span<const IniEntry>(&entry, 1));
}

void IniFile::writeStrings(std::span<const IniEntry> entries)
{
    if (!onRefusedWrite_) {
        replaceEntries(entries);
        return;
    }
    try {
        replaceEntries(entries);
    } catch (const Error& refused) {
        onRefusedWrite_(refused.what());
    }
}

void IniFile::replaceEntries(std::span<const IniEntry> entries)
{
    const auto refuse = [this]() { throw Error("Unable to write to " + absolutePath(filePath_)); };

    const std::string target = resolvedTarget(filePath_);
    Fd old(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    Head head;
    if (old.valid()) {
        if (::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode))
            refuse();
        // Read-only as the owner sees it, even where the superuser could write.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
            ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            refuse();
        if (!readHead(old.get(), head))
            refuse();
    } else if (errno != ENOENT) {
        // Content that cannot be read must not be replaced by a file without it.
        refuse();
    }

    std::string updated = std::move(head.visible);
    for (const IniEntry& entry : entries)
        updated = withValue(updated, trimmed(firstLine(entry.section)), trimmed(firstLine(entry.key)),
                            firstLine(entry.value));

    TempFile temp(target);
    if (!temp.valid() || !writeAll(temp.fd(), updated) || !writeAll(temp.fd(), head.spill))
        refuse();
    if (old.valid()) {
        if (!copyRest(old.get(), temp.fd()))
            refuse();
        // The superuser keeps a user's file the user's; anyone else cannot
        // change the owner and keeps their own.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
            const int ignored = ::fchown(temp.fd(), st.st_uid, st.st_gid);
            static_cast<void>(ignored);
        }
        if (::fchmod(temp.fd(), st.st_mode & 07777) != 0)
            refuse();
    }
    if (::fsync(temp.fd()) != 0 || !temp.close() || !temp.renameTo(target))
        refuse();
    syncFolderOf(target);
}

bool IniFile::exists() const
{
    std::error_code ec;
    const auto status = std::filesystem::status(filePath_, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

} // namespace kalmira
