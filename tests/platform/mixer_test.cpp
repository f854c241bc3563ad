#include "base/Error.h"
#include "platform/Mixer.h"
#include "platform/SignalProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kalmira::platform {
namespace {

using test::channel;
using test::estimateFrequencyHz;
using test::pcm16;
using test::peak;
using test::renderStereo;
using test::sinePeriod64;

constexpr int kRateHz = 48000;

std::shared_ptr<const SampleBuffer> buffer16(const std::vector<std::int16_t>& samples, int channels = 1,
                                             int rateHz = kRateHz)
{
    return std::make_shared<const SampleBuffer>(pcm16(samples), 16, channels, rateHz);
}

std::vector<MixerEvent> drainEvents(Mixer& mixer)
{
    std::vector<MixerEvent> events;
    MixerEvent event;
    while (mixer.pollEvent(event))
        events.push_back(event);
    return events;
}

bool allZero(const std::vector<float>& samples)
{
    for (float v : samples) {
        if (v != 0.0f)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- pitch

struct PitchCase {
    int bitsPerSample;
    int channelCount;
    int toneHz;
};

class MixerPitch : public testing::TestWithParam<PitchCase> {};

// A looped 64-frame period played at 64 × f frames per second must sound at f
// Hz on both channels, whatever the source's sample format.
TEST_P(MixerPitch, LoopedPeriodAt64TimesFSoundsAtF)
{
    const PitchCase c = GetParam();
    Mixer mixer(kRateHz);
    const auto wave = std::make_shared<const SampleBuffer>(sinePeriod64(c.bitsPerSample, c.channelCount),
                                                           c.bitsPerSample, c.channelCount, 22050);
    const VoiceId voice = *mixer.createVoice(wave);
    mixer.start(voice, 64.0 * c.toneHz, 0, true);

    const std::vector<float> out = renderStereo(mixer, kRateHz); // one second
    for (int side = 0; side < 2; ++side) {
        const double hz = estimateFrequencyHz(channel(out, side), kRateHz);
        EXPECT_NEAR(hz, c.toneHz, c.toneHz * 0.001) << "channel " << side;
    }
    EXPECT_TRUE(mixer.isPlaying(voice)); // a loop never ends by itself
}

INSTANTIATE_TEST_SUITE_P(Formats, MixerPitch,
                         testing::Values(PitchCase{16, 1, 440}, PitchCase{16, 1, 1000}, PitchCase{8, 1, 440},
                                         PitchCase{16, 2, 1000}, PitchCase{8, 2, 2024}, PitchCase{16, 1, 50}),
                         [](const testing::TestParamInfo<PitchCase>& info) {
                             const PitchCase& c = info.param;
                             return std::to_string(c.bitsPerSample) + "bit" +
                                    (c.channelCount == 2 ? "Stereo" : "Mono") + std::to_string(c.toneHz) +
                                    "Hz";
                         });

TEST(MixerRate, ZeroPlaysAtTheWavesOwnRateAndChangesApplyToAPlayingVoice)
{
    Mixer mixer(kRateHz);
    // Own rate 64 × 300: 300 Hz at rate 0.
    const auto wave = std::make_shared<const SampleBuffer>(sinePeriod64(16, 1), 16, 1, 64 * 300);
    const VoiceId voice = *mixer.createVoice(wave);
    mixer.start(voice, 0, 0, true);
    EXPECT_NEAR(estimateFrequencyHz(channel(renderStereo(mixer, kRateHz / 2), 0), kRateHz), 300.0, 0.3);

    mixer.setRate(voice, 64.0 * 700);
    EXPECT_NEAR(estimateFrequencyHz(channel(renderStereo(mixer, kRateHz / 2), 0), kRateHz), 700.0, 0.7);
}

// Between source frames the output lies on the straight line joining them; a
// loop joins its last frame to its first, a single play holds its last frame.
TEST(MixerRate, SlowedPlayInterpolatesBetweenFrames)
{
    const struct {
        bool looped;
        std::vector<float> expected;
    } cases[] = {
        {true, {0.0f, 0.25f, 0.5f, 0.25f, 0.0f, 0.25f, 0.5f, 0.25f}},
        {false, {0.0f, 0.25f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.looped ? "looped" : "once");
        Mixer mixer(kRateHz);
        mixer.start(*mixer.createVoice(buffer16({0, 16384})), kRateHz / 2, 0, c.looped);
        const std::vector<float> out = channel(renderStereo(mixer, c.expected.size()), 0);
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_FLOAT_EQ(out[i], c.expected[i]) << "frame " << i;
    }
}

// ---------------------------------------------------------------- formats

struct FormatCase {
    const char* name;
    int bitsPerSample;
    int channelCount;
    std::vector<std::uint8_t> pcm;
    std::vector<float> left;
    std::vector<float> right;
};

// At the output rate every source frame comes out as it is, converted to
// float: 8-bit unsigned around 128, 16-bit signed little-endian, a mono
// source on both sides, a stereo source side by side.
TEST(MixerFormats, SourceFramesComeOutConvertedAtTheOutputRate)
{
    const std::vector<FormatCase> cases = {
        {"8-bit mono",
         8,
         1,
         {128, 255, 0, 192},
         {0.0f, 127 / 128.0f, -1.0f, 0.5f},
         {0.0f, 127 / 128.0f, -1.0f, 0.5f}},
        {"8-bit stereo", 8, 2, {64, 192, 0, 128}, {-0.5f, -1.0f}, {0.5f, 0.0f}},
        {"16-bit mono",
         16,
         1,
         pcm16({16384, -32768, 32767, -8192}),
         {0.5f, -1.0f, 32767 / 32768.0f, -0.25f},
         {0.5f, -1.0f, 32767 / 32768.0f, -0.25f}},
        {"16-bit stereo", 16, 2, pcm16({16384, -16384, 0, 8192}), {0.5f, 0.0f}, {-0.5f, 0.25f}},
        {"16-bit stereo, trailing partial frame", 16, 2, {0x00, 0x40, 0x00, 0xC0, 0x00}, {0.5f}, {-0.5f}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mixer mixer(kRateHz);
        const auto wave =
            std::make_shared<const SampleBuffer>(c.pcm, c.bitsPerSample, c.channelCount, kRateHz);
        ASSERT_EQ(wave->frameCount(), c.left.size());
        mixer.start(*mixer.createVoice(wave), 0, 0, false);
        const std::vector<float> out = renderStereo(mixer, c.left.size() + 2);
        for (std::size_t i = 0; i < c.left.size(); ++i) {
            EXPECT_FLOAT_EQ(out[2 * i], c.left[i]) << "frame " << i;
            EXPECT_FLOAT_EQ(out[2 * i + 1], c.right[i]) << "frame " << i;
        }
        EXPECT_EQ(out[2 * c.left.size()], 0.0f) << "nothing after the last frame";
    }
}

TEST(MixerFormats, OnlyEightAndSixteenBitMonoOrStereoConvert)
{
    EXPECT_TRUE(SampleBuffer::canConvert(8, 2));
    EXPECT_TRUE(SampleBuffer::canConvert(16, 1));
    EXPECT_FALSE(SampleBuffer::canConvert(24, 1));
    EXPECT_FALSE(SampleBuffer::canConvert(32, 2));
    EXPECT_FALSE(SampleBuffer::canConvert(16, 3));
    EXPECT_FALSE(SampleBuffer::canConvert(8, 0));
    const std::vector<std::uint8_t> bytes(6, 0);
    EXPECT_THROW(SampleBuffer(bytes, 24, 1, kRateHz), Error);
    EXPECT_THROW(SampleBuffer(bytes, 16, 1, 0), Error);
}

// ---------------------------------------------------------------- volume

// Attenuation in hundredths of a decibel: gain 10^(cB/2000), the bottom of the
// scale and anything below it silent, nothing louder than full.
TEST(MixerVolume, AttenuationMapsToAmplitude)
{
    const struct {
        int attenuationCentiBel;
        float gain;
    } cases[] = {{0, 1.0f},           {-600, 0.50119f}, {-2000, 0.1f},  {-4000, 0.01f},
                 {-9999, 1.0012e-5f}, {-10000, 0.0f},   {-20000, 0.0f}, {500, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attenuationCentiBel);
        Mixer mixer(kRateHz);
        const VoiceId voice = *mixer.createVoice(buffer16({16384})); // a constant 0.5
        mixer.start(voice, 0, c.attenuationCentiBel, true);
        const std::vector<float> out = renderStereo(mixer, 64);
        for (float v : out)
            ASSERT_NEAR(v, 0.5f * c.gain, 0.5f * c.gain * 1e-3f + 1e-9f);
    }
}

TEST(MixerVolume, ChangeAppliesFromTheNextBufferWithoutMovingTheEnd)
{
    Mixer mixer(kRateHz);
    const VoiceId voice = *mixer.createVoice(buffer16(std::vector<std::int16_t>(1000, 16384)));
    mixer.start(voice, 0, 0, false);
    EXPECT_FLOAT_EQ(peak(renderStereo(mixer, 256)), 0.5f);
    mixer.setVolume(voice, -2000);
    const std::vector<float> quieter = renderStereo(mixer, 256);
    EXPECT_FLOAT_EQ(quieter.front(), 0.05f);
    EXPECT_FLOAT_EQ(peak(quieter), 0.05f);
    mixer.setVolume(voice, -10000);
    EXPECT_TRUE(allZero(renderStereo(mixer, 256)));
    EXPECT_TRUE(mixer.isPlaying(voice)) << "a silent voice still runs its course";
    renderStereo(mixer, 232); // frame 1000 reached
    EXPECT_FALSE(mixer.isPlaying(voice));
}

TEST(MixerOutput, VoicesAddUpAndSaturateInBothSampleTypes)
{
    Mixer mixer(kRateHz);
    const auto loud = buffer16({26214}); // 0.8
    mixer.start(*mixer.createVoice(loud), 0, 0, true);
    EXPECT_FLOAT_EQ(peak(renderStereo(mixer, 16)), 26214 / 32768.0f);
    mixer.start(*mixer.createVoice(loud), 0, 0, true);
    const std::vector<float> clipped = renderStereo(mixer, 16);
    for (float v : clipped)
        EXPECT_EQ(v, 1.0f);

    std::vector<std::int16_t> out16(32);
    mixer.render(out16.data(), 16);
    for (std::int16_t v : out16)
        EXPECT_EQ(v, 32767);

    Mixer quiet(kRateHz);
    quiet.start(*quiet.createVoice(buffer16({-16384})), 0, -2000, true);
    std::vector<std::int16_t> small(4096); // more than one internal chunk
    quiet.render(small.data(), 2048);
    for (std::int16_t v : small)
        ASSERT_EQ(v, -1638);
}

// ---------------------------------------------------------------- lifecycle

TEST(MixerLifecycle, OnceOnlyVoiceEndsAfterItsLastFrameAndReportsIt)
{
    Mixer mixer(kRateHz);
    int notified = 0;
    mixer.setEventNotifier([&] { ++notified; });
    const VoiceId voice = *mixer.createVoice(buffer16(std::vector<std::int16_t>(300, 8192)));

    const std::uint32_t ticket = mixer.start(voice, 2.0 * kRateHz, 0, false); // twice as fast: 150 frames
    EXPECT_TRUE(mixer.isPlaying(voice)) << "playing from start(), before the audio thread has run";
    std::vector<float> out = renderStereo(mixer, 128, 128);
    EXPECT_TRUE(mixer.isPlaying(voice));
    EXPECT_TRUE(drainEvents(mixer).empty());
    EXPECT_EQ(notified, 0);

    out = channel(renderStereo(mixer, 128, 128), 0);
    EXPECT_FALSE(mixer.isPlaying(voice));
    EXPECT_FLOAT_EQ(out[21], 0.25f); // frame 149 of the output
    EXPECT_EQ(out[22], 0.0f);
    const std::vector<MixerEvent> events = drainEvents(mixer);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, MixerEvent::Kind::VoiceEnded);
    EXPECT_EQ(events[0].voice, voice);
    EXPECT_EQ(events[0].ticket, ticket);
    EXPECT_FALSE(events[0].cutShort);
    EXPECT_EQ(notified, 1);

    renderStereo(mixer, 256);
    EXPECT_TRUE(drainEvents(mixer).empty()) << "one report per play";
    EXPECT_EQ(notified, 1);
}

TEST(MixerLifecycle, StopSilencesTheNextBufferAndReportsACutShortEnd)
{
    Mixer mixer(kRateHz);
    const VoiceId voice =
        *mixer.createVoice(std::make_shared<const SampleBuffer>(sinePeriod64(16, 1), 16, 1, 1));
    const std::uint32_t ticket = mixer.start(voice, 64 * 440, 0, true);
    EXPECT_GT(peak(renderStereo(mixer, 256)), 0.4f);

    mixer.stop(voice);
    EXPECT_TRUE(mixer.isPlaying(voice)) << "until the audio thread has carried out the stop";
    EXPECT_TRUE(allZero(renderStereo(mixer, 256)));
    EXPECT_FALSE(mixer.isPlaying(voice));
    const std::vector<MixerEvent> events = drainEvents(mixer);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ticket, ticket);
    EXPECT_TRUE(events[0].cutShort);
}

TEST(MixerLifecycle, RestartEndsThePreviousPlayAndStartsFromTheFirstFrame)
{
    Mixer mixer(kRateHz);
    std::vector<std::int16_t> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::int16_t>(i * 16);
    const VoiceId voice = *mixer.createVoice(buffer16(ramp));
    const std::uint32_t first = mixer.start(voice, 0, 0, false);
    renderStereo(mixer, 500);
    const std::uint32_t second = mixer.start(voice, 0, 0, false);
    EXPECT_NE(first, second);
    const std::vector<float> out = channel(renderStereo(mixer, 10), 0);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[9], 9 * 16 / 32768.0f);
    EXPECT_TRUE(mixer.isPlaying(voice));
    const std::vector<MixerEvent> events = drainEvents(mixer);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ticket, first);
    EXPECT_TRUE(events[0].cutShort);
}

TEST(MixerLifecycle, LoopedVoiceSetOnceFinishesThePassItIsIn)
{
    Mixer mixer(kRateHz);
    const VoiceId voice = *mixer.createVoice(buffer16(std::vector<std::int16_t>(100, 100)));
    mixer.start(voice, 0, 0, true);
    renderStereo(mixer, 250); // in the third pass, frame 50
    EXPECT_TRUE(mixer.isPlaying(voice));
    mixer.setLooped(voice, false);
    const std::vector<float> out = channel(renderStereo(mixer, 100), 0);
    EXPECT_FALSE(mixer.isPlaying(voice));
    EXPECT_NE(out[49], 0.0f);
    EXPECT_EQ(out[50], 0.0f);
}

// A buffer rendered while a batch is open sees none of it, and afterwards all
// of it lands in one buffer.
TEST(MixerLifecycle, BatchedCommandsTakeEffectInTheSameBuffer)
{
    Mixer mixer(kRateHz);
    const VoiceId low = *mixer.createVoice(buffer16({4096}));
    const VoiceId high = *mixer.createVoice(buffer16({8192}));
    {
        Mixer::Batch chord(mixer);
        mixer.start(low, 0, 0, true);
        {
            Mixer::Batch inner(mixer);
            mixer.start(high, 0, 0, true);
        }
        EXPECT_TRUE(mixer.isPlaying(low));
        EXPECT_TRUE(allZero(renderStereo(mixer, 64))) << "held back until the outer batch ends";
    }
    for (float v : renderStereo(mixer, 64))
        ASSERT_FLOAT_EQ(v, 0.375f);
}

TEST(MixerLifecycle, ReleasedSlotIsReusedOnlyAfterTheAudioThreadLetGo)
{
    Mixer mixer(kRateHz, Mixer::Limits{1, 16});
    auto wave = buffer16({1, 2, 3});
    const std::weak_ptr<const SampleBuffer> watch = wave;
    const VoiceId voice = *mixer.createVoice(wave);
    EXPECT_FALSE(mixer.createVoice(wave).has_value()) << "every voice in use";
    wave.reset();
    mixer.start(voice, 0, 0, true);
    mixer.releaseVoice(voice);
    EXPECT_FALSE(mixer.createVoice(buffer16({4})).has_value())
        << "the audio thread may still read the samples";
    EXPECT_FALSE(watch.expired());
    renderStereo(mixer, 16);
    const std::optional<VoiceId> again = mixer.createVoice(buffer16({4}));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(mixer.isPlaying(*again));
    EXPECT_THROW(mixer.isPlaying(VoiceId{7}), Error);
    const std::vector<MixerEvent> events = drainEvents(mixer);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].cutShort);
}

