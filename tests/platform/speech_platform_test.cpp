#include "base/Cp1250.h"
#include "base/Error.h"
#include "platform/EspeakEngine.h"
#include "platform/Mixer.h"
#include "platform/SignalProbe.h"
#include "ui/SystemVoice.h"

#include <espeak-ng/espeak_ng.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kalmira::platform {
namespace {

using test::peak;

constexpr int kOutputRateHz = 48000;
constexpr std::size_t kBufferFrames = 256;
// Between buffers the test thread pauses a little, so that synthesis, which
// a device's callback never outruns, is not outrun here either.
constexpr auto kPace = std::chrono::microseconds(100);
// A wait for the engine that takes longer than this has hung.
constexpr auto kHangBound = std::chrono::seconds(20);

std::string cp1250(const char* utf8)
{
    return utf8ToCp1250(utf8);
}

const std::string kLongText = cp1250("Toto je dlouhá věta, kterou budeme číst různou rychlostí, "
                                     "abychom poznali, jak dlouho trvá, než ji hlas dočte do konce.");

int languageRank(const std::string& language)
{
    if (language == "cs" || language.starts_with("cs-"))
        return 0;
    if (language == "sk" || language.starts_with("sk-"))
        return 1;
    if (language == "en-gb")
        return 2;
    if (language == "en-us")
        return 3;
    if (language == "en" || language.starts_with("en-"))
        return 4;
    return 5;
}

struct Notice {
    bool start;
    std::uint64_t frame; // the mixer's clock when the sink heard it
};

class Recorder : public TtsNotifySink {
public:
    explicit Recorder(const Mixer* mixer) : mixer_(mixer) {}
    void AudioStart(std::uint64_t) override { log.push_back({true, clock()}); }
    void AudioStop(std::uint64_t) override
    {
        log.push_back({false, clock()});
        if (onStop)
            onStop();
    }
    int starts() const
    {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [](auto& n) { return n.start; }));
    }
    int stops() const { return static_cast<int>(log.size()) - starts(); }

    std::vector<Notice> log;
    std::function<void()> onStop;

private:
    std::uint64_t clock() const { return mixer_ != nullptr ? mixer_->renderedFrameCount() : 0; }
    const Mixer* mixer_;
};

// The frames each utterance sounded, from the buffer that carried its first
// sample to the one that carried its last: pairs of start and stop.
std::vector<std::uint64_t> durations(const std::vector<Notice>& log)
{
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
        if (log[i].start && !log[i + 1].start)
            out.push_back(log[i + 1].frame - log[i].frame);
    }
    return out;
}

// The voice's fundamental, as the median over its loud 40 ms windows of the
// lag that best repeats the window (normalized autocorrelation, 60..400 Hz).
double medianPitchHz(const std::vector<float>& signal, int rateHz)
{
    const std::size_t window = static_cast<std::size_t>(rateHz) / 25;
    const std::size_t minLag = static_cast<std::size_t>(rateHz) / 400;
    const std::size_t maxLag = static_cast<std::size_t>(rateHz) / 60;
    const float loud = 0.3f * peak(signal);
    std::vector<double> found;
    for (std::size_t at = 0; at + window + maxLag < signal.size(); at += window / 2) {
        if (peak(std::vector<float>(signal.begin() + static_cast<std::ptrdiff_t>(at),
                                    signal.begin() + static_cast<std::ptrdiff_t>(at + window))) < loud)
            continue;
        double best = 0.0;
        std::size_t bestLag = 0;
        for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
            double xy = 0.0, xx = 0.0, yy = 0.0;
            for (std::size_t i = at; i < at + window; ++i) {
                xy += signal[i] * signal[i + lag];
                xx += signal[i] * signal[i];
                yy += signal[i + lag] * signal[i + lag];
            }
            const double r = xy / std::sqrt(xx * yy + 1e-12);
            if (r > best) {
                best = r;
                bestLag = lag;
            }
        }
        if (best > 0.6)
            found.push_back(static_cast<double>(rateHz) / static_cast<double>(bestLag));
    }
    if (found.empty())
        return 0.0;
    std::nth_element(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(found.size() / 2),
                     found.end());
    return found[found.size() / 2];
}

// ---------------------------------------------------------------- modes

class EspeakModes : public testing::Test {
protected:
    void SetUp() override
    {
        if (!EspeakEngine::available())
            GTEST_SKIP() << "espeak-ng cannot be initialised on this machine";
    }
};

