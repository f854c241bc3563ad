#pragma once

#include <string>

// The speech facade: every spoken word of the system goes through these two
// routines. Texts are Windows-1250.
namespace kalmira {

// Flags shared with the shell and the dialogs.
extern bool voiceAllowed; // speech through the engine is allowed
extern bool useSapi5;     // speak through the system voice instead
extern bool sapi4Ready;   // an engine mode is selected (or the system voice is in use)

// A back end speaks and stops. speak() returns once the text has been spoken
// or cut short, handling window messages while it waits.
class SpeechBackend {
public:
    virtual ~SpeechBackend() = default;
    virtual void speak(const std::string& text) = 0;
    virtual void stop() = 0;
    // Fills the voice list, selects the chosen voice and saves it.
    virtual void switchOn() {}
};

// Whether a speech engine with voices can be had: a first run allows voice
// exactly then, and the sounds dialog refuses to switch voice on without one.
bool speechEngineAvailable();
void setSpeechEngineAvailable(bool available);

// Switching voice on in the sounds dialog, with an engine available: fills
// the voice list, selects its voice as the engine and saves the choice.
void switchVoiceOn();

// Until a back end is installed nothing is spoken and speakWait returns at once.
void setSpeechBackend(SpeechBackend* backend);

// Speaks the text and returns when it has been spoken or cut short. An empty
// text says nothing and does not wait.
void speakWait(const std::string& text);

// Stops what is being spoken and drops what is queued.
void stopSpeech();

} // namespace kalmira
