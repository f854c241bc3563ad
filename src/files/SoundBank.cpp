#include "files/SoundBank.h"

#include "base/Cp1250.h"
#include "base/Error.h"
#include "files/DataFile.h"
#include "files/SafeFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace kalmira {
namespace {

constexpr const char* kInvalidStream = "Invalid stream format";
constexpr const char* kInvalidWave = "Wave is invalid";

// Type bytes of the object stream.
enum ValueType : std::uint8_t {
    kEndOfList = 0,
    kStartOfList = 1,
    kInt8 = 2,
    kInt16 = 3,
    kInt32 = 4,
    kShortString = 6,
    kFalse = 8,
    kTrue = 9,
    kByteBlock = 10,
    kLongString = 12,
    kCollection = 14,
    kUtf16String = 18,
    kUtf8String = 20,
};

// Reads little-endian fields from a byte range, refusing to step past its
// end. Every fault raises the one message of the layer it reads.
class Cursor {
public:
    Cursor(std::span<const std::uint8_t> bytes, const char* faultMessage)
        : bytes_(bytes), fault_(faultMessage)
    {
    }

    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool atEnd() const { return pos_ == bytes_.size(); }

    [[noreturn]] void fail() const { throw Error(fault_); }

    std::uint8_t u8()
    {
        need(1);
        return bytes_[pos_++];
    }

    std::uint16_t u16()
    {
        auto b = take(2);
        return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }

    std::uint32_t u32()
    {
        auto b = take(4);
        return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
               (std::uint32_t(b[3]) << 24);
    }

    std::span<const std::uint8_t> take(std::uint64_t count)
    {
        need(count);
        auto part = bytes_.subspan(pos_, static_cast<std::size_t>(count));
        pos_ += static_cast<std::size_t>(count);
        return part;
    }

    void skip(std::uint64_t count) { take(count); }

private:
    void need(std::uint64_t count) const
    {
        if (count > remaining())
            fail();
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    const char* fault_;
};

std::string toText(std::span<const std::uint8_t> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

bool sameAsciiText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Object names are identifiers of the platform: ASCII letters, digits and
// underscores, not beginning with a digit.
bool isIdentifier(std::string_view text)
{
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.empty() || !letter(text.front()))
        return false;
    return std::all_of(text.begin(), text.end(), [&](char c) { return letter(c) || digit(c); });
}

// The name comes from the file: a zero or other control byte in it would cut
// or garble the message in the error box, so it shows as '?'.
[[noreturn]] void throwNoProperty(std::string_view name)
{
    std::string shown(name);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    throw Error("Property " + cp1250ToUtf8(shown) + " does not exist");
}

class BankReader {
public:
    BankReader(std::span<const std::uint8_t> bytes, std::vector<WaveItemData>& items)
        : in_(bytes, kInvalidStream), items_(items)
    {
    }

    void read()
    {
        readResourceHeader();
        auto signature = in_.take(4);
        if (toText(signature) != "TPF0")
            in_.fail();
        readObject();
    }

private:
    void readResourceHeader()
    {
        if (in_.u8() != 0xFF || in_.u16() != 10)
            in_.fail();
        while (in_.u8() != 0) {
        }
        in_.skip(2 + 4); // memory flags, data size
    }

    void readObject()
    {
        // The child position that a flags byte may announce means nothing to
        // a bank; it is read only to stay in step.
        if (peek() >= 0xF0) {
            const std::uint8_t flags = in_.u8();
            if (flags & 2)
                readInteger();
        }
        readShortString(); // class name
        const std::string objectName = readShortString();
        if (!objectName.empty() && !isIdentifier(objectName))
            in_.fail();

        for (std::string name = readShortString(); !name.empty(); name = readShortString()) {
            if (sameAsciiText(name, "List")) {
                if (in_.u8() != kCollection)
                    in_.fail();
                readCollection();
            } else if (sameAsciiText(name, "Name")) {
                readString();
            } else if (sameAsciiText(name, "Tag")) {
                readInteger();
            } else {
                throwNoProperty(name);
            }
        }

        if (in_.u8() != kEndOfList) // child objects: a bank has none
            in_.fail();
    }

