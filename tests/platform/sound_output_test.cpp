// The sound commands heard end to end: the shipped bank, the wave list, the
// mixer and a real SDL device whose disk driver writes every rendered buffer
// to a raw file, which the tests then take apart. Nothing here is faked but
// the main window's timer, which runs on the real clock as the window's does.

#include "base/Host.h"
#include "files/SoundBank.h"
#include "platform/AudioDevice.h"
#include "platform/WaveList.h"
#include "runtime/Sound.h"
#include "runtime/SoundCommands.h"
#include "support/AudioCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef KALMIRA_SOUNDS_DAT
#error "KALMIRA_SOUNDS_DAT must name the generated sounds.dat"
#endif

namespace kalmira {
namespace {

using test::ScopedEnvironment;
using test::soundingSpans;
using test::Span;

using Clock = std::chrono::steady_clock;

// The main window's part in a sound command, on the real clock: the timer
// fires at its deadline and its handler clears soundWait. No key ever comes.
class RealTimeHost final : public Host {
public:
    RealTimeHost() { setHost(this); }
    ~RealTimeHost() override { setHost(nullptr); }
    RealTimeHost(const RealTimeHost&) = delete;
    RealTimeHost& operator=(const RealTimeHost&) = delete;

    void processMessages() override {}
    void waitForMessages() override
    {
        if (!deadline_)
            throw std::logic_error("a wait with no timer and no key never ends");
        std::this_thread::sleep_until(*deadline_);
        const std::chrono::duration<double, std::milli> late = Clock::now() - *deadline_;
        mostLateMs_ = std::max(mostLateMs_, late.count());
        deadline_.reset();
        soundWait = false;
    }
    void startSoundTimer(int ms) override
    {
        if (ms > 0)
            deadline_ = Clock::now() + std::chrono::milliseconds(ms);
        else
            deadline_.reset();
    }
    void stopSoundTimer() override { deadline_.reset(); }
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void screenChanged() override {}

