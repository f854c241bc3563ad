#include "shell/Settings.h"

#include "files/IniFile.h"
#include "keyboard/KeyboardState.h"
#include "runtime/Sound.h"
#include "speech/Speech.h"
#include "texts/ResourceLocalizer.h"

#include <string>
#include <vector>

namespace kalmira {
namespace {

IniFile file()
{
    return settingsFile();
}

} // namespace

void readLanguage()
{
    languageBase = file().readInteger("environment", "language", 1000);
}

void writeLanguage()
{
    file().writeInteger("environment", "language", languageBase);
}

namespace {

// The general keys in their fixed order, with the voice switch given.
std::vector<IniEntry> generalEntries(bool voice)
{
    const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    return {{"voice", "voiceallowed", flag(voice)},
            {"sounds", "kalmirasounds", flag(deviceSounds)},
            {"sounds", "sndvolume", std::to_string(soundVolume)},
            {"keyboard", "braillekeys", flag(brailleKeys)},
            {"keyboard", "echo", std::to_string(echoMode)},
            {"keyboard", "autochanging", flag(autoChange)}};
}

} // namespace

void saveSettings()
{
    file().writeStrings(generalEntries(voiceAllowed));
}

void loadSettings(SettingsMarks& marks, bool speechEngineAvailable)
{
    IniFile ini = file();
    if (!ini.exists()) {
        // The first-run file, written once and whole: the start-up values,
        // with voice allowed exactly when an engine is there. The switch
        // takes that value only once the file holds it.
        ini.writeStrings(generalEntries(speechEngineAvailable));
        voiceAllowed = speechEngineAvailable;
        return;
    }
    voiceAllowed = ini.readBool("voice", "voiceallowed", true);
    deviceSounds = ini.readBool("sounds", "kalmirasounds", true);
    soundVolume = ini.readInteger("sounds", "sndvolume", 0);
    brailleKeys = ini.readBool("keyboard", "braillekeys", false);
    marks.setSapi5Checked(ini.readBool("Voice", "sapi5", false));
    marks.setBrailleChecked(brailleKeys);
    echoMode = ini.readInteger("keyboard", "echo", 1);
    autoChange = ini.readBool("keyboard", "autochanging", false);
    marks.updatestatusbar();
    saveSettings();
}

void writeSapi5(bool checked)
{
    file().writeBool("Voice", "SAPI5", checked);
}

bool readBrailleDisplay()
{
    return file().readBool("braille", "display", true);
}

void writeBrailleDisplay(bool on)
{
    file().writeBool("braille", "display", on);
}

} // namespace kalmira