TEST_F(EspeakModes, CzechComesFirstThenSlovakThenEnglishThenTheRest)
{
    EspeakEngine engine(nullptr);
    std::vector<TtsModeInfo> modes;
    engine.Reset();
    for (TtsModeInfo mode; engine.Next(mode);)
        modes.push_back(mode);
    ASSERT_FALSE(modes.empty());
    if (std::none_of(modes.begin(), modes.end(), [](auto& m) { return m.language == "cs"; }))
        GTEST_SKIP() << "espeak-ng has no Czech voice here";
    EXPECT_EQ(modes.front().language, "cs");
    EXPECT_EQ(modes.front().modeName, "Czech");

    for (std::size_t i = 1; i < modes.size(); ++i)
        EXPECT_LE(languageRank(modes[i - 1].language), languageRank(modes[i].language))
            << modes[i - 1].modeId << " before " << modes[i].modeId;
    const auto firstOf = [&](int rank) {
        return std::find_if(modes.begin(), modes.end(),
                            [&](auto& m) { return languageRank(m.language) == rank; });
    };
    ASSERT_NE(firstOf(1), modes.end()) << "a Slovak voice";
    EXPECT_EQ(firstOf(2)->language, "en-gb");
    ASSERT_NE(firstOf(3), modes.end());
    EXPECT_LT(firstOf(2), firstOf(3)) << "British English before American";

    // The list shows names alone, and the dialog finds a voice by its name.
    std::set<std::string> names, ids;
    for (const TtsModeInfo& m : modes) {
        EXPECT_TRUE(names.insert(m.modeName).second) << "name twice: " << m.modeName;
        EXPECT_TRUE(ids.insert(m.modeId).second) << "id twice: " << m.modeId;
        EXPECT_EQ(m.modeName.find('?'), std::string::npos) << "a letter lost in " << cp1250ToUtf8(m.modeName);
        EXPECT_EQ(m.modeName.find('_'), std::string::npos) << m.modeName;
    }

    // Reset starts the enumeration over; the end stays the end.
    TtsModeInfo again;
    EXPECT_FALSE(engine.Next(again));
    engine.Reset();
    ASSERT_TRUE(engine.Next(again));
    EXPECT_EQ(again.modeId, modes.front().modeId);
}

// ---------------------------------------------------------------- speech into the mixer

class EspeakSpeech : public testing::Test {
protected:
    void SetUp() override
    {
        if (!EspeakEngine::available())
            GTEST_SKIP() << "espeak-ng cannot be initialised on this machine";
        engine = std::make_unique<EspeakEngine>(&mixer);
        voice = engine->Select(EspeakEngine::modes().front().modeId);
        key = voice->Register(&sink);
    }

    // One buffer as the audio callback renders it, then the UI's share:
    // the mixer's reports and whatever else is pending.
    void renderBuffer()
    {
        std::vector<float> stereo(2 * kBufferFrames);
        mixer.render(stereo.data(), kBufferFrames);
        for (std::size_t i = 0; i < kBufferFrames; ++i)
            out.push_back(stereo[2 * i]);
        for (MixerEvent e; mixer.pollEvent(e);)
            engine->handleMixerEvent(e);
        engine->deliverPending();
        std::this_thread::sleep_for(kPace);
    }

    bool renderUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + kHangBound;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            renderBuffer();
        return done();
    }
    bool renderUntilStops(int count)
    {
        return renderUntil([&] { return sink.stops() >= count; });
    }
    void renderFrames(std::uint64_t frames)
    {
        for (std::uint64_t done = 0; done < frames; done += kBufferFrames)
            renderBuffer();
    }

    // What was rendered from one frame of the mixer's clock to another.
    std::vector<float> rendered(std::uint64_t from, std::uint64_t to) const
    {
        to = std::min<std::uint64_t>(to, out.size());
        from = std::min(from, to);
        return {out.begin() + static_cast<std::ptrdiff_t>(from),
                out.begin() + static_cast<std::ptrdiff_t>(to)};
    }

    // The frames one text sounds, at the mode's current settings.
    std::uint64_t spokenFrames(const std::string& text)
    {
        sink.log.clear();
        voice->TextData(text);
        EXPECT_TRUE(renderUntilStops(1)) << text;
        const auto d = durations(sink.log);
        return d.size() == 1 ? d.front() : 0;
    }

    // Declared in this order so that the mode goes before the engine, and
    // both before the sink and the mixer they use.
    Mixer mixer{kOutputRateHz};
    Recorder sink{&mixer};
    std::unique_ptr<EspeakEngine> engine;
    std::unique_ptr<TtsCentral> voice;
    std::uint32_t key = 0;
    std::vector<float> out; // left channel of every frame rendered, indexed by the mixer's clock
};

// Every mode listed must load and produce sound: a voice that only appears
// in the list would leave its user in silence.
TEST_F(EspeakSpeech, EveryModeSpeaksAndAnUnknownIdIsRefused)
{
    for (const TtsModeInfo& mode : EspeakEngine::modes()) {
        voice = engine->Select(mode.modeId);
        ASSERT_NE(voice, nullptr);
        voice->Register(&sink);
        sink.log.clear();
        const std::size_t from = out.size();
        voice->TextData("ma"); // every voice reads Latin letters; not all read digits
        EXPECT_TRUE(renderUntilStops(1)) << mode.modeId;
        EXPECT_EQ(sink.starts(), 1) << mode.modeId;
        EXPECT_GT(peak(rendered(from, out.size())), 0.0f) << mode.modeId;
    }
    EXPECT_THROW(engine->Select("no/such-voice"), Error);
    EXPECT_THROW(engine->Select(""), Error);
}

TEST_F(EspeakSpeech, AWordIsAudibleBetweenOneStartAndOneStop)
{
    voice->TextData("ahoj");
    ASSERT_TRUE(renderUntilStops(1));
    renderFrames(kOutputRateHz / 10);

    ASSERT_EQ(sink.log.size(), 2u);
    ASSERT_TRUE(sink.log[0].start);
    ASSERT_FALSE(sink.log[1].start);
    const std::uint64_t start = sink.log[0].frame;
    const std::uint64_t stop = sink.log[1].frame;
    // The start is heard in the buffer that carries the first sample, so
    // everything before that buffer is silent; the same for the end.
    EXPECT_EQ(peak(rendered(0, start - kBufferFrames)), 0.0f);
    EXPECT_GT(peak(rendered(start - kBufferFrames, stop)), 0.1f);
    EXPECT_EQ(peak(rendered(stop, out.size())), 0.0f);
    // "ahoj" lasts a few tenths of a second, not a click and not a sentence.
    EXPECT_GT(stop - start, kOutputRateHz / 10u);
    EXPECT_LT(stop - start, kOutputRateHz);
}

