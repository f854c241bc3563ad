#pragma once

#include <string>
#include <string_view>
#include <vector>

// The notetaker's sound statements over the sound bank's named waves.
namespace kalmira {

// One named wave of the sound bank, as the sound commands drive it.
class SoundWave {
public:
    virtual ~SoundWave() = default;
    virtual void setLooped(bool looped) = 0;
    virtual void setFrequency(int rateHz) = 0;             // samples per second
    virtual void setVolume(int attenuationCentiBel) = 0;   // -10000 silent .. 0 full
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

// The wave list in use; none until start-up has created it.
void setSoundWaves(SoundWaves* waves);

// Plays a chord, one looped wave "snd<voice><timbre>" per frequency at 64
// times the frequency, for the duration in milliseconds, handling window
// messages until the main window's timer or a key ends it. Duration 0 lasts
// until a key. A timbre above 9 or a negative duration repeats the last one.
void snd(const std::vector<double>& frequencies, double durationMs, double timbre);

// Plays the wave "click<n>" once and returns when it has ended; handles no
// window messages meanwhile.
void click(double n);

// The integer part of a BASIC value, saturated to the 64-bit range (NaN is 0).
long long integerPart(double value);

} // namespace kalmira
