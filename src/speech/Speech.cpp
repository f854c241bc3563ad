#include "speech/Speech.h"

namespace kalmira {

bool voiceAllowed = false;
bool useSapi5 = false;
bool sapi4Ready = false;

namespace {
SpeechBackend* backend = nullptr;
bool engineAvailable = false;
} // namespace

bool speechEngineAvailable() { return engineAvailable; }

void setSpeechEngineAvailable(bool available) { engineAvailable = available; }

void switchVoiceOn()
{
    if (backend != nullptr)
        backend->switchOn();
}

void setSpeechBackend(SpeechBackend* newBackend) { backend = newBackend; }

void speakWait(const std::string& text)
{
    if (text.empty() || backend == nullptr)
        return;
    backend->speak(text);
}

void stopSpeech()
{
    if (backend != nullptr)
        backend->stop();
}

} // namespace kalmira