TEST(MixerLifecycle, ReportsBeyondTheRingAreCountedNotBlocking)
{
    Mixer mixer(kRateHz, Mixer::Limits{8, 2});
    const auto wave = buffer16({1});
    for (int i = 0; i < 3; ++i)
        mixer.start(*mixer.createVoice(wave), 0, 0, false);
    renderStereo(mixer, 4);
    EXPECT_EQ(drainEvents(mixer).size(), 2u);
    EXPECT_EQ(mixer.droppedEventCount(), 1u);
}

// ---------------------------------------------------------------- stream

struct StreamFixture : testing::Test {
    Mixer mixer{kRateHz};
    StreamVoice* stream = mixer.createStream(kRateHz, 4096);
};

TEST_F(StreamFixture, PlaysFedSamplesInOrderAndReportsFirstAndLast)
{
    std::vector<std::int16_t> samples;
    for (int i = 1; i <= 600; ++i)
        samples.push_back(static_cast<std::int16_t>(i * 50));
    const std::uint32_t ticket = stream->beginUtterance();
    ASSERT_EQ(stream->write(ticket, samples), samples.size());
    ASSERT_TRUE(stream->endUtterance(ticket));
    EXPECT_FALSE(stream->hasEnded(ticket));

    const std::vector<float> out = renderStereo(mixer, 1024);
    // One frame of lead-in from silence, the samples, one frame fading out.
    EXPECT_EQ(out[0], 0.0f);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_FLOAT_EQ(out[2 * (i + 1)], samples[i] / 32768.0f) << "sample " << i;
        ASSERT_FLOAT_EQ(out[2 * (i + 1) + 1], samples[i] / 32768.0f) << "sample " << i;
    }
    EXPECT_TRUE(allZero(std::vector<float>(out.begin() + 2 * 601, out.end())));

    EXPECT_TRUE(stream->hasEnded(ticket));
    const std::vector<MixerEvent> events = drainEvents(mixer);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, MixerEvent::Kind::StreamStarted);
    EXPECT_EQ(events[1].kind, MixerEvent::Kind::StreamEnded);
    for (const MixerEvent& e : events) {
        EXPECT_EQ(e.voice, stream->voice());
        EXPECT_EQ(e.ticket, ticket);
        EXPECT_FALSE(e.cutShort);
    }
}