TEST_F(EspeakSpeech, TextsAreSpokenOneAfterAnotherInTheOrderGiven)
{
    const std::string texts[] = {"a", kLongText, cp1250("jedna dva tři čtyři")};
    for (const std::string& text : texts)
        voice->TextData(text);
    ASSERT_TRUE(renderUntilStops(3));

    ASSERT_EQ(sink.log.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(sink.log[i].start, i % 2 == 0) << "notice " << i;
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_LE(sink.log[i - 1].frame, sink.log[i].frame);
    // Their lengths tell which text sounded when.
    const auto d = durations(sink.log);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_LT(d[0], d[2]);
    EXPECT_LT(d[2], d[1]);
}

struct ResetCase {
    const char* name;
    int texts;            // given before the reset
    bool soundingAlready; // the first had started to play
};

void PrintTo(const ResetCase& c, std::ostream* os)
{
    *os << c.name;
}

class EspeakReset : public EspeakSpeech, public testing::WithParamInterface<ResetCase> {};

// Whatever was queued or playing, the next buffer is silent, every text gets
// exactly one stop, nothing sounds afterwards, and the engine speaks again.
TEST_P(EspeakReset, SilencesTheNextBufferAndStopsEveryTextOnce)
{
    const ResetCase c = GetParam();
    voice->TextData(kLongText);
    for (int i = 1; i < c.texts; ++i)
        voice->TextData(cp1250("další věta ve frontě"));
    if (c.soundingAlready) {
        ASSERT_TRUE(renderUntil([&] { return sink.starts() == 1; }));
        renderFrames(kOutputRateHz / 4);
        ASSERT_GT(peak(rendered(out.size() - kOutputRateHz / 4, out.size())), 0.0f);
    }

    voice->AudioReset();
    const std::size_t resetAt = out.size();
    renderBuffer();
    EXPECT_EQ(peak(rendered(resetAt, out.size())), 0.0f) << "the buffer after the reset";
    renderFrames(kOutputRateHz); // anything a synthesis thread still sent would sound here
    EXPECT_EQ(peak(rendered(resetAt, out.size())), 0.0f) << "the second after the reset";
    EXPECT_EQ(sink.starts(), c.soundingAlready ? 1 : 0);
    EXPECT_EQ(sink.stops(), c.texts);

    sink.log.clear();
    const std::size_t againAt = out.size();
    voice->TextData("ahoj");
    ASSERT_TRUE(renderUntilStops(1));
    EXPECT_EQ(sink.starts(), 1);
    EXPECT_GT(peak(rendered(againAt, out.size())), 0.1f);
}

INSTANTIATE_TEST_SUITE_P(Cases, EspeakReset,
                         testing::Values(ResetCase{"OneTextPlaying", 1, true},
                                         ResetCase{"PlayingAndQueued", 3, true},
                                         ResetCase{"BeforeTheFirstSample", 1, false},
                                         ResetCase{"SeveralBeforeTheFirstSample", 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A text with nothing to say still ends, or a wait for it would never return.
TEST_F(EspeakSpeech, TextsWithoutWordsStillEndOnce)
{
    const std::string texts[] = {"...", ",;:!?", " ", "", "\r\n"};
    for (const std::string& text : texts) {
        sink.log.clear();
        voice->TextData(text);
        EXPECT_TRUE(renderUntilStops(1)) << '"' << text << '"';
        renderFrames(kOutputRateHz / 10);
        EXPECT_EQ(sink.stops(), 1) << '"' << text << '"';
        EXPECT_LE(sink.starts(), 1) << '"' << text << '"';
    }
}

TEST_F(EspeakSpeech, Windows1250TextIsSpokenWithItsOwnLetters)
{
    const std::size_t from = out.size();
    EXPECT_GT(spokenFrames(cp1250("Příliš žluťoučký kůň úpěl ďábelské ódy")), kOutputRateHz);
    EXPECT_GT(peak(rendered(from, out.size())), 0.1f);
    // š, ž and ť alone are the bytes a plain 8-bit reading would lose: here
    // each is spoken as its letter name.
    EXPECT_GT(spokenFrames(cp1250("š ž ť")), kOutputRateHz / 2);
}

TEST_F(EspeakSpeech, SinksAreToldUntilUnregisteredAndMaySpeakFromTheirStop)
{
    Recorder second(&mixer);
    const std::uint32_t secondKey = voice->Register(&second);
    EXPECT_NE(secondKey, key);

    // A sink that speaks again from its stop, as a wait that prints the next
    // line does.
    int chained = 0;
    sink.onStop = [&] {
        if (chained++ == 0)
            voice->TextData("dva");
    };
    voice->TextData("jedna");
    ASSERT_TRUE(renderUntilStops(2));
    EXPECT_EQ(sink.starts(), 2);
    EXPECT_EQ(second.stops(), 2);

    voice->UnRegister(secondKey);
    EXPECT_THROW(voice->UnRegister(secondKey), Error);
    voice->TextData("tři");
    ASSERT_TRUE(renderUntilStops(3));
    EXPECT_EQ(second.log.size(), 4u) << "nothing after its unregistering";
}

TEST_F(EspeakSpeech, ReleasingTheModeSilencesItAndTheEngineOutlivesNoMode)
{
    voice->TextData(kLongText);
    ASSERT_TRUE(renderUntil([&] { return sink.starts() == 1; }));
    voice.reset();
    const std::size_t releasedAt = out.size();
    renderFrames(kOutputRateHz / 2);
    EXPECT_EQ(peak(rendered(releasedAt, out.size())), 0.0f);
    EXPECT_EQ(sink.stops(), 0) << "a released mode's sinks hear nothing";

    voice = engine->Select(EspeakEngine::modes().front().modeId);
    engine.reset();
    EXPECT_THROW(voice->TextData("ahoj"), Error);
    EXPECT_NO_THROW(voice->AudioReset());
}

// Without a mixer nothing reports the end of playing: the synthesis thread
// wakes the UI, which delivers the stops.
TEST(EspeakWithoutMixer, EveryTextEndsThroughTheWakeUp)
{
    if (!EspeakEngine::available())
        GTEST_SKIP() << "espeak-ng cannot be initialised on this machine";
    EspeakEngine engine(nullptr);
    std::mutex mutex;
    std::condition_variable woken;
    int wakeUps = 0;
    engine.setWakeUp([&] {
        std::lock_guard lock(mutex);
        ++wakeUps;
        woken.notify_all();
    });
    auto voice = engine.Select(EspeakEngine::modes().front().modeId);
    Recorder sink(nullptr);
    voice->Register(&sink);
    voice->TextData("jedna");
    voice->TextData("...");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(woken.wait_for(lock, std::chrono::seconds(10), [&] { return wakeUps >= 2; }));
    }
    EXPECT_EQ(sink.log.size(), 0u) << "nothing reaches a sink off the UI thread";
    engine.deliverPending();
    EXPECT_EQ(sink.stops(), 2);
    EXPECT_EQ(sink.starts(), 0);
}

// ---------------------------------------------------------------- leading silence

using Samples = std::vector<std::int16_t>;

// The first sample above the silence level; size() when none is.
std::size_t firstLoud(const Samples& samples, int level = LeadingSilenceTrim::kSilenceLevel)
{
    const auto it = std::find_if(samples.begin(), samples.end(),
                                 [&](std::int16_t s) { return std::abs(int{s}) > level; });
    return static_cast<std::size_t>(it - samples.begin());
}

std::size_t leadInSamples(int rateHz)
{
    return static_cast<std::size_t>(rateHz * LeadingSilenceTrim::kLeadInMs / 1000);
}

// What the trimming must leave of a whole utterance: everything from the
// rise before its first loud sample on (at most the lead-in's length, from
// its first non-zero sample), unchanged.
Samples trimmedWhole(const Samples& signal, int rateHz)
{
    const std::size_t loud = firstLoud(signal);
    if (loud == signal.size())
        return {};
    std::size_t from = loud > leadInSamples(rateHz) ? loud - leadInSamples(rateHz) : 0;
    while (signal[from] == 0)
        ++from;
    return {signal.begin() + static_cast<std::ptrdiff_t>(from), signal.end()};
}

// The signal fed to a fresh trim in pieces of chunk samples, as the library's
// callback would hand it over; what it passes, in order.
Samples trimInChunks(const Samples& signal, std::size_t chunk, int rateHz)
{
    LeadingSilenceTrim trim(rateHz);
    Samples played;
    for (std::size_t at = 0; at < signal.size(); at += chunk) {
        const std::size_t n = std::min(chunk, signal.size() - at);
        const auto out = trim.take(std::span<const std::int16_t>(signal.data() + at, n));
        played.insert(played.end(), out.held.begin(), out.held.end());
        played.insert(played.end(), out.fresh.begin(), out.fresh.end());
    }
    return played;
}

// Signals shaped like the library's output, at its rate.
constexpr int kSynthRateHz = 22050;

Samples zeros(std::size_t n)
{
    return Samples(n, 0);
}
Samples tone(std::size_t n, double amplitude)
{
    Samples out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(0.3 * static_cast<double>(i))));
    return out;
}
// A fricative's rise: alternating samples growing by one every fourth.
Samples ramp(std::size_t n)
{
    Samples out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::int16_t>((i % 2 == 0 ? 1 : -1) * static_cast<int>(i / 4));
    return out;
}
Samples operator+(Samples a, const Samples& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct TrimCase {
    const char* name;
    Samples signal;
};

// Exact, sample for sample, however the utterance is cut into chunks: the
// rise may begin in chunks before the one the first loud sample is in, or
// come in chunks of a single sample; nothing after its start is dropped or
// changed, the silence inside included.
TEST(LeadingSilenceTrim, PassesEverythingFromTheRiseOnWhateverTheChunks)
{
    const TrimCase cases[] = {
        {"a voiceless stop after 49 ms",
         zeros(1080) + Samples{315, 315, 104, -1268, -2483} + tone(2000, 3000)},
        {"a soft onset after 12 ms", zeros(264) + ramp(80) + tone(2000, 5000)},
        {"a rise shorter than the lead-in", zeros(300) + Samples{1, -2, 3, -4, 5, -6} + tone(500, 8000)},
        {"a vowel at once", tone(2000, 8000)},
        {"less silence than the lead-in", zeros(5) + tone(500, 8000)},
        {"noise below the level in the silence", ramp(36) + zeros(400) + ramp(36) + tone(500, 8000)},
        {"a pause inside and silence after",
         zeros(300) + tone(200, 8000) + zeros(2000) + tone(200, 8000) + zeros(300)},
    };
    const std::size_t chunks[] = {1, 7, 21, 22, 23, 264, 441, 1080, 1081, 100000};
    for (const TrimCase& c : cases) {
        const Samples expected = trimmedWhole(c.signal, kSynthRateHz);
        ASSERT_FALSE(expected.empty()) << c.name;
        for (std::size_t chunk : chunks)
            EXPECT_EQ(trimInChunks(c.signal, chunk, kSynthRateHz), expected)
                << c.name << ", chunks of " << chunk;
    }
    // A stop after digital silence starts at once; a long soft rise keeps
    // its last millisecond below the level.
    EXPECT_EQ(trimmedWhole(cases[0].signal, kSynthRateHz).size(), cases[0].signal.size() - 1080);
    const Samples soft = trimmedWhole(cases[1].signal, kSynthRateHz);
    EXPECT_EQ(firstLoud(soft), leadInSamples(kSynthRateHz));
    EXPECT_NEAR(static_cast<double>(leadInSamples(kSynthRateHz)) * 1000.0 / kSynthRateHz, 1.0, 0.05);
}

TEST(LeadingSilenceTrim, ASilentUtterancePassesNothing)
{
    const Samples silence = ramp(30) + zeros(410) + ramp(30); // below the level throughout
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{441}})
        EXPECT_TRUE(trimInChunks(silence, chunk, kSynthRateHz).empty()) << "chunks of " << chunk;
}

