#pragma once

#include "platform/EspeakEngine.h"
#include "platform/Mixer.h"

#include <espeak-ng/speak_lib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// What the three parts of the espeak-ng engine share, inside platform/ only:
// the library and its set-up (EspeakLibrary.cpp), the synthesis core
// (EspeakCore.cpp), the selected modes and the engine (EspeakEngine.cpp).
namespace kalmira::platform {

// ---------------------------------------------------------------- the library

// espeak-ng is one per process and not thread-safe: it is initialised once,
// its voices are listed once, and after that only synthesis threads call
// it, one at a time under the mutex.
struct Library {
    std::mutex mutex;
    int sampleRateHz = 0;
    std::vector<TtsModeInfo> modes;
    std::string loadedVoice; // under mutex
};

// The library, initialised at the first call; nullptr when it cannot be.
Library* library();

// ASCII letters in lower case; voice names and tags compare so.
std::string lowerAscii(std::string_view text);

std::uint32_t clampSpeed(std::uint64_t wpm);
std::uint16_t clampPitch(std::uint64_t pitch);
// espeak-ng's 100 is the voice at full loudness without distortion.
int espeakVolumeOf(std::uint32_t volume);

// The library's sample callback: it hands each piece of an utterance to the
// synthesis run it belongs to (EspeakCore.cpp).
int onEspeakSamples(short* samples, int count, espeak_EVENT* events);

// ---------------------------------------------------------------- the core

// What a mode asks for when it queues a text.
struct VoiceSettings {
    std::string voiceId;
    std::uint32_t speedWpm = EspeakRanges::kNormalWpm;
    std::uint16_t pitch = EspeakRanges::kNormalPitch;
    std::uint32_t volume = EspeakRanges::kLoudestVolume;
};

// The queue of texts, the synthesis thread and the state of every utterance
// from TextData to its AudioStop. The engine and its selected modes share it,
// so a mode that outlives the engine finds it shut down rather than gone.
class EspeakCore {
public:
    EspeakCore(Mixer* mixer, LeadingSilence leading);
    ~EspeakCore() { shutdown(); }
    EspeakCore(const EspeakCore&) = delete;
    EspeakCore& operator=(const EspeakCore&) = delete;
    void shutdown();

    std::uint64_t addMode();
    void dropMode(std::uint64_t mode);
    void speak(std::uint64_t mode, std::string utf8, const VoiceSettings& settings);
    void reset();
    std::uint32_t registerSink(std::uint64_t mode, TtsNotifySink* sink);
    void unregisterSink(std::uint64_t mode, std::uint32_t key);

    void handleMixerEvent(const MixerEvent& event);
    void deliverPending() { deliver(); }
    void setWakeUp(std::function<void()> wakeUp);

    // Read by the sample callback on the synthesis thread.
    bool cancelled(std::uint64_t generation) const
    {
        return generation_.load(std::memory_order_acquire) != generation;
    }

private:
    struct Job {
        std::uint64_t serial = 0;
        std::string text;
        VoiceSettings settings;
    };
    // One per TextData, in order, until its AudioStop has been delivered.
    struct Utterance {
        std::uint64_t serial = 0;
        std::uint64_t mode = 0;
        std::uint32_t ticket = 0; // the stream's, once synthesis began
        bool closed = false;      // its end is in the stream
        bool started = false;     // its first sample was played
        bool startDelivered = false;
        bool finished = false; // played out, reset, or ended without a sound
    };
    struct Notice {
        std::uint64_t mode = 0;
        bool start = false;
    };

    void run();
    bool synthesize(const Job& job, std::uint32_t ticket, std::uint64_t generation);
    bool closeUtterance(std::uint32_t ticket, std::uint64_t generation);
    Utterance* find(std::uint64_t serial);
    bool takeNotice(Notice& notice);
    void deliver();

    Mixer* mixer_;
    StreamVoice* stream_ = nullptr;
    const LeadingSilence leading_;

    // Shared with the synthesis thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::deque<Utterance> utterances_;
    std::atomic<std::uint64_t> generation_{0}; // a reset moves it on; changed under mutex_
    bool stopping_ = false;
    std::function<void()> wakeUp_;
    std::uint64_t nextSerial_ = 0;
    std::thread thread_;

    // UI thread only.
    bool shutDown_ = false;
    std::uint64_t nextMode_ = 0;
    std::uint32_t nextKey_ = 0;
    std::map<std::uint64_t, std::vector<std::pair<std::uint32_t, TtsNotifySink*>>> sinks_;
};

// One espeak_Synth call, as the sample callback sees it.

} // namespace kalmira::platform
