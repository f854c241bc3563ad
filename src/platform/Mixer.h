#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// Our own mixer. It knows no audio device: whoever owns the device calls
// render() from its callback, and the tests call it directly. Threads and the
// handing over of commands and reports are described in README.md beside it.
namespace kalmira::platform {

// PCM samples converted once to float at load, then shared read-only by every
// voice that plays them, on any thread.
class SampleBuffer {
public:
    // 8-bit samples are unsigned, 16-bit samples signed little-endian; frames
    // interleaved. Nothing else is converted.
    static bool canConvert(int bitsPerSample, int channelCount);

    // Throws Error for a format canConvert refuses or a rate
    // below 1 Hz. A trailing partial frame is dropped.
    SampleBuffer(std::span<const std::uint8_t> pcm, int bitsPerSample, int channelCount, int rateHz);

    int channelCount() const { return channelCount_; }
    int rateHz() const { return rateHz_; }
    std::size_t frameCount() const { return samples_.size() / static_cast<std::size_t>(channelCount_); }
    // Interleaved, -1..1.
    const std::vector<float>& samples() const { return samples_; }

private:
    int channelCount_;
    int rateHz_;
    std::vector<float> samples_;
};

// A voice slot of one mixer. The number is only meaningful to that mixer.
enum class VoiceId : std::uint32_t {};

// What the audio thread reports back. Per voice, reports arrive in the order
// things happened.
struct MixerEvent {
    enum class Kind : std::uint8_t {
        VoiceEnded,    // a sample voice stopped playing; ticket: the start() it ends
        StreamStarted, // the first sample of an utterance went out; ticket: the utterance
        StreamEnded,   // the last sample of an utterance went out, or it was flushed
    };
    Kind kind = Kind::VoiceEnded;
    VoiceId voice{};
    std::uint32_t ticket = 0;
    bool cutShort = false; // ended by stop, restart or flush rather than by running out
};

class Mixer;

// A voice fed while it plays: 16-bit mono samples at a fixed rate, written by
// one producer thread (the speech engine's) through a lock-free ring that the
// audio thread drains. Samples are grouped into utterances so that the start
// and the end of each can be reported. Owned by its mixer.
class StreamVoice {
public:
    StreamVoice(const StreamVoice&) = delete;
    StreamVoice& operator=(const StreamVoice&) = delete;

    VoiceId voice() const { return voice_; }
    int rateHz() const { return rateHz_; }
    std::size_t capacity() const { return ring_.size(); }

    // Producer thread. Opens an utterance and returns its ticket; tickets rise
    // by one per utterance, starting at 1.
    std::uint32_t beginUtterance();
    // Producer thread. Appends samples to the utterance and returns how many
    // fitted: fewer than given when the ring is full (write the rest once the
    // audio thread has made room, about one device buffer later), 0 once the
    // utterance has been flushed.
    std::size_t write(std::uint32_t ticket, std::span<const std::int16_t> samples);
    // Producer thread. Closes the utterance: its end is reported once its last
    // sample has gone out. False when the ring is full (try again) or the
    // utterance has been flushed (nothing to do).
    bool endUtterance(std::uint32_t ticket);

    // Any thread. Drops every utterance begun before this call, however much
    // of it is written or queued. At the start of the next buffer the stream
    // is silent and an utterance that had started reports its end (cut short).
    // Utterances flushed before their first sample went out report nothing.
    void flush();

    // Any thread. The utterance was flushed.
    bool isFlushed(std::uint32_t ticket) const;
    // Any thread. The utterance will play no more: its last sample went out,
    // or it was flushed. The state comes from the audio thread's progress.
    bool hasEnded(std::uint32_t ticket) const;

private:
    friend class Mixer;
    enum class ElementKind : std::uint8_t { Sample, End };
    struct Element {
        std::int16_t sample;
        ElementKind kind;
        std::uint32_t ticket;
    };

    StreamVoice(VoiceId voice, int rateHz, std::size_t capacity);
    bool push(const Element& element);

    VoiceId voice_;
    int rateHz_;
    std::vector<Element> ring_; // size is a power of two
    std::atomic<std::size_t> writeIndex_{0};
    std::atomic<std::size_t> readIndex_{0};
    std::atomic<std::uint32_t> nextTicket_{1};
    std::atomic<std::uint32_t> flushedBelow_{1}; // tickets below this are dropped
    std::atomic<std::uint32_t> lastEnded_{0};    // written by the audio thread
};

class Mixer {
public:
    struct Limits {
        std::size_t voiceCount = 1024;
        std::size_t eventCapacity = 1024; // reports beyond it before a poll are dropped
    };

    // The output is interleaved stereo at outputRateHz.
    explicit Mixer(int outputRateHz);
    Mixer(int outputRateHz, Limits limits);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    int outputRateHz() const { return outputRateHz_; }

    // Control side: the UI thread, or one thread at a time. Commands take
    // effect at the start of the next buffer the audio thread renders.

