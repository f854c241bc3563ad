#include "files/SoundBankWriter.h"

#include <limits>
#include <stdexcept>

namespace kalmira {
namespace {

void putU16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    putU16(out, static_cast<std::uint16_t>(value));
    putU16(out, static_cast<std::uint16_t>(value >> 16));
}

void putText(std::vector<std::uint8_t>& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

std::uint32_t length32(std::size_t size)
{
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("longer than a 4-byte length holds");
    return static_cast<std::uint32_t>(size);
}

} // namespace

void ObjectStreamWriter::byte(std::uint8_t value)
{
    bytes_.push_back(value);
}

void ObjectStreamWriter::raw(std::span<const std::uint8_t> bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void ObjectStreamWriter::raw(std::string_view bytes)
{
    putText(bytes_, bytes);
}

void ObjectStreamWriter::u16(std::uint16_t value)
{
    putU16(bytes_, value);
}

void ObjectStreamWriter::u32(std::uint32_t value)
{
    putU32(bytes_, value);
}

void ObjectStreamWriter::signature()
{
    raw("TPF0");
}

void ObjectStreamWriter::shortString(std::string_view text)
{
    if (text.size() > 255)
        throw std::length_error("longer than a length byte holds");
    byte(static_cast<std::uint8_t>(text.size()));
    raw(text);
}

void ObjectStreamWriter::endOfList()
{
    byte(0);
}

void ObjectStreamWriter::startOfList()
{
    byte(1);
}

void ObjectStreamWriter::int8Value(std::int8_t value)
{
    byte(2);
    byte(static_cast<std::uint8_t>(value));
}

void ObjectStreamWriter::int16Value(std::int16_t value)
{
    byte(3);
    u16(static_cast<std::uint16_t>(value));
}

void ObjectStreamWriter::int32Value(std::int32_t value)
{
    byte(4);
    u32(static_cast<std::uint32_t>(value));
}

void ObjectStreamWriter::integerValue(std::int32_t value)
{
    if (value >= -128 && value <= 127)
        int8Value(static_cast<std::int8_t>(value));
    else if (value >= -32768 && value <= 32767)
        int16Value(static_cast<std::int16_t>(value));
    else
        int32Value(value);
}

void ObjectStreamWriter::shortStringValue(std::string_view text)
{
    byte(6);
    shortString(text);
}

void ObjectStreamWriter::longStringValue(std::string_view text)
{
    byte(12);
    u32(length32(text.size()));
    raw(text);
}

void ObjectStreamWriter::utf16StringValue(std::u16string_view text)
{
    byte(18);
    u32(length32(text.size()));
    for (char16_t unit : text)
        u16(static_cast<std::uint16_t>(unit));
}

void ObjectStreamWriter::utf8StringValue(std::string_view utf8)
{
    byte(20);
    u32(length32(utf8.size()));
    raw(utf8);
}

void ObjectStreamWriter::stringValue(std::string_view text)
{
    if (text.size() <= 255)
        shortStringValue(text);
    else
        longStringValue(text);
}

void ObjectStreamWriter::booleanValue(bool value)
{
    byte(value ? 9 : 8);
}

void ObjectStreamWriter::byteBlockValue(std::span<const std::uint8_t> bytes)
{
    byte(10);
    u32(length32(bytes.size()));
    raw(bytes);
}

void ObjectStreamWriter::collectionValue()
{
    byte(14);
}

std::vector<std::uint8_t> withResourceHeader(std::span<const std::uint8_t> objectStream,
                                             std::string_view resourceName)
{
    std::vector<std::uint8_t> out;
    out.push_back(0xFF);
    putU16(out, 10);
    putText(out, resourceName);
    out.push_back(0);
    putU16(out, 0x1030); // moveable, pure, discardable: what data resources carry
    putU32(out, length32(objectStream.size()));
    out.insert(out.end(), objectStream.begin(), objectStream.end());
    return out;
}

WaveImageWriter::WaveImageWriter()
{
    putText(bytes_, "RIFF");
    putU32(bytes_, 0);
    putText(bytes_, "WAVE");
}

void WaveImageWriter::chunk(std::string_view id, std::span<const std::uint8_t> body)
{
    if (id.size() != 4)
        throw std::invalid_argument("a chunk identifier has four characters");
    putText(bytes_, id);
    putU32(bytes_, length32(body.size()));
    raw(body);
}

void WaveImageWriter::raw(std::span<const std::uint8_t> bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> WaveImageWriter::image() const
{
    std::vector<std::uint8_t> out = bytes_;
    const std::uint32_t size = length32(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return out;
}

std::vector<std::uint8_t> pcmFormatBlock(int channels, std::uint32_t rateHz, int bitsPerSample)
{
    const auto blockAlign = static_cast<std::uint16_t>(channels * bitsPerSample / 8);
    std::vector<std::uint8_t> out;
    putU16(out, 1); // PCM
    putU16(out, static_cast<std::uint16_t>(channels));
    putU32(out, rateHz);
    putU32(out, rateHz * blockAlign);
    putU16(out, blockAlign);
    putU16(out, static_cast<std::uint16_t>(bitsPerSample));
    return out;
}

std::vector<std::uint8_t> waveImage(std::span<const std::uint8_t> format,
                                    std::span<const std::uint8_t> samples, bool withData)
{
    WaveImageWriter wave;
    wave.chunk("fmt ", format);
    if (withData)
        wave.chunk("data", samples);
    return wave.image();
}

std::vector<std::uint8_t> soundBankBytes(std::span<const WaveItemData> items)
{
    ObjectStreamWriter out;
    out.signature();
    out.shortString(kSoundBankClassName);
    out.shortString(""); // object name
    out.shortString("List");
    out.collectionValue();
    for (const WaveItemData& item : items) {
        out.startOfList();
        out.shortString("Name");
        out.stringValue(item.name);
        out.shortString("Looped");
        out.booleanValue(item.looped);
        out.shortString("MaxPlayingCount");
        out.integerValue(item.maxPlayingCount);
        if (!item.format.empty() || item.hasData) {
            out.shortString("Wave.WAVE");
            out.byteBlockValue(waveImage(item.format, item.samples, item.hasData));
        }
        out.endOfList();
    }
    out.endOfList(); // items
    out.endOfList(); // properties
    out.endOfList(); // child objects
    std::string resourceName(kSoundBankClassName);
    for (char& c : resourceName)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return withResourceHeader(out.bytes(), resourceName);
}

} // namespace kalmira
