#pragma once

#include <string_view>

// The sound bank's named waves as the sound commands drive them; the audio
// layer implements them, the tests fake them.
namespace kalmira {

// One named wave of the sound bank, as the sound commands drive it.
class SoundWave {
public:
    virtual ~SoundWave() = default;
    virtual void setLooped(bool looped) = 0;
    virtual void setFrequency(int rateHz) = 0;           // samples per second
    virtual void setVolume(int attenuationCentiBel) = 0; // -10000 silent .. 0 full
    virtual void play(bool wait) = 0; // wait: return once it has ended, handling no messages
    virtual void stop() = 0;
};

// The sound bank: waves by name, letter case ignored, the last of a name wins.
class SoundWaves {
public:
    virtual ~SoundWaves() = default;
    // Raises Error("Wave '<name>' not found").
    virtual SoundWave& find(std::string_view name) = 0;
};

} // namespace kalmira