// One utterance at a time through an engine, rendered at the library's own
// rate, where the mixer passes each sample through unchanged (one frame
// late), and taken from the very frame its first sample was played: until
// then, and for the first milliseconds after, the mixer renders one frame a
// call, with pauses, so the synthesis thread is never outrun there.
class EspeakUtterance : public testing::Test {
protected:
    void SetUp() override
    {
        if (!EspeakEngine::available())
            GTEST_SKIP() << "espeak-ng cannot be initialised on this machine";
        rateHz = espeak_ng_GetSampleRate();
        mixer = std::make_unique<Mixer>(rateHz);
        leadIn = leadInSamples(rateHz);
    }

    struct Spoken {
        Samples samples; // from the utterance's first sample to its end
        int starts = 0;
        int stops = 0;
    };

    Spoken speak(LeadingSilence leading, const std::string& text, const char* tag = nullptr)
    {
        EspeakEngine engine(mixer.get(), leading);
        auto voice = engine.Select(EspeakEngine::modes().front().modeId);
        Recorder sink(mixer.get());
        voice->Register(&sink);
        if (tag != nullptr)
            voice->Inject(tag);
        voice->TextData(text);

        std::vector<float> out;
        std::optional<std::size_t> startFrame;
        const std::size_t slowFrames = static_cast<std::size_t>(rateHz) / 100;
        const auto deadline = std::chrono::steady_clock::now() + kHangBound;
        while (sink.stops() == 0 && std::chrono::steady_clock::now() < deadline) {
            const bool slow = !startFrame || out.size() < *startFrame + slowFrames;
            const std::size_t frames = slow ? 1 : kBufferFrames;
            std::vector<float> stereo(2 * frames);
            mixer->render(stereo.data(), frames);
            for (std::size_t i = 0; i < frames; ++i)
                out.push_back(stereo[2 * i]);
            for (MixerEvent e; mixer->pollEvent(e);)
                engine.handleMixerEvent(e);
            engine.deliverPending();
            if (!startFrame && sink.starts() > 0)
                startFrame = out.size() - 1;
            std::this_thread::sleep_for(slow ? std::chrono::microseconds(20) : kPace);
        }
        EXPECT_EQ(sink.stops(), 1) << "the utterance ended";
        Spoken spoken;
        spoken.starts = sink.starts();
        spoken.stops = sink.stops();
        if (startFrame) {
            for (std::size_t i = *startFrame + 1; i < out.size(); ++i)
                spoken.samples.push_back(static_cast<std::int16_t>(std::lround(out[i] * 32768.0f)));
        }
        return spoken;
    }

