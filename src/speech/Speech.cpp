#include "speech/Speech.h"

#include "base/Host.h"

namespace kalmira {

bool voiceAllowed = false;
bool useSapi5 = false;
bool sapi4Ready = false;
bool sapi4Speaking = false;
bool speechPending = false;

namespace {

SpeechBackend* testBackend = nullptr;
SystemVoice* systemVoice = nullptr;
EngineFactory engineFactory;
std::unique_ptr<TtsEnum> enumerator;
std::unique_ptr<TtsCentral> central;
std::uint32_t sinkKey = 0;
bool sinkRegistered = false;
TTTSNotifySink sink;

// Utterances handed to the engine, and those whose end it has reported. The
// engine speaks them in order and ends each exactly once, so the n-th end
// is the n-th utterance's. A wait follows its own utterance to its end: the
// engine reports the start only once the first sample plays, which
// synthesis delays, and waiting on the start alone would let the program
// run on before the user has heard a word.
std::uint64_t submitted = 0;
std::uint64_t finished = 0;

// The same for the system voice, which queues texts and ends each once, in
// order: a text spoken by a handler during a print is heard after it, and
// each wait lasts until its own text has ended.
std::uint64_t submitted5 = 0;
std::uint64_t finished5 = 0;

// What a stop has already cut: the engine reports the ends of the
// utterances up to this count late, and a key in between has silenced
// nothing.
std::uint64_t cutUpTo = 0;
// A test's back end speaks inside its speak call.
bool testSpeaking = false;

// The window's latest input time when the newest text was handed on.
unsigned long long newestTextInputTime = 0;

void purgeSystemVoice()
{
    if (systemVoice != nullptr)
        systemVoice->purge();
    finished5 = submitted5;
    speechPending = false;
}

} // namespace

void TTTSNotifySink::AudioStart(std::uint64_t)
{
    sapi4Speaking = true;
}

void TTTSNotifySink::AudioStop(std::uint64_t)
{
    sapi4Speaking = false;
    if (finished < submitted)
        ++finished;
}

TTTSNotifySink& notifySink()
{
    return sink;
}

void setSpeechBackend(SpeechBackend* backend)
{
    testBackend = backend;
}

void setSystemVoice(SystemVoice* voice)
{
    systemVoice = voice;
}

void voice5StartStream()
{
    speechPending = true;
}

void voice5EndStream()
{
    if (finished5 < submitted5)
        ++finished5;
    speechPending = finished5 < submitted5;
}

void setEngineFactory(EngineFactory factory)
{
    engineFactory = std::move(factory);
}

TtsEnum* ttsEnum()
{
    return enumerator.get();
}

TtsCentral* ttsCentral()
{
    return central.get();
}

bool speechEngineAvailable()
{
    return enumerator != nullptr;
}

void releaseSpeech()
{
    if (central) {
        try {
            central->AudioReset();
        } catch (...) {
            // Going away anyway.
        }
    }
    central.reset();
    enumerator.reset();
    sinkRegistered = false;
    sapi4Speaking = false;
    finished = submitted;
}

void initSapi4()
{
    releaseSpeech();
    if (engineFactory)
        enumerator = engineFactory();
}

void selectEngineMode(const std::string& modeId)
{
    if (central && sinkRegistered)
        central->UnRegister(sinkKey);
    sinkRegistered = false;
    if (central)
        central->AudioReset();
    central.reset();
    finished = submitted;
    sapi4Speaking = false;
    central = enumerator->Select(modeId);
    sapi4Ready = true;
    sinkKey = central->Register(&sink);
    sinkRegistered = true;
}

// A key stamped in the same millisecond as the input that began the text is
// part of that command (Ctrl and S of a quick Ctrl+S), not a new key.
bool keyPredatesSpeech(unsigned long long keyTime)
{
    const bool speaking = finished < submitted || finished5 < submitted5;
    return speaking && keyTime != 0 && keyTime <= newestTextInputTime;
}

void speakWait(const std::string& text)
{
    // After the window has closed during a run nothing more is said.
    checkRunAborted();
    if (!text.empty())
        newestTextInputTime = host().latestInputTime();
    if (testBackend != nullptr) {
        if (!text.empty()) {
            testSpeaking = true;
            struct Done {
                ~Done() { testSpeaking = false; }
            } done;
            testBackend->speak(text);
        }
        return;
    }
    if (useSapi5) {
        if (text.empty() || systemVoice == nullptr)
            return;
        const std::uint64_t mine = ++submitted5;
        speechPending = true;
        systemVoice->speak(text);
        while (finished5 < mine)
            host().waitForMessages();
        return;
    }
    if (voiceAllowed && !text.empty() && central) {
        central->TextData(text);
        const std::uint64_t mine = ++submitted;
        host().processMessages();
        while (finished < mine)
            host().waitForMessages();
    }
}

bool stopSpeech()
{
    if (testBackend != nullptr) {
        testBackend->stop();
        const bool cut = testSpeaking;
        testSpeaking = false;
        return cut;
    }
    if (useSapi5) {
        const bool cut = finished5 < submitted5;
        purgeSystemVoice();
        return cut;
    }
    if (central && (sapi4Speaking || finished < submitted)) {
        const bool cut = finished < submitted && cutUpTo < submitted;
        cutUpTo = submitted;
        central->AudioReset();
        return cut;
    }
    return false;
}

void silenceSpeech()
{
    if (testBackend != nullptr) {
        testBackend->stop();
        return;
    }
    purgeSystemVoice();
    if (central) {
        central->AudioReset();
        finished = submitted;
        sapi4Speaking = false;
    }
}

} // namespace kalmira
