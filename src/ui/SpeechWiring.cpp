#include "ui/SpeechWiring.h"

#include "base/Host.h"
#include "platform/EspeakEngine.h"
#include "platform/Mixer.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"
#include "ui/SoundSystem.h"
#include "ui/SystemVoice.h"

namespace kalmira {

EngineModes::EngineModes(MixerProvider mixer) : mixer_(std::move(mixer)) {}

EngineModes::~EngineModes()
{
    if (mixerSubscription_ != 0)
        soundSystem().unsubscribe(mixerSubscription_);
}

void EngineModes::Reset()
{
    cursor_ = 0;
}

bool EngineModes::Next(TtsModeInfo& mode)
{
    const auto& modes = platform::EspeakEngine::modes();
    if (cursor_ >= modes.size())
        return false;
    mode = modes[cursor_++];
    return true;
}

std::unique_ptr<TtsCentral> EngineModes::Select(const std::string& modeId)
{
    if (!engine_) {
        engine_ = std::make_unique<platform::EspeakEngine>(mixer_ ? mixer_() : nullptr);
        engine_->setWakeUp([this, alive = std::weak_ptr<bool>(alive_)] {
            // Synthesis thread: post only. The list of modes may be released
            // before the posted call runs; the call then finds it gone.
            host().postToUiThread([this, alive] {
                if (alive.lock())
                    runHandler([this] { deliverPending(); });
            });
        });
        mixerSubscription_ =
            soundSystem().subscribe([this](const platform::MixerEvent& event) { handleMixerEvent(event); });
    }
    return engine_->Select(modeId);
}

void EngineModes::handleMixerEvent(const platform::MixerEvent& event)
{
    if (engine_)
        engine_->handleMixerEvent(event);
}

void EngineModes::deliverPending()
{
    // The engine may be gone by the time the posted call runs.
    if (engine_ && ttsEnum() == this)
        engine_->deliverPending();
}

EngineFactory espeakEngineFactory(EngineModes::MixerProvider mixer)
{
    return [mixer]() -> std::unique_ptr<TtsEnum> {
        if (!platform::EspeakEngine::available())
            return nullptr;
        return std::make_unique<EngineModes>(mixer);
    };
}

SystemVoiceAdapter::SystemVoiceAdapter(QObject* owner) : voice_(new platform::SystemVoice(owner))
{
    QObject::connect(voice_, &platform::SystemVoice::streamStarted, voice_, [] { voice5StartStream(); });
    QObject::connect(voice_, &platform::SystemVoice::streamEnded, voice_, [] { voice5EndStream(); });
    QObject::connect(voice_, &platform::SystemVoice::failed, voice_,
                     [](const QString& reason) { showErrorBox(reason); });
    setSystemVoice(this);
}

SystemVoiceAdapter::~SystemVoiceAdapter()
{
    setSystemVoice(nullptr);
}

void SystemVoiceAdapter::speak(const std::string& text)
{
    voice_->speak(toQ(text));
}

void SystemVoiceAdapter::purge()
{
    voice_->purge();
}

} // namespace kalmira
