#include "base/Error.h"
#include "platform/SignalProbe.h"
#include "platform/WaveList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kalmira::platform {
namespace {

using test::channel;
using test::estimateFrequencyHz;
using test::peak;
using test::renderStereo;
using test::sinePeriod64;

constexpr int kRateHz = 48000;

void putU16(std::vector<std::uint8_t>& bytes, unsigned value)
{
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void putU32(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    putU16(bytes, value & 0xFFFF);
    putU16(bytes, value >> 16);
}

// A wave format block as a "fmt " chunk holds it.
std::vector<std::uint8_t> formatBlock(unsigned tag, unsigned channels, std::uint32_t rateHz, unsigned bits)
{
    std::vector<std::uint8_t> bytes;
    const unsigned blockAlign = channels * bits / 8;
    putU16(bytes, tag);
    putU16(bytes, channels);
    putU32(bytes, rateHz);
    putU32(bytes, rateHz * blockAlign);
    putU16(bytes, blockAlign);
    putU16(bytes, bits);
    return bytes;
}

std::vector<std::uint8_t> extensibleBlock(unsigned channels, unsigned bits, unsigned subFormat)
{
    std::vector<std::uint8_t> bytes = formatBlock(0xFFFE, channels, kRateHz, bits);
    putU16(bytes, 22);
    putU16(bytes, bits);
    putU32(bytes, channels == 1 ? 0x4 : 0x3);
    putU16(bytes, subFormat);
    for (std::uint8_t b :
         {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
        bytes.push_back(b);
    return bytes;
}

WaveItemData makeWave(std::string name, std::vector<std::uint8_t> format, std::vector<std::uint8_t> samples,
                      bool looped = false, int maxPlayingCount = 0)
{
    WaveItemData wave;
    wave.name = std::move(name);
    wave.looped = looped;
    wave.maxPlayingCount = maxPlayingCount;
    wave.format = std::move(format);
    wave.samples = std::move(samples);
    wave.hasData = true;
    return wave;
}

// 8-bit mono at the output rate; a constant level so volumes read off directly.
WaveItemData flatWave(std::string name, std::size_t frames, bool looped = false, int maxPlayingCount = 0)
{
    return makeWave(std::move(name), formatBlock(1, 1, kRateHz, 8), std::vector<std::uint8_t>(frames, 192),
                    looped, maxPlayingCount);
}

WaveItemData toneWave(std::string name)
{
    return makeWave(std::move(name), formatBlock(1, 1, 22050, 16), sinePeriod64(16, 1), true);
}

std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// The wave list on a mixer with no device: a sleep renders what the device
// would have played meanwhile.
struct WaveListTest : testing::Test {
    Mixer mixer{kRateHz};
    std::vector<int> sleeps;
    WaveList list{[this](int ms) {
        sleeps.push_back(ms);
        renderStereo(mixer, static_cast<std::size_t>(kRateHz / 1000 * ms));
    }};

    std::vector<MixerEvent> events()
    {
        std::vector<MixerEvent> all;
        MixerEvent event;
        while (mixer.pollEvent(event))
            all.push_back(event);
        return all;
    }
};

// ---------------------------------------------------------------- find

TEST_F(WaveListTest, FindIgnoresLetterCaseAndTakesTheItemLoadedLast)
{
    list.load({flatWave("click15", 10), flatWave("snd11", 10), flatWave("CLICK15", 10),
               flatWave("\x8A\x75m", 10), flatWave("\x9A\x55M", 10), flatWave("\xC8\x61s", 10)});
    const struct {
        const char* name;
        std::size_t index;
    } cases[] = {{"click15", 2}, {"Click15", 2}, {"CLICK15", 2}, {"snd11", 1},
                 {"SND11", 1},   {"\x9Aum", 4},  {"\x8AUM", 4},  {"\xE8\x41S", 5}};
    for (const auto& c : cases)
        EXPECT_EQ(&list.find(c.name), &list.item(c.index)) << c.name;
}

TEST_F(WaveListTest, MissingNameRaisesWaveNotFound)
{
    EXPECT_EQ(errorOf([&] { list.find("click15"); }), "Wave 'click15' not found") << "an empty list";
    list.load({flatWave("click15", 10), flatWave("snd11", 10)});
    const struct {
        const char* name;
        const char* message;
    } cases[] = {{"x", "Wave 'x' not found"},
                 {"click1", "Wave 'click1' not found"},
                 {"click155", "Wave 'click155' not found"},
                 {"", "Wave '' not found"},
                 {"\x9Aum", "Wave '\xC5\xA1um' not found"}}; // shown in UTF-8
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { list.find(c.name); }), c.message);

    list.load({flatWave("snd13", 10)});
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(errorOf([&] { list.find("snd11"); }), "Wave 'snd11' not found") << "a load replaces every item";
}

// ---------------------------------------------------------------- formats

TEST_F(WaveListTest, FormatTheMixerCannotPlayCannotBeMadeIntoABuffer)
{
    const std::vector<std::uint8_t> bytes(64, 0x80);
    std::vector<std::uint8_t> shortBlock = formatBlock(1, 1, kRateHz, 16);
    shortBlock.resize(14);
    std::vector<std::uint8_t> badAlign = formatBlock(1, 2, kRateHz, 16);
    badAlign[12] = 2;
    std::vector<std::uint8_t> cutExtensible = extensibleBlock(1, 16, 1);
    cutExtensible.resize(39);
    const struct {
        const char* what;
        std::vector<std::uint8_t> format;
        bool playable;
    } cases[] = {
        {"8-bit mono", formatBlock(1, 1, 11025, 8), true},
        {"8-bit stereo", formatBlock(1, 2, 11025, 8), true},
        {"16-bit mono", formatBlock(1, 1, 44100, 16), true},
        {"16-bit stereo", formatBlock(1, 2, 44100, 16), true},
        {"16-bit mono with an extension",
         [] {
             auto f = formatBlock(1, 1, 44100, 16);
             putU16(f, 0);
             return f;
         }(),
         true},
        {"extensible PCM", extensibleBlock(2, 16, 1), true},
        {"24-bit PCM", formatBlock(1, 1, kRateHz, 24), false},
        {"32-bit PCM", formatBlock(1, 2, kRateHz, 32), false},
        {"4-bit PCM", formatBlock(1, 1, kRateHz, 4), false},
        {"float", formatBlock(3, 1, kRateHz, 32), false},
        {"ADPCM", formatBlock(2, 1, kRateHz, 4), false},
        {"mu-law", formatBlock(7, 1, kRateHz, 8), false},
        {"extensible float", extensibleBlock(1, 32, 3), false},
        {"extensible, not PCM", extensibleBlock(1, 16, 3), false},
        {"extensible, cut short", cutExtensible, false},
        {"three channels", formatBlock(1, 3, kRateHz, 16), false},
        {"no channels", formatBlock(1, 0, kRateHz, 16), false},
        {"rate 100", formatBlock(1, 1, 100, 16), true},
        {"rate 200000", formatBlock(1, 1, 200000, 16), true},
        {"rate 0", formatBlock(1, 1, 0, 16), false},
        {"rate 99", formatBlock(1, 1, 99, 16), false},
        {"rate 200001", formatBlock(1, 1, 200001, 16), false},
        {"block alignment not the frame size", badAlign, false},
        {"format block cut short", shortBlock, false},
        {"samples but no format", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expected = c.playable ? "" : "Sound Buffer cannot be made";
        WaveList unattached;
        EXPECT_EQ(errorOf([&] { unattached.load({makeWave("w", c.format, bytes)}); }), "")
            << "no buffers are made while no device is open";
        EXPECT_EQ(errorOf([&] { unattached.setMixer(&mixer); }), expected) << "made when the device opens";

        WaveList attached;
        attached.setMixer(&mixer);
        EXPECT_EQ(
            errorOf([&] {
                attached.load({flatWave("before", 4), makeWave("w", c.format, bytes), flatWave("after", 4)});
            }),
            expected)
            << "made during the load";
        EXPECT_EQ(attached.size(), 3u);
        EXPECT_TRUE(attached.item(0).hasBuffer());
        EXPECT_EQ(attached.item(1).hasBuffer(), c.playable);
        EXPECT_EQ(attached.item(2).hasBuffer(), c.playable) << "the load stops at the failure";
    }
}

TEST_F(WaveListTest, WaveWithoutSamplesPlaysNothing)
{
    WaveItemData noData = flatWave("nodata", 0);
    noData.hasData = false;
    WaveItemData noWave;
    noWave.name = "nowave";
    list.setMixer(&mixer);
    list.load({noData, noWave});
    for (const char* name : {"nodata", "nowave"}) {
        list.find(name).play(true);
        EXPECT_TRUE(list.find(name).copies().empty()) << name;
    }
    EXPECT_TRUE(sleeps.empty());
}

// ---------------------------------------------------------------- copies

// Plays three times quickly without waiting: a copy is added while the limit
// allows, else the oldest copy moves to the end and starts again.
TEST_F(WaveListTest, CopiesFollowMaxPlayingCount)
{
    const struct {
        int maxPlayingCount;
        std::size_t copies;
        std::vector<std::size_t> order; // indices of the copies in the order they were made
        std::size_t restarted;          // plays cut short by a restart
    } cases[] = {
        {0, 3, {0, 1, 2}, 0}, {1, 1, {0}, 2}, {2, 2, {1, 0}, 1}, {3, 3, {0, 1, 2}, 0}, {-4, 3, {0, 1, 2}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxPlayingCount);
        Mixer fresh(kRateHz);
        WaveList waves;
        waves.setMixer(&fresh);
        waves.load({flatWave("boom", kRateHz, false, c.maxPlayingCount)});
        WaveItem& boom = waves.find("boom");
        std::vector<VoiceId> made;
        for (int i = 0; i < 3; ++i) {
            boom.play(false);
            for (VoiceId v : boom.copies()) {
                if (std::find(made.begin(), made.end(), v) == made.end())
                    made.push_back(v);
            }
        }
        ASSERT_EQ(boom.copies().size(), c.copies);
        for (std::size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(boom.copies()[i], made[c.order[i]]) << "position " << i;
        for (VoiceId v : boom.copies())
            EXPECT_TRUE(fresh.isPlaying(v));

        renderStereo(fresh, 256);
        std::size_t cutShort = 0;
        MixerEvent event;
        while (fresh.pollEvent(event)) {
            EXPECT_EQ(event.voice, made.front()) << "only the oldest copy is restarted";
            cutShort += event.cutShort ? 1 : 0;
        }
        EXPECT_EQ(cutShort, c.restarted);
    }
}

TEST_F(WaveListTest, FirstIdleCopyIsReused)
{
    list.setMixer(&mixer);
    list.load({flatWave("click15", 480), flatWave("long", kRateHz)});
    WaveItem& click = list.find("click15");
    click.play(false);
    click.play(false);
    ASSERT_EQ(click.copies().size(), 2u);
    const std::vector<VoiceId> both = click.copies();
    renderStereo(mixer, 480);
    for (VoiceId v : both)
        ASSERT_FALSE(mixer.isPlaying(v));

    click.play(false);
    EXPECT_EQ(click.copies(), both) << "no copy made, none moved";
    EXPECT_TRUE(mixer.isPlaying(both[0]));
    EXPECT_FALSE(mixer.isPlaying(both[1]));
    click.play(false);
    EXPECT_EQ(click.copies(), both);
    EXPECT_TRUE(mixer.isPlaying(both[1]));
}

// ---------------------------------------------------------------- waiting

TEST_F(WaveListTest, PlayWithWaitReturnsOnceTheCopyHasEnded)
{
    list.setMixer(&mixer);
    list.load({flatWave("click15", 4410)}); // 91.9 ms at its own rate
    WaveItem& click = list.find("click15");
    click.play(true);
    ASSERT_EQ(click.copies().size(), 1u);
    EXPECT_FALSE(mixer.isPlaying(click.copies()[0]));
    EXPECT_EQ(sleeps, std::vector<int>(10, 10)) << "polled every 10 ms until the audio thread played it out";
    EXPECT_GE(mixer.renderedFrameCount(), 4410u);

    sleeps.clear();
    click.setFrequency(2 * kRateHz); // twice as fast: 46 ms
    click.play(true);
    EXPECT_EQ(sleeps, std::vector<int>(5, 10));
}

TEST_F(WaveListTest, LoopedWaveRestartsAndReturnsAtOnceEvenWhenWaiting)
{
    list.setMixer(&mixer);
    list.load({toneWave("snd13")});
    WaveItem& tone = list.find("snd13");
    tone.setFrequency(64 * 440);
    tone.play(true);
    EXPECT_TRUE(sleeps.empty());
    ASSERT_TRUE(tone.loopedVoice().has_value());
    EXPECT_TRUE(tone.copies().empty());
    EXPECT_NEAR(estimateFrequencyHz(channel(renderStereo(mixer, kRateHz / 4), 0), kRateHz), 440.0, 0.5);

    EXPECT_TRUE(events().empty()) << "a loop does not end by itself";
    tone.play(false);
    renderStereo(mixer, 256);
    const std::vector<MixerEvent> restarted = events();
    ASSERT_EQ(restarted.size(), 1u);
    EXPECT_TRUE(restarted[0].cutShort);
    EXPECT_TRUE(mixer.isPlaying(*tone.loopedVoice()));
}

// ---------------------------------------------------------------- settings

TEST_F(WaveListTest, FrequencyAndVolumeApplyAtOnceToTheLoopedVoice)
{
    list.setMixer(&mixer);
    list.load({toneWave("snd11")});
    WaveItem& tone = list.find("snd11");
    tone.setFrequency(64 * 440);
    tone.play(false);
    const float fullPeak = peak(renderStereo(mixer, kRateHz / 10));

    tone.setFrequency(64 * 1000);
    tone.setVolume(-2000);
    const std::vector<float> out = channel(renderStereo(mixer, kRateHz / 2), 0);
    EXPECT_NEAR(estimateFrequencyHz(out, kRateHz), 1000.0, 1.0);
    EXPECT_NEAR(peak(out), fullPeak / 10, fullPeak * 0.002f);
    EXPECT_EQ(tone.frequency(), 64 * 1000);
    EXPECT_EQ(tone.volume(), -2000);
    EXPECT_EQ(tone.pan(), 0);
}

TEST_F(WaveListTest, FrequencyAndVolumeReachACopyWhenItNextStarts)
{
    list.setMixer(&mixer);
    list.load({flatWave("click15", 960)}); // 20 ms at its own rate
    WaveItem& click = list.find("click15");
    click.play(false);
    const VoiceId copy = click.copies()[0];
    click.setFrequency(kRateHz / 2);
    click.setVolume(-10000);
    EXPECT_FLOAT_EQ(peak(renderStereo(mixer, 480)), 0.5f) << "the playing copy keeps its volume";
    renderStereo(mixer, 480);
    EXPECT_FALSE(mixer.isPlaying(copy)) << "and its rate: it ends after 20 ms";

    click.play(false);
    ASSERT_EQ(click.copies().size(), 1u);
    EXPECT_EQ(peak(renderStereo(mixer, 1900)), 0.0f) << "silent now";
    EXPECT_TRUE(mixer.isPlaying(copy)) << "at half the rate it lasts 40 ms";
    renderStereo(mixer, 20);
    EXPECT_FALSE(mixer.isPlaying(copy));
}

TEST_F(WaveListTest, SetLoopedStopsCopiesWhenItChangesTheMode)
{
    list.setMixer(&mixer);
    list.load({flatWave("w", kRateHz), toneWave("snd13")});
    WaveItem& w = list.find("w");
    w.play(false);
    w.play(false);
    renderStereo(mixer, 256);
    w.setLooped(true);
    EXPECT_TRUE(w.looped());
    EXPECT_EQ(peak(renderStereo(mixer, 256)), 0.0f) << "silent from the next buffer";
    for (VoiceId v : w.copies())
        EXPECT_FALSE(mixer.isPlaying(v));

    w.play(false);
    ASSERT_TRUE(w.loopedVoice().has_value());
    EXPECT_EQ(w.copies().size(), 2u) << "a looped play uses no copy";
    renderStereo(mixer, kRateHz * 2);
    EXPECT_TRUE(mixer.isPlaying(*w.loopedVoice())) << "it loops";

    WaveItem& tone = list.find("snd13");
    tone.play(false);
    tone.setLooped(true);
    renderStereo(mixer, 256);
    EXPECT_TRUE(mixer.isPlaying(*tone.loopedVoice())) << "already looped: nothing stops";
}

TEST_F(WaveListTest, StopSilencesTheLoopedVoiceAndEveryCopy)
{
    list.setMixer(&mixer);
    list.load({flatWave("w", kRateHz), toneWave("snd13")});
    list.find("snd13").setFrequency(64 * 440);
    list.find("snd13").play(false);
    list.find("w").play(false);
    list.find("w").play(false);
    EXPECT_GT(peak(renderStereo(mixer, 256)), 0.5f);
    list.find("snd13").stop();
    list.find("w").stop();
    EXPECT_EQ(peak(renderStereo(mixer, 256)), 0.0f);
    EXPECT_FALSE(mixer.isPlaying(*list.find("snd13").loopedVoice()));
}

// ---------------------------------------------------------------- device state

TEST_F(WaveListTest, WithoutADevicePlayDoesNothingButSettingsAreKept)
{
    list.load({flatWave("click15", 480), toneWave("snd13")});
    WaveItem& click = list.find("click15");
    click.setVolume(-500);
    click.setFrequency(11025);
    click.play(true);
    list.find("snd13").play(false);
    list.find("snd13").stop();
    EXPECT_TRUE(click.copies().empty());
    EXPECT_FALSE(click.hasBuffer());
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(click.volume(), -500);
    EXPECT_EQ(click.frequency(), 11025);

    list.setMixer(&mixer);
    EXPECT_TRUE(click.hasBuffer()) << "the items get buffers when the device opens";
    click.play(false);
    EXPECT_FLOAT_EQ(peak(renderStereo(mixer, 16)), 0.5f * Mixer::gainOf(-500));

    const VoiceId copy = click.copies()[0];
    list.setMixer(nullptr);
    EXPECT_TRUE(click.copies().empty());
    EXPECT_EQ(peak(renderStereo(mixer, 256)), 0.0f);
    EXPECT_THROW(mixer.isPlaying(copy), Error) << "its voices were given back";
    click.play(false);
    EXPECT_TRUE(click.copies().empty());
}

TEST_F(WaveListTest, ReleaseStopsEverythingAndEmptiesTheList)
{
    list.setMixer(&mixer);
    list.load({toneWave("snd13")});
    list.find("snd13").play(false);
    EXPECT_GT(peak(renderStereo(mixer, 256)), 0.1f);
    list.release();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.mixer(), nullptr);
    EXPECT_EQ(peak(renderStereo(mixer, 256)), 0.0f);
    EXPECT_EQ(errorOf([&] { list.find("snd13"); }), "Wave 'snd13' not found");
}

} // namespace
} // namespace kalmira::platform