    // A second "List" replaces the first, as assigning the collection again would.
    void readCollection()
    {
        items_.clear();
        for (;;) {
            std::uint8_t type = in_.u8();
            if (type == kEndOfList)
                return;
            if (type == kInt8 || type == kInt16 || type == kInt32) {
                readIntegerBody(type); // order number
                type = in_.u8();
            }
            if (type != kStartOfList)
                in_.fail();

            WaveItemData item;
            for (std::string name = readShortString(); !name.empty(); name = readShortString())
                readItemProperty(name, item);
            items_.push_back(std::move(item));
        }
    }

    void readItemProperty(const std::string& name, WaveItemData& item)
    {
        if (sameAsciiText(name, "Name")) {
            item.name = readString();
        } else if (sameAsciiText(name, "Looped")) {
            item.looped = readBoolean();
        } else if (sameAsciiText(name, "MaxPlayingCount")) {
            item.maxPlayingCount = std::max<std::int32_t>(readInteger(), 0);
        } else if (sameAsciiText(name, "Wave.WAVE")) {
            if (in_.u8() != kByteBlock)
                in_.fail();
            readWaveImage(in_.take(in_.u32()), item);
        } else {
            throwNoProperty(name);
        }
    }

    std::uint8_t peek()
    {
        Cursor probe = in_;
        return probe.u8();
    }

    std::string readShortString() { return toText(in_.take(in_.u8())); }

    std::int32_t readInteger() { return readIntegerBody(in_.u8()); }

    std::int32_t readIntegerBody(std::uint8_t type)
    {
        switch (type) {
        case kInt8: return static_cast<std::int8_t>(in_.u8());
        case kInt16: return static_cast<std::int16_t>(in_.u16());
        case kInt32: return static_cast<std::int32_t>(in_.u32());
        default: in_.fail();
        }
    }

