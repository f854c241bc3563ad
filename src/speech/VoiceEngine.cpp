#include "speech/VoiceEngine.h"

#include "base/Cp1250.h"
#include "speech/Speech.h"
#include "speech/VoiceSettings.h"
#include "texts/ResourceLocalizer.h"

#include <climits>

namespace kalmira {
namespace {

VoiceControls* controls = nullptr;
std::optional<TtsModeInfo> chosen;

int toInt(std::uint32_t value)
{
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The engine's range of an attribute, read by setting its extremes: the
// engine clamps them. Skipped when the engine cannot do the attribute.
template <typename T, typename Get, typename Set>
bool probe(Get get, Set set, T highProbe, T& now, T& lowest, T& highest)
{
    if (get(now) == TtsResult::NotImplemented)
        return false;
    if (set(now) == TtsResult::NotImplemented)
        return false;
    set(T{0});
    get(lowest);
    set(highProbe);
    get(highest);
    set(now);
    return true;
}

} // namespace

void setVoiceControls(VoiceControls* newControls)
{
    controls = newControls;
}

const std::optional<TtsModeInfo>& chosenMode()
{
    return chosen;
}

void fillVoiceList()
{
    TtsEnum* modes = ttsEnum();
    if (modes == nullptr || controls == nullptr)
        return;
    controls->clearVoices();
    modes->Reset();
    TtsModeInfo mode;
    while (modes->Next(mode))
        controls->addVoice(mode.modeName);
    if (controls->voiceCount() == 0)
        return;
    int choice = 0;
    for (int i = 0; i < controls->voiceCount(); ++i) {
        if (controls->voiceText(i) == "Jakub") {
            choice = i;
            break;
        }
    }
    controls->setSelectedVoice(choice);
    voicelistClick();
}

void voicelistClick()
{
    TtsEnum* modes = ttsEnum();
    if (modes == nullptr || controls == nullptr)
        return;
    const bool active = controls->dialogActive();
    if (active && ttsCentral() != nullptr)
        ttsCentral()->AudioReset();
    const int index = controls->selectedVoice();
    if (index < 0)
        return;
    modes->Reset();
    TtsModeInfo mode;
    bool found = false;
    for (int i = 0; i <= index; ++i)
        found = modes->Next(mode);
    if (!found)
        return;
    chosen = mode;
    if (active)
        speakWait(controls->voiceText(index));
}

void selectVoiceMode()
{
    if (controls == nullptr || ttsEnum() == nullptr || !chosen)
        return;
    selectEngineMode(chosen->modeId);
    TtsAttributes& attributes = ttsCentral()->attributes();

    std::uint32_t now = 0, lowest = 0, highest = 0;
    if (probe<std::uint32_t>([&](std::uint32_t& v) { return attributes.SpeedGet(v); },
                             [&](std::uint32_t v) { return attributes.SpeedSet(v); }, 0xFFFFFFFFu, now,
                             lowest, highest)) {
        controls->setBarMax(VoiceBar::Speed, toInt(highest));
        controls->setBarMin(VoiceBar::Speed, toInt(lowest));
        controls->setBarPosition(VoiceBar::Speed, toInt(now));
        controls->setBarFrequency(VoiceBar::Speed, toInt((highest - lowest) / 10));
    }
    std::uint16_t pitchNow = 0, pitchLowest = 0, pitchHighest = 0;
    if (probe<std::uint16_t>([&](std::uint16_t& v) { return attributes.PitchGet(v); },
                             [&](std::uint16_t v) { return attributes.PitchSet(v); }, std::uint16_t{0xFFFF},
                             pitchNow, pitchLowest, pitchHighest)) {
        controls->setBarMax(VoiceBar::Pitch, pitchHighest);
        controls->setBarMin(VoiceBar::Pitch, pitchLowest);
        controls->setBarPosition(VoiceBar::Pitch, pitchNow);
        controls->setBarFrequency(VoiceBar::Pitch, (pitchHighest - pitchLowest) / 10);
    }
    if (probe<std::uint32_t>([&](std::uint32_t& v) { return attributes.VolumeGet(v); },
                             [&](std::uint32_t v) { return attributes.VolumeSet(v); }, 0xFFFFFFFFu, now,
                             lowest, highest)) {
        // The left channel's high byte: the slider counts in steps of 256.
        const auto byteOf = [](std::uint32_t v) { return static_cast<int>((v & 0xFFFF) >> 8); };
        controls->setBarMax(VoiceBar::Volume, byteOf(highest));
        controls->setBarMin(VoiceBar::Volume, byteOf(lowest));
        controls->setBarPosition(VoiceBar::Volume, byteOf(now));
    }
    controls->enableBars();
}

void saveVoiceSettings()
{
    if (controls == nullptr)
        return;
    const int index = controls->selectedVoice();
    VoiceSettings voice;
    voice.person = index >= 0 ? controls->voiceText(index) : std::string();
    voice.pitch = controls->barPosition(VoiceBar::Pitch);
    voice.speed = controls->barPosition(VoiceBar::Speed);
    voice.volume = controls->barPosition(VoiceBar::Volume);
    writeVoiceSettings(voice);
}

void loadVoiceSettings()
{
    if (!voiceAllowed || controls == nullptr)
        return;
    const VoiceSettings saved = readVoiceSettings();
    if (saved.person.empty())
        return;
    int index = -1;
    for (int i = 0; i < controls->voiceCount(); ++i) {
        if (sameTextIgnoringCase(controls->voiceText(i), saved.person)) {
            index = i;
            break;
        }
    }
    if (index < 0)
        controls->fatalMessage(text(TextId::voiceNotFound) + " " + saved.person);
    controls->setSelectedVoice(index);
    voicelistClick();
    selectVoiceMode();
    controls->setBarPosition(VoiceBar::Pitch, saved.pitch);
    controls->setBarPosition(VoiceBar::Speed, saved.speed);
    controls->setBarPosition(VoiceBar::Volume, saved.volume);
}

void prepareVoiceForRun()
{
    if (voiceAllowed)
        loadVoiceSettings();
    if (!sapi4Ready && voiceAllowed) {
        selectVoiceMode();
        saveVoiceSettings();
        loadVoiceSettings();
    }
}

void prepareVoiceForStatement()
{
    if (!sapi4Ready)
        prepareVoiceForRun();
}

void selectVoiceAtStartUp()
{
    if (!voiceAllowed || useSapi5 || controls == nullptr || !speechEngineAvailable() ||
        controls->voiceCount() == 0)
        return;
    const VoiceSettings saved = readVoiceSettings();
    int index = -1;
    for (int i = 0; !saved.person.empty() && i < controls->voiceCount(); ++i) {
        if (sameTextIgnoringCase(controls->voiceText(i), saved.person)) {
            index = i;
            break;
        }
    }
    if (index >= 0) {
        controls->setSelectedVoice(index);
        voicelistClick();
    }
    selectVoiceMode();
    if (index >= 0) {
        controls->setBarPosition(VoiceBar::Pitch, saved.pitch);
        controls->setBarPosition(VoiceBar::Speed, saved.speed);
        controls->setBarPosition(VoiceBar::Volume, saved.volume);
    }
    sapi4Ready = false;
}

void voiceBarChanged(VoiceBar bar, int position)
{
    TtsCentral* engine = ttsCentral();
    if (engine == nullptr)
        return;
    engine->AudioReset();
    const char* name = bar == VoiceBar::Speed ? "Spd" : bar == VoiceBar::Pitch ? "Pit" : "Vol";
    const long long value = bar == VoiceBar::Volume ? static_cast<long long>(position) * 256 : position;
    std::string tag = "\\" + std::string(name) + "=" + std::to_string(value) + "\\";
    // The engine takes a tag of at most 40 characters.
    if (tag.size() > 40)
        tag.resize(40);
    engine->Inject(tag);
    if (controls != nullptr && controls->dialogActive())
        speakWait(std::to_string(position));
}

} // namespace kalmira