    // How late the timer fired at worst since the last reset: a busy
    // machine wakes a sleeper late.
    double mostLateMs() const { return mostLateMs_; }
    void resetLateness() { mostLateMs_ = 0.0; }

private:
    std::optional<Clock::time_point> deadline_;
    double mostLateMs_ = 0.0;
};

// A real sleep that gives up after a few seconds, so that an audio thread
// that never plays a click out fails the test instead of hanging it.
platform::WaveList::SleepMs boundedSleep()
{
    return [polls = 0](int ms) mutable {
        if (++polls > 500)
            throw std::runtime_error("the audio thread never played the wave out");
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
}

// ------------------------------------------------------------------ analysis

// Frames [begin, end) of one channel.

// Rising zero crossings inside [begin, end), placed between samples by
// linear interpolation. The shipped snd waves are sums of odd harmonics that
// stay on one side of zero for a whole half period, so a tone has exactly one
// rising crossing per period.
std::vector<double> risingCrossings(const std::vector<float>& signal, std::size_t begin, std::size_t end)
{
    std::vector<double> crossings;
    for (std::size_t i = std::max<std::size_t>(begin, 1); i < end; ++i) {
        const float before = signal[i - 1];
        const float now = signal[i];
        if (before < 0.0f && now >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + before / (before - now));
    }
    return crossings;
}

double sumOfSquaredDeviations(const std::vector<double>& values, std::size_t from, std::size_t to)
{
    double mean = 0.0;
    for (std::size_t i = from; i < to; ++i)
        mean += values[i];
    mean /= static_cast<double>(to - from);
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += (values[i] - mean) * (values[i] - mean);
    return sum;
}

double meanOf(const std::vector<double>& values, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += values[i];
    return sum / static_cast<double>(to - from);
}

// Two snd calls on the same voice may follow each other without a gap (the
// stop and the next start land in the same buffer), so a sounding span is
// cut where its period changes: at the split that leaves the periods on
// either side most even, when the two sides differ by more than 5 %.
void splitByPitch(const std::vector<float>& signal, Span span, int depth, std::vector<Span>& tones)
{
    const std::vector<double> crossings = risingCrossings(signal, span.begin, span.end);
    constexpr std::size_t kMinPeriodsASide = 3;
    if (depth < 8 && crossings.size() >= 2 * kMinPeriodsASide + 3) {
        std::vector<double> periods;
        for (std::size_t i = 1; i < crossings.size(); ++i)
            periods.push_back(crossings[i] - crossings[i - 1]);
        // periods[k] straddles the change and belongs to neither side.
        std::size_t best = 0;
        double bestCost = std::numeric_limits<double>::infinity();
        for (std::size_t k = kMinPeriodsASide; k + kMinPeriodsASide < periods.size(); ++k) {
            const double cost = sumOfSquaredDeviations(periods, 0, k) +
                                sumOfSquaredDeviations(periods, k + 1, periods.size());
            if (cost < bestCost) {
                bestCost = cost;
                best = k;
            }
        }
        if (best != 0) {
            const double left = meanOf(periods, 0, best);
            const double right = meanOf(periods, best + 1, periods.size());
            if (std::fabs(left - right) > 0.05 * std::min(left, right)) {
                const auto cut =
                    static_cast<std::size_t>(std::lround((crossings[best] + crossings[best + 1]) / 2));
                splitByPitch(signal, {span.begin, cut}, depth + 1, tones);
                splitByPitch(signal, {cut, span.end}, depth + 1, tones);
                return;
            }
        }
    }
    tones.push_back(span);
}

struct Tone {
    Span span;
    double frequencyHz = 0.0;
    double rms = 0.0;
};

// Pitch and level from whole periods of the steady part, a millisecond in
// from either edge, so that a cut period at the start or the end counts for
// nothing.
Tone measureTone(const std::vector<float>& signal, Span span, int rateHz)
{
    Tone tone{span};
    const auto margin = static_cast<std::size_t>(rateHz / 1000);
    if (span.frames() <= 2 * margin)
        return tone;
    const std::vector<double> crossings = risingCrossings(signal, span.begin + margin, span.end - margin);
    if (crossings.size() < 2)
        return tone;
    const double first = crossings.front();
    const double last = crossings.back();
    tone.frequencyHz = static_cast<double>(crossings.size() - 1) * rateHz / (last - first);
    const auto from = static_cast<std::size_t>(std::lround(first));
    const auto to = static_cast<std::size_t>(std::lround(last));
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(signal[i]) * signal[i];
    tone.rms = std::sqrt(sum / static_cast<double>(to - from));
    return tone;
}

std::vector<Tone> tonesIn(const std::vector<float>& signal, int rateHz)
{
    std::vector<Span> spans;
    for (const Span& sounding : soundingSpans(signal, static_cast<std::size_t>(rateHz / 500)))
        splitByPitch(signal, sounding, 0, spans);
    std::vector<Tone> tones;
    for (const Span& span : spans)
        tones.push_back(measureTone(signal, span, rateHz));
    return tones;
}

double msOf(std::size_t frames, int rateHz)
{
    return 1000.0 * static_cast<double>(frames) / rateHz;
}

std::string describe(const std::vector<Tone>& tones, int rateHz)
{
    std::string text;
    for (const Tone& t : tones)
        text += "\n  at " + std::to_string(msOf(t.span.begin, rateHz)) +
                " ms: " + std::to_string(msOf(t.span.frames(), rateHz)) + " ms, " +
                std::to_string(t.frequencyHz) + " Hz, rms " + std::to_string(t.rms);
    return text;
}

// ------------------------------------------------------------------ fixture

class SoundOutputTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Only the disk driver lets the test hear what went out, whatever
        // the shell that started the test asks for.
        environment_.set("SDL_AUDIODRIVER", "disk");
        bank_ = readSoundBankFile(KALMIRA_SOUNDS_DAT);
        saved_ = {deviceSounds, soundVolume, lastTimbre, lastDuration};
        deviceSounds = true;
        soundVolume = 0;
        soundWait = false;
    }

    void TearDown() override
    {
        closeOutput();
        setSoundWaves(nullptr);
        deviceSounds = saved_.deviceSounds;
        soundVolume = saved_.soundVolume;
        lastTimbre = saved_.lastTimbre;
        lastDuration = saved_.lastDuration;
        soundWait = false;
        std::error_code ignored;
        for (const auto& path : rawPaths_)
            std::filesystem::remove(path, ignored);
    }

