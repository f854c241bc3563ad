#pragma once

#include "base/Host.h" // soundWait, which the host's sound timer ends

#include <cstdint>

// State of the sound commands, shared with the settings, the dialogs and the
// key handlers.
namespace kalmira {

extern bool deviceSounds;       // sounds on; off makes snd and click return at once
extern int soundVolume;         // attenuation in hundredths of a decibel, -10000..0
extern std::uint8_t lastTimbre; // used when snd is asked for a timbre above 9
extern int lastDuration;        // milliseconds, used when snd is asked for a negative duration

} // namespace kalmira
