#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kalmira {

// One named wave of the sound bank as read from sounds.dat, before the sound
// device gives it a buffer.
struct WaveItemData {
    std::string name; // Windows-1250; looked up without regard to letter case
    bool looped = false;
    std::int32_t maxPlayingCount = 0;  // 0: no limit
    std::vector<std::uint8_t> format;  // the "fmt " chunk, whole (format tag, channels, rate, ...)
    std::vector<std::uint8_t> samples; // the "data" chunk; empty when the wave has none
    bool hasData = false;              // a "data" chunk was present
};

} // namespace kalmira