    // Opens the device on a raw file of its own and puts the shipped bank on
    // its mixer, as start-up does.
    void openOutput()
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        rawPaths_.push_back(std::filesystem::path(testing::TempDir()) /
                            ("kalmira-" + std::string(info->name()) + "-" + std::to_string(::getpid()) + "-" +
                             std::to_string(rawPaths_.size()) + ".raw"));
        ScopedEnvironment file;
        file.set("SDL_DISKAUDIOFILE", rawPaths_.back().string());
        device_.open();
        rateHz_ = device_.rateHz();
        bufferMs_ = device_.bufferPeriodMs();
        waves_.setMixer(&device_.mixer());
        waves_.load(bank_);
        setSoundWaves(&waves_);
        calls_.clear();
        host_.resetLateness();
        // Let the driver settle into its pace, so that every sound is found
        // after some silence as it would be in a session.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    void closeOutput()
    {
        waves_.setMixer(nullptr);
        device_.close();
    }

    // Closes the device, which flushes the file, and returns its left
    // channel. Every mixed voice here is mono, so the right channel must be
    // the same: a file read in the wrong format would not be.
    std::vector<float> closeAndReadOutput()
    {
        closeOutput();
        std::ifstream file(rawPaths_.back(), std::ios::binary);
        if (!file)
            throw std::runtime_error("the disk driver wrote no " + rawPaths_.back().string());
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        constexpr std::size_t kFrameBytes = 2 * sizeof(float);
        EXPECT_EQ(bytes.size() % kFrameBytes, 0u) << "float stereo frames";
        std::vector<float> left(bytes.size() / kFrameBytes);
        std::size_t channelsDiffer = 0;
        for (std::size_t i = 0; i < left.size(); ++i) {
            float frame[2];
            std::copy_n(bytes.data() + i * kFrameBytes, kFrameBytes, reinterpret_cast<char*>(frame));
            left[i] = frame[0];
            if (frame[0] != frame[1])
                ++channelsDiffer;
        }
        EXPECT_EQ(channelsDiffer, 0u) << "a mono wave goes to both channels alike";
        return left;
    }

    // snd, with what the wall clock and the mixer's clock saw of it.
    void timedSnd(const std::vector<double>& frequencies, double durationMs, double timbre)
    {
        Call call{Clock::now(), {}, device_.mixer().renderedFrameCount(), 0};
        snd(frequencies, durationMs, timbre);
        call.returnedAt = Clock::now();
        call.framesAtReturn = device_.mixer().renderedFrameCount();
        calls_.push_back(call);
    }

    // Later than this, a wake-up shows a busy machine: an idle one wakes a
    // sleeper within a fraction of a millisecond.
    static constexpr double kTimerLateMs = 2.0;

    // A tone's length is the time between two buffer boundaries on the
    // audio thread, set by a timer on the UI thread: it matches the request
    // only while the machine keeps real time. Empty when it did through
    // every timed call; else what went wrong, so that the run can be
    // repeated rather than judged. Only the machine's part is looked at
    // (the timer's wake-up, the audio thread's pace); how long snd itself
    // takes is left to the tone lengths.
    std::string realTimeSpoiled() const
    {
        if (host_.mostLateMs() > kTimerLateMs)
            return "the timer fired " + std::to_string(host_.mostLateMs()) + " ms late";
        for (const Call& call : calls_) {
            const double wallMs =
                std::chrono::duration<double, std::milli>(call.returnedAt - call.calledAt).count();
            const double renderedMs = msOf(call.framesAtReturn - call.framesAtCall, rateHz_);
            if (std::fabs(renderedMs - wallMs) > 2 * bufferMs_)
                return "the audio thread rendered " + std::to_string(renderedMs) + " ms in " +
                       std::to_string(wallMs) + " ms";
        }
        return {};
    }

    // Plays the scenario into a fresh output until a run in which the
    // machine kept real time, and returns that run's output. After ten
    // spoiled runs there is nothing to judge: when the timer woke late in
    // any of them the machine was busy and the test is skipped; when it
    // never did, the audio thread alone fell behind, and that fails.
    template <class Scenario> std::optional<std::vector<float>> outputInRealTime(Scenario scenario)
    {
        constexpr int kRuns = 10;
        std::string spoiled;
        bool machineBusy = false;
        for (int run = 0; run < kRuns; ++run) {
            openOutput();
            scenario();
            std::vector<float> out = closeAndReadOutput();
            spoiled = realTimeSpoiled();
            if (spoiled.empty()) {
                RecordProperty("spoiled_runs", run);
                return out;
            }
            machineBusy = machineBusy || host_.mostLateMs() > kTimerLateMs;
        }
        if (machineBusy) {
            // GTEST_SKIP returns from the function it is in.
            [&] {
                GTEST_SKIP() << "the machine was too busy to keep real time in " << kRuns
                             << " runs: " << spoiled;
            }();
        } else {
            ADD_FAILURE() << "the audio thread did not keep pace in " << kRuns << " runs: " << spoiled;
        }
        return std::nullopt;
    }