    double ms(std::size_t samples) const { return 1000.0 * static_cast<double>(samples) / rateHz; }

    int rateHz = 0;
    std::unique_ptr<Mixer> mixer;
    std::size_t leadIn = 0;
};

// -40 dBFS: where speech is first heard at a normal listening level.
constexpr int kAudibleLevel = 327;

struct OnsetCase {
    const char* word;
    bool silenceBefore; // the library leads it with silence of its own
};

// The first audible sample comes within a couple of milliseconds of the
// utterance's first sample, whatever the word begins with; untrimmed, the
// library's own silence comes first.
TEST_F(EspeakUtterance, IsAudibleWithinACoupleOfMillisecondsOfItsStart)
{
    const OnsetCase cases[] = {{"ahoj", false}, {"pes", true}, {"tak", true}, {"hotovo", true}};
    for (const OnsetCase& c : cases) {
        const Spoken trimmed = speak(LeadingSilence::Trim, c.word);
        ASSERT_FALSE(trimmed.samples.empty()) << c.word;
        const std::size_t audible = firstLoud(trimmed.samples, kAudibleLevel);
        ASSERT_LT(audible, trimmed.samples.size()) << c.word;
        EXPECT_LE(ms(audible), 2.0) << c.word;
        if (c.silenceBefore) {
            const Spoken kept = speak(LeadingSilence::Keep, c.word);
            EXPECT_GE(ms(firstLoud(kept.samples, kAudibleLevel)), 10.0) << c.word << " untrimmed";
        }
    }
}

