#pragma once

#include <cstdint>
#include <string>

// The user's settings in the settings file next to the program. Every
// operation opens the file, reads or writes its keys and closes it; a write
// the system refuses raises Error("Unable to write to <path>").
namespace kalmira {

// The settings file of a program file: its path with the extension replaced by
// ".ini" (added when the name has none). Dots in folder names do not count.
std::string settingsPathFor(const std::string& programPath);

// The settings file in use; start-up sets it from the program's own path.
const std::string& settingsPath();
void setSettingsPath(std::string path);

// The main window's check marks, which the general settings read and write.
class SettingsMarks {
public:
    virtual ~SettingsMarks() = default;
    virtual bool sapi5Checked() const = 0;
    virtual void setSapi5Checked(bool checked) = 0;
    virtual void setBrailleChecked(bool checked) = 0;
    virtual void updatestatusbar() = 0;
};

// languageBase := "environment"/"language", default 1000.
void readLanguage();
void writeLanguage();

// Reads the general settings into their variables and the check marks, then
// writes them all back. On a first run (no file) writes the start-up values
// instead, with voice allowed exactly when a speech engine is available.
void loadSettings(SettingsMarks& marks, bool speechEngineAvailable);

// Writes the general keys, in their fixed order.
void saveSettings();

// Writes the system voice switch ("Voice"/"SAPI5").
void writeSapi5(bool checked);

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
