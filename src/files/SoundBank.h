#pragma once

#include "files/WaveData.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The sound bank sounds.dat: a resource-headed object stream whose "List"
// property is a collection of named waves, each wave a RIFF WAVE image.
namespace kalmira {

// Reads a whole sound bank into items. items is emptied first and gets each
// item as soon as the item's closing byte has been read, so when the bank
// turns out to be malformed the items before the fault stay in it and the
// Error propagates; the item in which the fault lies is not added.
//
// Errors: "Invalid stream format" for every fault of the stream itself (wrong
// header or signature, a value of a type the property cannot take or that
// the stream format does not know, a length past the end of the bytes, an
// object name that is no identifier); "Wave is invalid" for a wave image
// without "RIFF" and "WAVE" or with a chunk past its end; "Property %s does
// not exist" for a property name that neither the object nor an item has.
// Property names match without regard to ASCII letter case.
void readSoundBank(std::span<const std::uint8_t> bytes, std::vector<WaveItemData>& items);
std::vector<WaveItemData> readSoundBank(std::span<const std::uint8_t> bytes);

// A sound bank is never larger than this: a bigger file is refused unread.
inline constexpr std::size_t kMaxSoundBankBytes = std::size_t{64} << 20;

// The same for a file. A file that cannot be opened or read, that is no plain
// file (a folder, a FIFO, a device) or that is larger than kMaxSoundBankBytes
// raises an Error naming its absolute path, and items stay as they were; a
// malformed bank raises the message above followed by " in <absolute path>".
void readSoundBankFile(const std::string& path, std::vector<WaveItemData>& items);
std::vector<WaveItemData> readSoundBankFile(const std::string& path);

// Whether two wave names are the same without regard to letter case: ASCII
// and the letters of Windows-1250.
bool sameWaveName(std::string_view a, std::string_view b);

// The item of that name read last, or nullptr.
const WaveItemData* findWave(std::span<const WaveItemData> items, std::string_view name);

// The item of that name read last; raises "Wave '%s' not found" when none.
const WaveItemData& requireWave(std::span<const WaveItemData> items, std::string_view name);

// Raises "Wave '%s' not found" with the name (Windows-1250) in place of %s.
[[noreturn]] void throwWaveNotFound(std::string_view name);

// What the mixer needs of a wave's format block.
struct PcmFormat {
    int channels = 0;         // 1 or 2
    std::uint32_t rateHz = 0; // the wave's own rate
    int bitsPerSample = 0;    // 8 (unsigned) or 16 (signed)
    int bytesPerFrame = 0;    // channels * bitsPerSample / 8
};

// The format when the block describes something the sound output plays:
// PCM (format tag 1, or the extensible form with the PCM sub-format), 8 or 16 bits, 1 or 2 channels, a block
// alignment that matches them and a rate of 100 to 200000 samples per second.
std::optional<PcmFormat> playablePcmFormat(std::span<const std::uint8_t> format);

// The same, raising "Sound Buffer cannot be made" for a format the sound
// output refuses. An item whose format is empty has no sound and needs no
// buffer; callers do not pass it here.
PcmFormat requirePlayablePcmFormat(std::span<const std::uint8_t> format);

} // namespace kalmira