// A fricative rises slowly from zero, and at a quarter of the volume it
// stays below -40 dBFS for tens of milliseconds: all of that must still be
// played. Against an untrimmed synthesis of the same word: the same time
// from the first non-zero sample to the first audible one, the same energy
// there; and the untrimmed samples, trimmed, are exactly themselves minus
// the silence before the rise.
TEST_F(EspeakUtterance, ASoftOnsetKeepsItsOnset)
{
    for (const char* word : {"hora", "fík", "sova"}) {
        const std::string text = cp1250(word);
        const Spoken kept = speak(LeadingSilence::Keep, text, "\\Vol=16384\\");
        const Spoken trimmed = speak(LeadingSilence::Trim, text, "\\Vol=16384\\");
        const std::size_t keptOnset = firstLoud(kept.samples, 0);
        const std::size_t keptAudible = firstLoud(kept.samples, kAudibleLevel);
        ASSERT_LT(keptAudible, kept.samples.size()) << word;
        ASSERT_GE(keptOnset, leadIn) << word << ": the library leads it with silence";

        ASSERT_FALSE(trimmed.samples.empty()) << word;
        EXPECT_NE(trimmed.samples.front(), 0) << word << ": it starts with its rise";
        EXPECT_LE(firstLoud(trimmed.samples), leadIn) << word;
        const std::size_t trimmedAudible = firstLoud(trimmed.samples, kAudibleLevel);
        ASSERT_LT(trimmedAudible, trimmed.samples.size()) << word;
        EXPECT_NEAR(ms(trimmedAudible), ms(keptAudible - keptOnset), 3.0) << word;
        const auto energy = [](const Samples& s, std::size_t from, std::size_t to) {
            double sum = 0.0;
            for (std::size_t i = from; i < std::min(to, s.size()); ++i)
                sum += static_cast<double>(s[i]) * s[i];
            return sum;
        };
        const std::size_t window = keptAudible - keptOnset + static_cast<std::size_t>(rateHz) / 50;
        const double keptEnergy = energy(kept.samples, keptOnset, keptOnset + window);
        const double trimmedEnergy = energy(trimmed.samples, 0, window);
        // Two syntheses of a word differ a little (the library's noise and
        // pitch jitter carry over from one utterance to the next).
        EXPECT_GT(trimmedEnergy, 0.6 * keptEnergy) << word;
        EXPECT_LT(trimmedEnergy, 1.6 * keptEnergy) << word;

        const Samples expected = trimmedWhole(kept.samples, rateHz);
        for (std::size_t chunk : {std::size_t{1}, static_cast<std::size_t>(rateHz) / 50})
            EXPECT_EQ(trimInChunks(kept.samples, chunk, rateHz), expected) << word << ", chunks of " << chunk;
    }
}