TEST_F(StreamFixture, ResampledStreamKeepsItsPitch)
{
    constexpr double kPi = 3.14159265358979323846;
    StreamVoice* speech = mixer.createStream(22050, 32768);
    std::vector<std::int16_t> tone(22050);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * kPi * 441.0 * i / 22050.0)));
    const std::uint32_t ticket = speech->beginUtterance();
    ASSERT_EQ(speech->write(ticket, tone), tone.size());
    speech->endUtterance(ticket);
    const std::vector<float> out = channel(renderStereo(mixer, kRateHz + 512), 0);
    EXPECT_NEAR(estimateFrequencyHz(out, kRateHz), 441.0, 0.5);
    EXPECT_TRUE(speech->hasEnded(ticket)) << "one second of samples lasts one second";
}

TEST_F(StreamFixture, FlushSilencesTheNextBufferAndReportsTheEnd)
{
    const std::uint32_t ticket = stream->beginUtterance();
    ASSERT_EQ(stream->write(ticket, std::vector<std::int16_t>(4000, 9000)), 4000u);
    EXPECT_GT(peak(renderStereo(mixer, 256)), 0.2f);
    drainEvents(mixer);

    stream->flush();
    EXPECT_TRUE(stream->isFlushed(ticket));
    EXPECT_TRUE(allZero(renderStereo(mixer, 256)));
    const std::vector<MixerEvent> events = drainEvents(mixer);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, MixerEvent::Kind::StreamEnded);
    EXPECT_EQ(events[0].ticket, ticket);
    EXPECT_TRUE(events[0].cutShort);
    EXPECT_TRUE(stream->hasEnded(ticket));

    // The producer learns of it, and what it still sends is dropped.
    const std::vector<std::int16_t> more(100, 9000);
    EXPECT_EQ(stream->write(ticket, more), 0u);
    EXPECT_FALSE(stream->endUtterance(ticket));

    // The next utterance plays at once: the flushed samples left room.
    const std::uint32_t next = stream->beginUtterance();
    EXPECT_GT(next, ticket);
    EXPECT_EQ(stream->write(next, std::vector<std::int16_t>(4096, -9000)), 4096u);
    EXPECT_NEAR(channel(renderStereo(mixer, 256), 0)[200], -9000 / 32768.0f, 1e-6f);
}

