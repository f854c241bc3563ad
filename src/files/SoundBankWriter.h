#pragma once

#include "files/WaveData.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Writes sound banks in the layout that readSoundBank reads: the generator of
// the shipped bank uses the whole-bank routine, tests use the primitives to
// build banks of every form, well made or not.
namespace kalmira {

// The class name the bank's object carries.
inline constexpr std::string_view kSoundBankClassName = "TWaveCollectionComponent";

// The primitives of the object stream, appended in call order. Integers are
// little-endian; texts are written as given (Windows-1250 unless the value's
// type says otherwise).
class ObjectStreamWriter {
public:
    void byte(std::uint8_t value);
    void raw(std::span<const std::uint8_t> bytes);
    void raw(std::string_view bytes);
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);

    void signature(); // "TPF0"

    // A length byte and the characters: class, object and property names.
    // Longer than 255 bytes throws std::length_error.
    void shortString(std::string_view text);

    // A zero byte: the end of a property list, a collection, an item or the
    // child objects.
    void endOfList();
    void startOfList(); // type 1: opens a collection item

    // Typed values.
    void int8Value(std::int8_t value);
    void int16Value(std::int16_t value);
    void int32Value(std::int32_t value);
    void integerValue(std::int32_t value);           // the shortest of the three forms
    void shortStringValue(std::string_view text);    // type 6
    void longStringValue(std::string_view text);     // type 12
    void utf16StringValue(std::u16string_view text); // type 18
    void utf8StringValue(std::string_view utf8);     // type 20
    void stringValue(std::string_view text);         // type 6, or 12 when longer than 255
    void booleanValue(bool value);
    void byteBlockValue(std::span<const std::uint8_t> bytes); // type 10
    void collectionValue();                                   // type 14; items and a closing endOfList follow

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// The 16-bit resource entry header (type 10, the name, flags, data size)
// in front of an object stream.
std::vector<std::uint8_t> withResourceHeader(std::span<const std::uint8_t> objectStream,
                                             std::string_view resourceName);

// A RIFF WAVE image built chunk by chunk. Chunks follow each other without
// pad bytes, as the bank's reader walks them.
class WaveImageWriter {
public:
    WaveImageWriter(); // "RIFF", the size, "WAVE"

    void chunk(std::string_view id, std::span<const std::uint8_t> body);
    void raw(std::span<const std::uint8_t> bytes);

    // The image, with the RIFF size set to what follows it.
    std::vector<std::uint8_t> image() const;

private:
    std::vector<std::uint8_t> bytes_;
};

// A 16-byte PCM format block.
std::vector<std::uint8_t> pcmFormatBlock(int channels, std::uint32_t rateHz, int bitsPerSample);

// An image with a "fmt " chunk and, when the item has them, its samples.
std::vector<std::uint8_t> waveImage(std::span<const std::uint8_t> format,
                                    std::span<const std::uint8_t> samples, bool withData = true);

// A whole bank file: the resource header, the object of class
// kSoundBankClassName with an empty object name and the property "List"
// holding every item with its name, Looped, MaxPlayingCount and, when the item
// has a format or samples, its wave image.
std::vector<std::uint8_t> soundBankBytes(std::span<const WaveItemData> items);

} // namespace kalmira