// The longest run of silence between the first and the last audible sample.
std::size_t longestPauseInside(const Samples& s)
{
    const std::size_t first = firstLoud(s, kAudibleLevel);
    std::size_t last = first;
    for (std::size_t i = first; i < s.size(); ++i) {
        if (std::abs(int{s[i]}) > kAudibleLevel)
            last = i;
    }
    std::size_t longest = 0, run = 0;
    for (std::size_t i = first; i <= last && i < s.size(); ++i) {
        run = std::abs(int{s[i]}) <= LeadingSilenceTrim::kSilenceLevel ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The library's pause at a comma is silence inside the utterance, and what
// follows the first sound is played whole: only the leading silence differs.
TEST_F(EspeakUtterance, SilenceInsideAnUtteranceIsKept)
{
    const std::string text = cp1250("ano, ne");
    const Spoken kept = speak(LeadingSilence::Keep, text);
    const Spoken trimmed = speak(LeadingSilence::Trim, text);
    const std::size_t keptPause = longestPauseInside(kept.samples);
    const std::size_t trimmedPause = longestPauseInside(trimmed.samples);
    ASSERT_GE(ms(keptPause), 50.0) << "the comma's pause, untrimmed";
    EXPECT_NEAR(ms(trimmedPause), ms(keptPause), 0.1 * ms(keptPause));
    const auto fromFirstAudible = [&](const Samples& s) {
        return ms(s.size() - std::min(s.size(), firstLoud(s, kAudibleLevel)));
    };
    EXPECT_NEAR(fromFirstAudible(trimmed.samples), fromFirstAudible(kept.samples),
                0.05 * fromFirstAudible(kept.samples));
}

// A text with nothing to say is all silence, trimmed to nothing: it still
// begins and ends on the stream, at once, so a wait for it returns.
TEST_F(EspeakUtterance, ASilentTextStillBeginsAndEnds)
{
    for (const char* text : {" ", "...", ",;:!?", ""}) {
        const Spoken spoken = speak(LeadingSilence::Trim, text);
        EXPECT_EQ(spoken.starts, 1) << '"' << text << '"';
        EXPECT_EQ(spoken.stops, 1) << '"' << text << '"';
        EXPECT_LE(spoken.samples.size(), 2u) << '"' << text << '"';
        EXPECT_EQ(firstLoud(spoken.samples, 0), spoken.samples.size()) << '"' << text << '"';
    }
}

// ---------------------------------------------------------------- settings

enum class Attribute { Speed, Pitch, Volume };

struct AttributeCase {
    Attribute attribute;
    std::uint32_t set;
    std::uint32_t expected;
};

TEST(EspeakAttributes, SetsClampToTheRangeAndReadBack)
{
    if (!EspeakEngine::available())
        GTEST_SKIP() << "espeak-ng cannot be initialised on this machine";
    // The voice dialog learns the range by setting 0 and the largest value
    // and reading back.
    const AttributeCase cases[] = {
        {Attribute::Speed, 0, EspeakRanges::kSlowestWpm},
        {Attribute::Speed, 0xFFFFFFFFu, EspeakRanges::kFastestWpm},
        {Attribute::Speed, 79, 80},
        {Attribute::Speed, 451, 450},
        {Attribute::Speed, 300, 300},
        {Attribute::Pitch, 0, 0},
        {Attribute::Pitch, 0xFFFF, EspeakRanges::kHighestPitch},
        {Attribute::Pitch, 101, 100},
        {Attribute::Pitch, 37, 37},
        {Attribute::Volume, 0, 0},
        {Attribute::Volume, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {Attribute::Volume, 0xFF00FF00u, 0xFF00FF00u},
        {Attribute::Volume, 0x00001234u, 0x00001234u},
    };
    EspeakEngine engine(nullptr);
    auto voice = engine.Select(EspeakEngine::modes().front().modeId);
    TtsAttributes& a = voice->attributes();
    for (const AttributeCase& c : cases) {
        std::uint32_t got = 0;
        std::uint16_t pitch = 0;
        switch (c.attribute) {
        case Attribute::Speed:
            ASSERT_EQ(a.SpeedSet(c.set), TtsResult::Ok);
            ASSERT_EQ(a.SpeedGet(got), TtsResult::Ok);
            break;
        case Attribute::Pitch:
            ASSERT_EQ(a.PitchSet(static_cast<std::uint16_t>(c.set)), TtsResult::Ok);
            ASSERT_EQ(a.PitchGet(pitch), TtsResult::Ok);
            got = pitch;
            break;
        case Attribute::Volume:
            ASSERT_EQ(a.VolumeSet(c.set), TtsResult::Ok);
            ASSERT_EQ(a.VolumeGet(got), TtsResult::Ok);
            break;
        }
        EXPECT_EQ(got, c.expected) << "attribute " << static_cast<int>(c.attribute) << " set to " << c.set;
    }
}

struct TagCase {
    const char* tag;
    bool accepted;
    std::uint32_t speed, pitch, volume; // read back afterwards
};

// Tags set the same values as the attributes, clamped the same way; a tag
// that is not understood is refused whole and changes nothing.
TEST(EspeakAttributes, TagsSetWhatTheAttributesRead)
{
    if (!EspeakEngine::available())
        GTEST_SKIP() << "espeak-ng cannot be initialised on this machine";
    constexpr std::uint32_t kStartSpeed = 200, kStartPitch = 40, kStartVolume = 0x80008000u;
    const TagCase cases[] = {
        {"\\Spd=300\\", true, 300, kStartPitch, kStartVolume},
        {"\\Spd=5\\", true, 80, kStartPitch, kStartVolume},
        {"\\Spd=99999999999999\\", true, 450, kStartPitch, kStartVolume},
        {"\\Pit=1000\\", true, kStartSpeed, 100, kStartVolume},
        {"\\pit=0\\", true, kStartSpeed, 0, kStartVolume},
        {"\\Vol=65280\\", true, kStartSpeed, kStartPitch, 0xFF00FF00u},
        {"\\Vol=70000\\", true, kStartSpeed, kStartPitch, 0xFFFFFFFFu},
        {"\\Spd=120\\\\Pit=60\\\\Vol=0\\", true, 120, 60, 0},
        {"\\Emp\\", true, kStartSpeed, kStartPitch, kStartVolume},
        {"", true, kStartSpeed, kStartPitch, kStartVolume},
        {"Spd=300", false, kStartSpeed, kStartPitch, kStartVolume},
        {"\\Spd=300", false, kStartSpeed, kStartPitch, kStartVolume},
        {"\\Spd=\\", false, kStartSpeed, kStartPitch, kStartVolume},
        {"\\Spd=-5\\", false, kStartSpeed, kStartPitch, kStartVolume},
        {"\\Spd=300\\x", false, kStartSpeed, kStartPitch, kStartVolume},
        {"\\Pit=60\\\\Spd=1x\\", false, kStartSpeed, kStartPitch, kStartVolume},
    };
    EspeakEngine engine(nullptr);
    for (const TagCase& c : cases) {
        auto voice = engine.Select(EspeakEngine::modes().front().modeId);
        TtsAttributes& a = voice->attributes();
        a.SpeedSet(kStartSpeed);
        a.PitchSet(kStartPitch);
        a.VolumeSet(kStartVolume);
        if (c.accepted)
            EXPECT_NO_THROW(voice->Inject(c.tag)) << c.tag;
        else
            EXPECT_THROW(voice->Inject(c.tag), Error) << c.tag;
        std::uint32_t speed = 0, volume = 0;
        std::uint16_t pitch = 0;
        a.SpeedGet(speed);
        a.PitchGet(pitch);
        a.VolumeGet(volume);
        EXPECT_EQ(speed, c.speed) << c.tag;
        EXPECT_EQ(pitch, c.pitch) << c.tag;
        EXPECT_EQ(volume, c.volume) << c.tag;
    }
}

// The tags must reach what is heard: the rate its length, the pitch its
// fundamental, the volume its loudness.
TEST_F(EspeakSpeech, SpeedTagChangesHowLongATextSounds)
{
    voice->Inject("\\Spd=80\\");
    const std::uint64_t slow = spokenFrames(kLongText);
    voice->Inject("\\Spd=400\\");
    const std::uint64_t fast = spokenFrames(kLongText);
    EXPECT_GT(slow, 3 * fast) << "80 against 400 words per minute";
}

TEST_F(EspeakSpeech, PitchTagChangesTheVoicesFundamental)
{
    const std::string text = cp1250("máma má málo");
    voice->Inject("\\Pit=0\\");
    std::size_t from = out.size();
    spokenFrames(text);
    const double low = medianPitchHz(rendered(from, out.size()), kOutputRateHz);
    voice->Inject("\\Pit=100\\");
    from = out.size();
    spokenFrames(text);
    const double high = medianPitchHz(rendered(from, out.size()), kOutputRateHz);
    ASSERT_GT(low, 0.0);
    EXPECT_GT(high, 1.4 * low) << low << " Hz against " << high << " Hz";
}

TEST_F(EspeakSpeech, VolumeTagScalesTheLoudness)
{
    const auto loudness = [&](const char* tag) {
        voice->Inject(tag);
        const std::size_t from = out.size();
        spokenFrames("ahoj");
        return peak(rendered(from, out.size()));
    };
    const float full = loudness("\\Vol=65535\\");
    const float quarter = loudness("\\Vol=16384\\");
    const float none = loudness("\\Vol=0\\");
    ASSERT_GT(full, 0.1f);
    EXPECT_NEAR(quarter / full, 0.25f, 0.1f);
    EXPECT_LT(none, 0.01f * full);
}

// ---------------------------------------------------------------- the system voice

class SystemVoiceTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "speech_platform_test";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }

    void SetUp() override
    {
        QObject::connect(&voice, &SystemVoice::streamStarted, [this] { events.push_back("started"); });
        QObject::connect(&voice, &SystemVoice::streamEnded, [this] { events.push_back("ended"); });
        QObject::connect(&voice, &SystemVoice::failed, [this](const QString& why) { reason = why; });
    }

    int count(const std::string& what) const
    {
        return static_cast<int>(std::count(events.begin(), events.end(), what));
    }

    // Pumps the UI's events until the condition holds or the time is up.
    bool pumpUntil(const std::function<bool()>& done, int ms)
    {
        const QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    // The bound on a short word: its start, its speaking, and slack.
    static constexpr int kShortTextMs = SystemVoice::kStartBoundMs + 10'000;

    SystemVoice voice;
    std::vector<std::string> events;
    QString reason;
};

// With a service, without one, or with one that hangs: a text always ends,
// once, and a start never comes after its end.
TEST_F(SystemVoiceTest, EveryTextEndsOnceWithinItsBound)
{
    voice.speak(QStringLiteral("test"));
    ASSERT_TRUE(pumpUntil([&] { return count("ended") == 1; }, kShortTextMs));
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(count("ended"), 1);
    EXPECT_LE(count("started"), 1);
    EXPECT_EQ(events.back(), "ended");
}

TEST_F(SystemVoiceTest, PurgeEndsEverythingAtOnceAndLaterTextsQueueInOrder)
{
    voice.speak(QStringLiteral("Toto je delší věta, která se nestihne doříct."));
    voice.speak(QStringLiteral("A tahle čeká ve frontě."));
    voice.purge();
    EXPECT_EQ(count("ended"), 2) << "the one in progress and the queued one, before purge returns";
    voice.speak(QStringLiteral("první"));
    voice.speak(QStringLiteral("druhá"));
    EXPECT_EQ(count("ended"), 2) << "a second text waits for the first; it does not cut it";
    ASSERT_TRUE(pumpUntil([&] { return count("ended") == 4; }, 2 * kShortTextMs));
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(count("ended"), 4) << "one end per text, late reports notwithstanding";
    EXPECT_EQ(events.back(), "ended");
    // Each start belongs to the text after the previous end: never two
    // starts without an end between them.
    int open = 0;
    for (const std::string& e : events) {
        open += e == "started" ? 1 : 0;
        EXPECT_LE(open, 1);
        if (e == "ended")
            open = 0;
    }
}

TEST_F(SystemVoiceTest, AnEmptyTextEndsBeforeSpeakReturns)
{
    voice.speak(QString());
    voice.speak(QStringLiteral("  "));
    EXPECT_EQ(count("ended"), 2);
    EXPECT_EQ(count("started"), 0);
}

TEST_F(SystemVoiceTest, SpeaksWhenTheSystemsSpeechServiceAnswers)
{
    voice.speak(QStringLiteral("test"));
    ASSERT_TRUE(pumpUntil([&] { return count("ended") == 1; }, kShortTextMs));
    if (count("started") == 0) {
        EXPECT_FALSE(voice.available());
        EXPECT_FALSE(reason.isEmpty()) << "the failure is told";
        GTEST_SKIP() << "no system speech service answers here: " << reason.toStdString();
    }
    EXPECT_TRUE(voice.available());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "started");
}

} // namespace
} // namespace kalmira::platform