    std::string readString()
    {
        switch (in_.u8()) {
        case kShortString: return readShortString();
        case kLongString: return toText(in_.take(in_.u32()));
        case kUtf8String: {
            auto bytes = in_.take(in_.u32());
            return utf8ToCp1250(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        case kUtf16String: {
            auto units = in_.take(std::uint64_t(in_.u32()) * 2);
            std::string text;
            text.reserve(units.size() / 2);
            for (std::size_t i = 0; i < units.size(); i += 2) {
                const int c = unicodeToCp1250(char32_t(units[i] | (units[i + 1] << 8)));
                text.push_back(c < 0 ? '?' : static_cast<char>(c));
            }
            return text;
        }
        default: in_.fail();
        }
    }

    // True only for the true type. Any other value reads false; its bytes are
    // skipped so that the next property is read where the layout puts it.
    // Lists and collections have no place in an item and fail the load.
    bool readBoolean()
    {
        const std::uint8_t type = in_.u8();
        switch (type) {
        case kTrue: return true;
        case kEndOfList:
        case kFalse: return false;
        case kInt8:
        case kInt16:
        case kInt32: readIntegerBody(type); return false;
        case kShortString: in_.skip(in_.u8()); return false;
        case kByteBlock:
        case kLongString:
        case kUtf8String: in_.skip(in_.u32()); return false;
        case kUtf16String: in_.skip(std::uint64_t(in_.u32()) * 2); return false;
        default: in_.fail();
        }
    }

    // An empty block is an item without sound. Otherwise "RIFF", a size that
    // nothing relies on, "WAVE", then chunks packed without pad bytes.
    static void readWaveImage(std::span<const std::uint8_t> image, WaveItemData& item)
    {
        item.format.clear();
        item.samples.clear();
        item.hasData = false;
        if (image.empty())
            return;

        Cursor wave(image, kInvalidWave);
        if (toText(wave.take(4)) != "RIFF")
            wave.fail();
        wave.skip(4);
        if (toText(wave.take(4)) != "WAVE")
            wave.fail();

        std::optional<std::span<const std::uint8_t>> format;
        std::optional<std::span<const std::uint8_t>> samples;
        while (!wave.atEnd()) {
            const std::string id = toText(wave.take(4));
            if (id == std::string(4, '\0'))
                break;
            auto body = wave.take(wave.u32());
            if (id == "fmt ")
                format = body;
            else if (id == "data")
                samples = body;
        }
        if (format)
            item.format.assign(format->begin(), format->end());
        if (samples) {
            item.samples.assign(samples->begin(), samples->end());
            item.hasData = true;
        }
    }

    Cursor in_;
    std::vector<WaveItemData>& items_;
};

// The bank's bytes; a file that is no plain file, or larger than a bank can
// be, is refused before a byte is read.
std::vector<std::uint8_t> readBankBytes(const std::string& path)
{
    FileBytes file = readPlainFile(path, kMaxSoundBankBytes);
    const std::string name = absolutePath(path);
    switch (file.fault) {
    case ReadFault::none: break;
    case ReadFault::missing: throw Error("Cannot open file \"" + name + "\". " + std::strerror(ENOENT));
    case ReadFault::notAFile: throw Error("Unable to read " + name + ": " + notAFileReason(file.kind));
    case ReadFault::tooLarge:
        throw Error("Unable to read " + name + ": it is too large for a sound bank (at most " +
                    std::to_string(kMaxSoundBankBytes >> 20) + " MB)");
    case ReadFault::failed: throw Error("Cannot read file \"" + name + "\". " + std::strerror(file.error));
    }
    return std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.end());
}

} // namespace

void readSoundBank(std::span<const std::uint8_t> bytes, std::vector<WaveItemData>& items)
{
    items.clear();
    BankReader(bytes, items).read();
}

std::vector<WaveItemData> readSoundBank(std::span<const std::uint8_t> bytes)
{
    std::vector<WaveItemData> items;
    readSoundBank(bytes, items);
    return items;
}

void readSoundBankFile(const std::string& path, std::vector<WaveItemData>& items)
{
    const std::vector<std::uint8_t> bytes = readBankBytes(path);
    try {
        readSoundBank(bytes, items);
    } catch (const Error& fault) {
        throw Error(std::string(fault.what()) + " in " + absolutePath(path));
    }
}

std::vector<WaveItemData> readSoundBankFile(const std::string& path)
{
    std::vector<WaveItemData> items;
    readSoundBankFile(path, items);
    return items;
}

bool sameWaveName(std::string_view a, std::string_view b)
{
    return sameTextIgnoringCase(a, b);
}

const WaveItemData* findWave(std::span<const WaveItemData> items, std::string_view name)
{
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (sameWaveName(it->name, name))
            return &*it;
    return nullptr;
}

const WaveItemData& requireWave(std::span<const WaveItemData> items, std::string_view name)
{
    if (const WaveItemData* item = findWave(items, name))
        return *item;
    throwWaveNotFound(name);
}

void throwWaveNotFound(std::string_view name)
{
    throw Error("Wave '" + cp1250ToUtf8(name) + "' not found");
}

std::optional<PcmFormat> playablePcmFormat(std::span<const std::uint8_t> format)
{
    // The fixed part of the format block; an extension may follow.
    if (format.size() < 16)
        return std::nullopt;
    auto u16 = [&](std::size_t at) { return std::uint32_t(format[at] | (format[at + 1] << 8)); };
    auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    const std::uint32_t tag = u16(0);
    if (tag == 0xFFFE) {
        // The extensible form, played when its sub-format is PCM: the GUID
        // 00000001-0000-0010-8000-00AA00389B71.
        constexpr std::uint8_t pcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (format.size() < 40 || u16(24) != 1 ||
            !std::equal(std::begin(pcmGuidTail), std::end(pcmGuidTail), format.begin() + 26))
            return std::nullopt;
    } else if (tag != 1) {
        return std::nullopt;
    }
    const std::uint32_t channels = u16(2);
    const std::uint32_t rate = u32(4);
    const std::uint32_t blockAlign = u16(12);
    const std::uint32_t bits = u16(14);
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16))
        return std::nullopt;
    if (blockAlign != channels * bits / 8 || rate < 100 || rate > 200000)
        return std::nullopt;
    return PcmFormat{static_cast<int>(channels), rate, static_cast<int>(bits), static_cast<int>(blockAlign)};
}

PcmFormat requirePlayablePcmFormat(std::span<const std::uint8_t> format)
{
    if (auto pcm = playablePcmFormat(format))
        return *pcm;
    throw Error("Sound Buffer cannot be made");
}

} // namespace kalmira