    // A voice that plays samples; nullopt when every voice is in use.
    std::optional<VoiceId> createVoice(std::shared_ptr<const SampleBuffer> samples);
    // A stream voice at rateHz holding up to capacitySamples queued samples;
    // nullptr when every voice is in use. It plays whenever it has samples.
    StreamVoice* createStream(int rateHz, std::size_t capacitySamples);
    // Stops the voice and gives its slot back. Its samples (or the stream
    // object) stay alive until the audio thread has let go of them. A stream's
    // producer must have stopped writing.
    void releaseVoice(VoiceId voice);

    // Plays the samples from the first frame. rateHz 0 plays them at their
    // own rate; other rates, negative ones too, are kept within 1 Hz..1 MHz.
    // attenuationCentiBel: 0 full, -10000 or below silent, else gain
    // 10^(cB/2000). Returns the ticket that the voice's end report will carry.
    // Sample voices only.
    std::uint32_t start(VoiceId voice, double rateHz, int attenuationCentiBel, bool looped);
    void stop(VoiceId voice);
    void setRate(VoiceId voice, double rateHz);             // streams too: their samples' rate
    void setVolume(VoiceId voice, int attenuationCentiBel); // streams too
    void setLooped(VoiceId voice, bool looped);

    // The voice's latest start() has not yet ended in the audio thread: true
    // from start() until the audio thread has played it out or carried out a
    // stop. Sample voices only.
    bool isPlaying(VoiceId voice) const;

    // Holds back the commands given during its life and hands them over
    // together, so that they take effect in the same buffer: the voices of a
    // chord start at the same frame. Nests.
    class Batch {
    public:
        explicit Batch(Mixer& mixer);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        Mixer& mixer_;
    };

    // Takes the oldest report not yet taken.
    bool pollEvent(MixerEvent& event);
    // Called on the audio thread after a buffer that published reports; it
    // must return quickly (post to the UI thread, then poll there). Set it
    // only while nobody renders.
    void setEventNotifier(std::function<void()> notifier);
    // Reports dropped because nobody polled.
    std::uint64_t droppedEventCount() const { return droppedEvents_.load(std::memory_order_relaxed); }

    // Audio side: one thread at a time. Never allocates and never waits.
    void render(float* interleavedStereo, std::size_t frameCount);
    void render(std::int16_t* interleavedStereo, std::size_t frameCount);
    // Frames of every buffer begun since construction, the one being
    // rendered included: a clock for measuring delays.
    std::uint64_t renderedFrameCount() const { return renderedFrames_.load(std::memory_order_relaxed); }

    static float gainOf(int attenuationCentiBel);

private:
    struct Command {
        enum class Kind : std::uint8_t { Attach, Detach, Start, Stop, SetRate, SetVolume, SetLooped };
        Kind kind;
        std::uint32_t slot;
        std::uint32_t ticket;
        bool looped;
        float gain;
        double rateHz;
        const SampleBuffer* samples;
        StreamVoice* stream;
        std::uint64_t sequence;
    };
    struct AudioVoice;   // the audio thread's state of a slot
    struct ControlVoice; // the control side's record of a slot

    std::uint64_t submit(Command command);
    void collectReleased();
    std::uint32_t slotOf(VoiceId voice) const;

    void applyCommands();
    void apply(const Command& command);
    void applyFlushes();
    void mix(float* out, std::size_t frameCount);
    void mixSamples(AudioVoice& voice, std::uint32_t slot, float* out, std::size_t frameCount);
    void mixStream(AudioVoice& voice, std::uint32_t slot, float* out, std::size_t frameCount);
    void endVoice(AudioVoice& voice, std::uint32_t slot, bool cutShort);
    void endUtterance(AudioVoice& voice, std::uint32_t slot, bool cutShort);
    void publish(const MixerEvent& event);
    std::uint64_t stepOf(double rateHz, int sourceRateHz) const;

    int outputRateHz_;

    // Control side only.
    std::vector<ControlVoice> controlVoices_;
    std::uint64_t nextSequence_ = 1;
    int batchDepth_ = 0;
    std::vector<Command> batchedCommands_;

    // Commands: the control side appends under the lock; the audio thread only
    // try-locks to swap the whole list for its own empty one, so it never
    // waits and never allocates (both lists keep their capacity).
    std::mutex commandMutex_;
    std::vector<Command> pendingCommands_;
    std::vector<Command> drainingCommands_;
    std::atomic<std::uint64_t> appliedSequence_{0};

    // Audio thread only, apart from the atomics, which the control side reads.
    std::unique_ptr<AudioVoice[]> audioVoices_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> endedTickets_;
    std::uint32_t voiceCount_;
    std::uint32_t highestSlot_ = 0; // one past the highest attached slot
    std::vector<float> scratch_;

    // Reports: a single-producer single-consumer ring.
    std::vector<MixerEvent> events_;
    std::atomic<std::size_t> eventWrite_{0};
    std::atomic<std::size_t> eventRead_{0};
    std::atomic<std::uint64_t> droppedEvents_{0};
    bool eventsPublished_ = false;
    std::function<void()> notifier_;

    std::atomic<std::uint64_t> renderedFrames_{0};
};

} // namespace kalmira::platform
