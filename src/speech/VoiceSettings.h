#pragma once

#include <cstdint>
#include <string>

// The voice's keys in the settings file: the chosen voice and its sliders,
// and whether voice is allowed. A write the system refuses is told once, as
// every write of the settings file (settingsFile).
namespace kalmira {

// The saved voice: name as listed, and the three slider positions.
struct VoiceSettings {
    std::string person; // empty: none chosen
    std::int32_t pitch = 0;
    std::int32_t speed = 0;
    std::int32_t volume = 255;
};
std::string readVoicePerson();
VoiceSettings readVoiceSettings();
void writeVoiceSettings(const VoiceSettings& voice);

// "voice"/"voiceallowed", default true: read on its own by the voice dialog.
bool readVoiceAllowed();

} // namespace kalmira