    // The tolerance of a tone's length in the output: the start lands on the
    // buffer after the call and the stop on the buffer after the timer, each
    // up to a buffer late, the driver paces its buffers in whole
    // milliseconds, and a tone that follows another without a gap is told
    // apart from it only to within a period.
    double lengthToleranceMs(double frequencyHz) const { return 2 * bufferMs_ + 1000.0 / frequencyHz + 1.0; }

    struct Call {
        Clock::time_point calledAt;
        Clock::time_point returnedAt;
        std::uint64_t framesAtCall;
        std::uint64_t framesAtReturn;
    };

    ScopedEnvironment environment_;
    std::vector<std::filesystem::path> rawPaths_;
    RealTimeHost host_;
    std::vector<WaveItemData> bank_;
    platform::AudioDevice device_; // before the wave list, which must let go of its mixer first
    platform::WaveList waves_{boundedSleep()};
    int rateHz_ = 0;
    double bufferMs_ = 0.0;
    std::vector<Call> calls_;
    struct {
        bool deviceSounds;
        int soundVolume;
        std::uint8_t lastTimbre;
        int lastDuration;
    } saved_{};
};

TEST_F(SoundOutputTest, TwoSndCallsOf50MsComeOutAt400And600HzAndTheirLengths)
{
    const std::optional<std::vector<float>> played = outputInRealTime([&] {
        timedSnd({400}, 50, 3);
        timedSnd({600}, 50, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a tail of silence
    });
    if (!played)
        return; // skipped or failed, with the reason
    const std::vector<float>& out = *played;
    const std::vector<Tone> tones = tonesIn(out, rateHz_);
    ASSERT_EQ(tones.size(), 2u) << describe(tones, rateHz_);
    EXPECT_NEAR(tones[0].frequencyHz, 400.0, 2.0) << describe(tones, rateHz_);
    EXPECT_NEAR(tones[1].frequencyHz, 600.0, 2.0) << describe(tones, rateHz_);
    EXPECT_NEAR(msOf(tones[0].span.frames(), rateHz_), 50.0, lengthToleranceMs(400))
        << describe(tones, rateHz_);
    EXPECT_NEAR(msOf(tones[1].span.frames(), rateHz_), 50.0, lengthToleranceMs(400))
        << describe(tones, rateHz_);
    // The second call starts its tone no later than a buffer after the first
    // one's stop: what lies between them is at most that.
    EXPECT_LE(msOf(tones[1].span.begin - tones[0].span.end, rateHz_), bufferMs_ + 1.0)
        << describe(tones, rateHz_);
    // Nothing goes on sounding after the last stop.
    EXPECT_GE(msOf(out.size() - tones[1].span.end, rateHz_), 50.0) << describe(tones, rateHz_);
}

TEST_F(SoundOutputTest, AChordSoundsBothNotesForItsDuration)
{
    const std::optional<std::vector<float>> played = outputInRealTime([&] {
        timedSnd({400, 600}, 50, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    });
    if (!played)
        return; // skipped or failed, with the reason
    const std::vector<float>& out = *played;
    const std::vector<Span> sounding = soundingSpans(out, static_cast<std::size_t>(rateHz_ / 500));
    ASSERT_EQ(sounding.size(), 1u);
    EXPECT_NEAR(msOf(sounding[0].frames(), rateHz_), 50.0, lengthToleranceMs(400));

    // Both notes, and 500 Hz between them, fit whole cycles into 10 ms, so
    // over whole 10 ms blocks of the steady part each level is measured
    // without the others leaking into it.
    const auto margin = static_cast<std::size_t>(rateHz_ / 200);
    const auto block = static_cast<std::size_t>(rateHz_ / 100);
    ASSERT_GT(sounding[0].frames(), 2 * margin + 2 * block);
    const std::size_t from = sounding[0].begin + margin;
    const std::size_t to = from + (sounding[0].frames() - 2 * margin) / block * block;
    const auto levelAt = [&](double hz) {
        constexpr double kPi = 3.14159265358979323846;
        double re = 0.0;
        double im = 0.0;
        for (std::size_t i = from; i < to; ++i) {
            const double phase = 2 * kPi * hz * static_cast<double>(i) / rateHz_;
            re += out[i] * std::cos(phase);
            im += out[i] * std::sin(phase);
        }
        return 2.0 * std::hypot(re, im) / static_cast<double>(to - from);
    };
    const double at400 = levelAt(400);
    const double at600 = levelAt(600);
    const double at500 = levelAt(500);
    // Voices 1 and 2 of timbre 3 are the same wave at the same volume.
    EXPECT_NEAR(at600 / at400, 1.0, 0.05) << at400 << " " << at600;
    EXPECT_LT(at500, 0.01 * at400) << "nothing between the two notes";
}

TEST_F(SoundOutputTest, AClickIsOneBurstAsLongAsItsWave)
{
    const WaveItemData* wave = findWave(bank_, "click15");
    ASSERT_NE(wave, nullptr);
    const std::optional<PcmFormat> format = playablePcmFormat(wave->format);
    ASSERT_TRUE(format.has_value());
    const platform::SampleBuffer samples(wave->samples, format->bitsPerSample, format->channels,
                                         static_cast<int>(format->rateHz));
    const std::vector<float>& values = samples.samples();
    const auto firstSound = std::find_if(values.begin(), values.end(), [](float v) { return v != 0.0f; });
    const auto lastSound = std::find_if(values.rbegin(), values.rend(), [](float v) { return v != 0.0f; });
    ASSERT_NE(firstSound, values.end());
    const auto soundingSamples = static_cast<std::size_t>(std::distance(firstSound, lastSound.base()));
    const double waveMs = 1000.0 *
                          static_cast<double>(soundingSamples / static_cast<std::size_t>(format->channels)) /
                          format->rateHz;
    float wavePeak = 0.0f;
    for (float v : values)
        wavePeak = std::max(wavePeak, std::fabs(v));

    openOutput();
    click(15);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const std::vector<float> out = closeAndReadOutput();
    const std::vector<Span> bursts = soundingSpans(out, static_cast<std::size_t>(rateHz_ / 500));
    ASSERT_EQ(bursts.size(), 1u);
    // A click plays out whole, with no timer involved: its length is the
    // wave's, to within the interpolation across its first and last sample.
    EXPECT_NEAR(msOf(bursts[0].frames(), rateHz_), waveMs, 0.5);
    float outPeak = 0.0f;
    for (std::size_t i = bursts[0].begin; i < bursts[0].end; ++i)
        outPeak = std::max(outPeak, std::fabs(out[i]));
    // At full volume; interpolation may land beside the wave's highest sample.
    EXPECT_LE(outPeak, wavePeak + 1e-6f);
    EXPECT_GT(outPeak, 0.7f * wavePeak);
}

TEST_F(SoundOutputTest, VolumeMinus2000IsATenthOfTheAmplitude)
{
    // A starved audio thread could take a start and its stop in the same
    // buffer, and a tone would vanish: only a run in real time is judged.
    const std::optional<std::vector<float>> played = outputInRealTime([&] {
        soundVolume = 0;
        timedSnd({400}, 50, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(60)); // keeps the two tones apart
        soundVolume = -2000;
        timedSnd({400}, 50, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    });
    if (!played)
        return; // skipped or failed, with the reason
    const std::vector<float>& out = *played;
    const std::vector<Tone> tones = tonesIn(out, rateHz_);
    ASSERT_EQ(tones.size(), 2u) << describe(tones, rateHz_);
    EXPECT_NEAR(tones[0].frequencyHz, 400.0, 2.0);
    EXPECT_NEAR(tones[1].frequencyHz, 400.0, 2.0);
    ASSERT_GT(tones[0].rms, 0.05) << "the shipped tones are well above the noise";
    EXPECT_NEAR(tones[1].rms / tones[0].rms, 0.1, 0.003) << describe(tones, rateHz_);
}

} // namespace
} // namespace kalmira
