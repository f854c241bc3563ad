#pragma once

#include "base/TtsApi.h"
#include "platform/Mixer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// espeak-ng in-process as the speech engine: its voices are the modes, and a
// synthesis thread of ours feeds the mixer's stream voice. The threads, and
// how the engine's reports reach the UI thread, are in README.md beside it.
namespace kalmira::platform {

// The ranges of the attributes, in the engine's own units. They are what a
// set clamps to and what a tag may ask for.
struct EspeakRanges {
    // Words per minute: espeak-ng's documented range (faster needs an
    // optional part of the library, so it is not promised).
    static constexpr std::uint32_t kSlowestWpm = 80;
    static constexpr std::uint32_t kFastestWpm = 450;
    static constexpr std::uint32_t kNormalWpm = 175;
    // espeak-ng's base pitch; 50 is the voice's own.
    static constexpr std::uint16_t kLowestPitch = 0;
    static constexpr std::uint16_t kHighestPitch = 100;
    static constexpr std::uint16_t kNormalPitch = 50;
    // Per channel, 0 silent .. 65535 the voice's full loudness; the louder
    // channel counts, since the speech is mono.
    static constexpr std::uint32_t kLoudestVolume = 0xFFFFFFFFu;
};

// espeak-ng begins every utterance with silence of its own: 12 ms before
// most words, 49 ms before a voiceless stop (the stop's closure). Played as
// it comes, that silence is a delay between a print and its first sound.
// This drops it while the samples arrive, chunk by chunk, and keeps only the
// short rise before the first sample that is not silence; the pauses inside
// an utterance and after it are the voice's own and are kept. One per
// utterance, on the synthesis thread.
class LeadingSilenceTrim {
public:
    // A sample whose magnitude is at most this is silence, in 16-bit units
    // (-72 dBFS). espeak-ng's leading silence is exact zeros; a margin of a few
    // units also trims a voice whose silence carries a little noise or an
    // offset. It stays this low because a soft onset (h, f, s) rises slowly
    // from zero and the volume setting scales the whole rise: at a quarter
    // of the volume, a threshold where speech becomes audible (-40 dBFS)
    // is reached 64 ms into the "h" of "hora" and 25 ms into the "f" of
    // "fík", which would be cut. At this level the onset is found within
    // 0.5 ms of its first non-zero sample even at 5 % of the volume, inside
    // the rise kept below.
    static constexpr int kSilenceLevel = 8;
    // Kept before that first sample: up to this much of the rise that lies
    // below the threshold, from its first non-zero sample on, so that an
    // onset plays from its very beginning as the voice made it, never from a
    // step into its middle (a click). Exact zeros before the rise go too:
    // they would only delay it. At full volume espeak-ng's first non-zero
    // sample is already above the threshold and nothing is kept; at low
    // volumes the rise kept delays the first audible sample by at most this.
    static constexpr int kLeadInMs = 1;

    explicit LeadingSilenceTrim(int rateHz);

    // What to play of one chunk, in order: first, samples held back from
    // earlier chunks, then the rest of the chunk from some point on. Both
    // are empty while the utterance is still in its leading silence; once it
    // has sounded, every sample passes as it is. held points into this
    // object and is valid until the next call.
    struct Played {
        std::span<const std::int16_t> held;
        std::span<const std::int16_t> fresh;
    };
    // An utterance that stays silent passes nothing; closed on the stream,
    // it still begins and ends there like any other.
    Played take(std::span<const std::int16_t> chunk);

private:
    std::vector<std::int16_t> held_; // the latest silent samples, oldest first
    std::size_t heldCount_ = 0;
    bool sounded_ = false;
};

// Whether an engine drops espeak-ng's leading silence (see above). Keep plays
// it as the library made it, to measure and check the trimming against (the
// speech benchmark, the tests); the program always trims.
enum class LeadingSilence { Trim, Keep };

class EspeakCore; // shared by the engine and the modes selected from it

// A selected mode speaks its texts one after another, each with the voice,
// speed, pitch and volume in force when TextData took it. Its AudioReset
// cuts every mode's speech (there is one audio output) and delivers the
// AudioStop of each text it cut before it returns.
class EspeakEngine final : public TtsEnum {
public:
    // The library could be initialised and offers at least one voice. The
    // first call initialises it (a few milliseconds, once per process).
    static bool available();

    // Speech plays on mixer, which must outlive the engine; without a mixer
    // every text ends as soon as it has been synthesized. UI thread. Throws
    // Error when the library is not available or the mixer has no voice left.
    // leading: see LeadingSilence.
    explicit EspeakEngine(Mixer* mixer, LeadingSilence leading = LeadingSilence::Trim);
    // Cuts the speech, stops the synthesis thread and gives the stream voice
    // back to the mixer. No notification is delivered any more; modes still
    // selected from the engine throw on TextData.
    ~EspeakEngine() override;
    EspeakEngine(const EspeakEngine&) = delete;
    EspeakEngine& operator=(const EspeakEngine&) = delete;

    // Czech first, then Slovak, British and American English, the other
    // English voices, then the rest in the library's order; within each,
    // the library's own voices before MBROLA voices (listed only when they
    // can be loaded here).
    void Reset() override;
    bool Next(TtsModeInfo& mode) override;
    // Throws Error for an id that is not a mode of this engine.
    std::unique_ptr<TtsCentral> Select(const std::string& modeId) override;

    // The modes in enumeration order; empty when the library is not available.
    static const std::vector<TtsModeInfo>& modes();

    // UI thread. Every report the UI polls from the mixer goes here; the
    // stream's StreamStarted and StreamEnded become AudioStart and AudioStop
    // of the utterance they carry, others are ignored. Calls sinks.
    void handleMixerEvent(const MixerEvent& event);
    // UI thread. Delivers what happened without a mixer report: an
    // utterance that ended without producing any sound. Calls sinks.
    void deliverPending();
    // Called on the synthesis thread when there is something for
    // deliverPending; it must only post to the UI thread. Set it from the
    // UI thread.
    void setWakeUp(std::function<void()> wakeUp);

private:
    std::shared_ptr<EspeakCore> core_;
    std::size_t cursor_ = 0;
};

} // namespace kalmira::platform