TEST_F(StreamFixture, FlushBeforeTheFirstSampleReportsNothing)
{
    const std::uint32_t ticket = stream->beginUtterance();
    stream->write(ticket, std::vector<std::int16_t>(100, 5000));
    stream->endUtterance(ticket);
    stream->flush();
    EXPECT_TRUE(allZero(renderStereo(mixer, 256)));
    EXPECT_TRUE(drainEvents(mixer).empty());
    EXPECT_TRUE(stream->hasEnded(ticket));
}

TEST_F(StreamFixture, UnderrunIsSilenceWithoutAnEnd)
{
    const std::uint32_t ticket = stream->beginUtterance();
    stream->write(ticket, std::vector<std::int16_t>(100, 5000));
    // A sample goes out once the one after it is known, so the hundredth waits.
    const std::vector<float> out = channel(renderStereo(mixer, 256), 0);
    EXPECT_FLOAT_EQ(out[99], 5000 / 32768.0f);
    EXPECT_TRUE(allZero(std::vector<float>(out.begin() + 100, out.end())));
    EXPECT_FALSE(stream->hasEnded(ticket));

    stream->write(ticket, std::vector<std::int16_t>(10, 5000));
    stream->endUtterance(ticket);
    const std::vector<float> rest = channel(renderStereo(mixer, 256), 0);
    for (std::size_t i = 0; i < 11; ++i)
        EXPECT_FLOAT_EQ(rest[i], 5000 / 32768.0f) << "carries on where it starved, frame " << i;
    EXPECT_TRUE(allZero(std::vector<float>(rest.begin() + 11, rest.end())));
    const std::vector<MixerEvent> events = drainEvents(mixer);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, MixerEvent::Kind::StreamEnded);
    EXPECT_FALSE(events[1].cutShort);
}

