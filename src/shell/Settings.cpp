#include "shell/Settings.h"

#include "dialogs/ResourceLocalizer.h"
#include "keyboard/KeyboardState.h"
#include "runtime/Sound.h"
#include "shell/IniFile.h"
#include "speech/Speech.h"

namespace kalmira {
namespace {

std::string currentPath = "kalmira.ini";

IniFile file() { return IniFile(currentPath); }

} // namespace

std::string settingsPathFor(const std::string& programPath)
{
    const std::size_t slash = programPath.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = programPath.find_last_of('.');
    if (dot != std::string::npos && dot > nameStart)
        return programPath.substr(0, dot) + ".ini";
    return programPath + ".ini";
}

const std::string& settingsPath() { return currentPath; }

void setSettingsPath(std::string path) { currentPath = std::move(path); }

void readLanguage() { languageBase = file().readInteger("environment", "language", 1000); }

void writeLanguage() { file().writeInteger("environment", "language", languageBase); }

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

void writeSapi5(bool checked) { file().writeBool("Voice", "SAPI5", checked); }

std::string readVoicePerson() { return file().readString("Voice", "person", ""); }

VoiceSettings readVoiceSettings()
{
    IniFile ini = file();
    VoiceSettings voice;
    voice.person = ini.readString("Voice", "person", "");
    voice.pitch = ini.readInteger("Voice", "pitch", 0);
    voice.speed = ini.readInteger("Voice", "speed", 0);
    voice.volume = ini.readInteger("Voice", "volume", 255);
    return voice;
}

void writeVoiceSettings(const VoiceSettings& voice)
{
    IniFile ini = file();
    ini.writeString("Voice", "person", voice.person);
    ini.writeInteger("Voice", "pitch", voice.pitch);
    ini.writeInteger("Voice", "speed", voice.speed);
    ini.writeInteger("Voice", "volume", voice.volume);
}

bool readVoiceAllowed() { return file().readBool("voice", "voiceallowed", true); }

} // namespace kalmira
