#include "speech/VoiceSettings.h"

#include "files/SettingsFile.h"

namespace kalmira {
namespace {

IniFile file()
{
    return settingsFile();
}

} // namespace

std::string readVoicePerson()
{
    return file().readString("Voice", "person", "");
}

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

bool readVoiceAllowed()
{
    return file().readBool("voice", "voiceallowed", true);
}

} // namespace kalmira