TEST_F(StreamFixture, FullRingTakesWhatFitsAndVolumeApplies)
{
    const std::uint32_t ticket = stream->beginUtterance();
    EXPECT_EQ(stream->write(ticket, std::vector<std::int16_t>(5000, 16384)), stream->capacity());
    EXPECT_FALSE(stream->endUtterance(ticket));
    mixer.setVolume(stream->voice(), -2000);
    EXPECT_FLOAT_EQ(channel(renderStereo(mixer, 256), 0)[100], 0.05f);
    EXPECT_TRUE(stream->endUtterance(ticket)) << "room once the audio thread has read";
}

// A producer thread racing the audio thread: every sample arrives, in order,
// with nothing but underrun silence between them.
TEST_F(StreamFixture, ProducerThreadSamplesArriveInOrder)
{
    constexpr int kCount = 20000;
    std::atomic<bool> done{false};
    std::atomic<bool> giveUp{false};
    std::thread producer([&] {
        const std::uint32_t ticket = stream->beginUtterance();
        for (int next = 1; next <= kCount && !giveUp;) {
            std::vector<std::int16_t> chunk;
            for (int i = 0; i < 97 && next + i <= kCount; ++i)
                chunk.push_back(static_cast<std::int16_t>(next + i));
            std::size_t sent = 0;
            while (sent < chunk.size() && !giveUp) {
                sent += stream->write(ticket, std::span(chunk).subspan(sent));
                std::this_thread::yield();
            }
            next += static_cast<int>(chunk.size());
        }
        while (!giveUp && !stream->endUtterance(ticket))
            std::this_thread::yield();
        done = !giveUp;
    });

    int expected = 1;
    int outOfOrder = 0;
    bool ended = false;
    std::vector<float> buffer(2 * 256);
    // Only a guard against a hang; it passes in a fraction of a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        mixer.render(buffer.data(), 256);
        for (std::size_t i = 0; i < 256; ++i) {
            const int value = static_cast<int>(std::lround(buffer[2 * i] * 32768.0f));
            if (value == 0)
                continue;
            if (value != expected)
                ++outOfOrder;
            expected = value + 1;
        }
        MixerEvent event;
        while (mixer.pollEvent(event))
            ended = ended || event.kind == MixerEvent::Kind::StreamEnded;
        std::this_thread::yield();
    }
    giveUp = true;
    producer.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(ended);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(expected, kCount + 1);
}

} // namespace
} // namespace kalmira::platform
