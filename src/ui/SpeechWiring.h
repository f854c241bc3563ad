#pragma once

#include "speech/Speech.h"

#include <QObject>
#include <functional>
#include <memory>

namespace kalmira {

namespace platform {
class EspeakEngine;
class Mixer;
struct MixerEvent;
class SystemVoice;
} // namespace platform

// The engine's modes as the speech facade enumerates them. The engine itself
// needs the audio device's mixer, which start-up opens only after the modes
// are first asked for: it is made at the first selection, on the mixer of
// that moment, and from then on takes the mixer's reports from the sound
// system (ui/SoundSystem.h).
class EngineModes final : public TtsEnum {
public:
    using MixerProvider = std::function<platform::Mixer*()>;
    explicit EngineModes(MixerProvider mixer);
    ~EngineModes() override;

    void Reset() override;
    bool Next(TtsModeInfo& mode) override;
    std::unique_ptr<TtsCentral> Select(const std::string& modeId) override;

    // The mixer's reports and the engine's own, on the UI thread.
    void handleMixerEvent(const platform::MixerEvent& event);
    void deliverPending();

private:
    MixerProvider mixer_;
    std::unique_ptr<platform::EspeakEngine> engine_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // while this object lives
    std::size_t cursor_ = 0;
    int mixerSubscription_ = 0; // with the sound system, while there is an engine
};

// The engine factory of the program: espeak-ng when it has voices.
EngineFactory espeakEngineFactory(EngineModes::MixerProvider mixer);

// The system voice as the facade drives it.
class SystemVoiceAdapter final : public SystemVoice {
public:
    explicit SystemVoiceAdapter(QObject* owner);
    ~SystemVoiceAdapter() override;
    void speak(const std::string& text) override;
    void purge() override;

private:
    platform::SystemVoice* voice_;
};

} // namespace kalmira
