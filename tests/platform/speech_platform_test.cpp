#include "platform/EspeakEngine.h"
#include "platform/Mixer.h"
#include "platform/SignalProbe.h"
#include "platform/SystemVoice.h"
#include "runtime/Cp1250.h"
#include "runtime/Error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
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
