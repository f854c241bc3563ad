#pragma once

#include <cstdint>

// State of the sound commands, shared with the settings, the dialogs and the
// key handlers.
namespace kalmira {

extern bool deviceSounds;         // sounds on; off makes snd and click return at once
extern int soundVolume;           // attenuation in hundredths of a decibel, -10000..0
extern std::uint8_t lastTimbre;   // used when snd is asked for a timbre above 9
extern int lastDuration;          // milliseconds, used when snd is asked for a negative duration
extern bool soundWait;            // on while snd waits for its duration

} // namespace kalmira
