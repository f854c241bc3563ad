#pragma once

#include "base/TtsApi.h"

#include <functional>
#include <memory>
#include <string>

// The speech facade: every spoken word of the system goes through speakWait
// and stopSpeech. Behind it, the speech engine with its voices (the default)
// or the system voice. Texts are Windows-1250. Everything here runs on the UI
// thread; the engine's and the system voice's reports reach it as window
// messages handled inside the waits.
namespace kalmira {

// Flags shared with the shell and the dialogs.
extern bool voiceAllowed;  // speech through the engine is allowed
extern bool useSapi5;      // speak through the system voice instead
extern bool sapi4Ready;    // an engine mode is selected (or the system voice is in use)
extern bool sapi4Speaking; // the engine's audio is playing
extern bool speechPending; // the system voice is speaking

// Speaks the text and returns when it has been spoken or cut short; the
// window's messages are handled meanwhile, so a key can cut it short. An
// empty text says nothing and does not wait. Once the window has been closed
// during a run it says nothing and raises RunAborted.
void speakWait(const std::string& text);

// Stops what is being spoken and drops what is queued. True when something
// was being spoken: a key that cut it is spent on that.
bool stopSpeech();

// Whether a key event with this time stamp (the window system's clock; 0:
// unknown) happened before the text being spoken began, or with the input
// that began it. A screen reader
// handles keys first and can hand on a key after the text its own press
// started (Ctrl of Ctrl+S after the run's first print): such a key must not
// cut that text.
bool keyPredatesSpeech(unsigned long long keyTime);

// Silences both back ends, the engine and the system voice, whichever is in
// use: the main window closing during a run.
void silenceSpeech();

// ----------------------------------------------------------------- engine

// Makes the engine enumerator; returns nullptr when no engine can be had.
using EngineFactory = std::function<std::unique_ptr<TtsEnum>()>;
void setEngineFactory(EngineFactory factory);

// At the main window's creation: drops any engine, then obtains the
// enumerator (none when the factory gives none).
void initSapi4();

// The enumerator and the selected engine; nullptr when there is none.
TtsEnum* ttsEnum();
TtsCentral* ttsCentral();

// Whether a speech engine with voices can be had: a first run allows voice
// exactly then, and the sounds dialog refuses to switch voice on without one.
bool speechEngineAvailable();

// The engine's reports, delivered on the UI thread.
class TTTSNotifySink final : public TtsNotifySink {
public:
    void AudioStart(std::uint64_t timeStamp) override;
    void AudioStop(std::uint64_t timeStamp) override;
};
TTTSNotifySink& notifySink();

// Makes the chosen mode the engine: the selected engine is replaced, its
// attributes read back and the sink registered. `modeId` names the mode.
void selectEngineMode(const std::string& modeId);

// Drops the engine and the enumerator (end of the program, or before the
// audio device they speak into closes).
void releaseSpeech();

// ----------------------------------------------------------- system voice

// The system's own voice, speaking asynchronously; its start and end of
// stream reach voice5StartStream and voice5EndStream.
class SystemVoice {
public:
    virtual ~SystemVoice() = default;
    virtual void speak(const std::string& text) = 0;
    // Drops what is queued and what is being spoken.
    virtual void purge() = 0;
};
void setSystemVoice(SystemVoice* voice);
void voice5StartStream();
void voice5EndStream();

// ------------------------------------------------------------------ tests

// Replaces both back ends: every speakWait and stopSpeech goes to it. For
// tests of what is spoken, not how.
class SpeechBackend {
public:
    virtual ~SpeechBackend() = default;
    virtual void speak(const std::string& text) = 0;
    virtual void stop() = 0;
};
void setSpeechBackend(SpeechBackend* backend);

} // namespace kalmira
