#include "shell/Settings.h"

#include "files/IniFile.h"
#include "keyboard/KeyboardState.h"
#include "runtime/Sound.h"
#include "speech/Speech.h"
#include "texts/ResourceLocalizer.h"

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

void saveSettings()
{
    IniFile ini = file();
    ini.writeBool("voice", "voiceallowed", voiceAllowed);
    ini.writeBool("sounds", "kalmirasounds", deviceSounds);
    ini.writeInteger("sounds", "sndvolume", soundVolume);
    ini.writeBool("keyboard", "braillekeys", brailleKeys);
    ini.writeInteger("keyboard", "echo", echoMode);
    ini.writeBool("keyboard", "autochanging", autoChange);
}

void loadSettings(SettingsMarks& marks, bool speechEngineAvailable)
{
    IniFile ini = file();
    if (!ini.exists()) {
        saveSettings();
        voiceAllowed = speechEngineAvailable;
        ini.writeBool("voice", "voiceallowed", voiceAllowed);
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
