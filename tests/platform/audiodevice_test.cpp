#include "base/Error.h"
#include "platform/AudioDevice.h"
#include "platform/WaveList.h"
#include "support/AudioCapture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kalmira::platform {
namespace {

using kalmira::test::ScopedEnvironment;

WaveItemData click20Ms()
{
    WaveItemData wave;
    wave.name = "click15";
    // 8-bit mono, 48000 Hz.
    wave.format = {1, 0, 1, 0, 0x80, 0xBB, 0, 0, 0x80, 0xBB, 0, 0, 1, 0, 8, 0};
    wave.samples.assign(960, 200);
    wave.hasData = true;
    return wave;
}

// A real sleep that gives up after a few seconds, so that a callback that
// never runs fails the test instead of hanging it.
WaveList::SleepMs boundedSleep()
{
    return [polls = 0](int ms) mutable {
        if (++polls > 500)
            throw std::runtime_error("the audio callback never played the wave out");
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
}

class AudioDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // ctest names the dummy driver; a run by hand gets it too.
        if (!std::getenv("SDL_AUDIODRIVER"))
            environment.set("SDL_AUDIODRIVER", "dummy");
    }
    ScopedEnvironment environment;
};

TEST_F(AudioDeviceTest, OpensWithASmallBufferFeedsTheMixerAndCloses)
{
    AudioDevice device;
    device.open();
    ASSERT_TRUE(device.isOpen());
    EXPECT_EQ(device.rateHz(), 48000);
    EXPECT_EQ(device.bufferFrames(), 256);
    EXPECT_NEAR(device.bufferPeriodMs(), 5.333, 0.001);
    EXPECT_EQ(device.mixer().outputRateHz(), device.rateHz());

    std::atomic<int> notified{0};
    device.setEventNotifier([&] { ++notified; });
    WaveList list(boundedSleep());
    list.setMixer(&device.mixer());
    list.load({click20Ms()});
    list.find("click15").play(true); // ends only through SDL's audio thread
    EXPECT_GE(device.mixer().renderedFrameCount(), 960u);
    MixerEvent event;
    ASSERT_TRUE(device.mixer().pollEvent(event));
    EXPECT_EQ(event.kind, MixerEvent::Kind::VoiceEnded);
    EXPECT_FALSE(event.cutShort);
    // The notifier runs once the buffer is done, a moment after the end.
    for (int i = 0; i < 200 && notified.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(notified.load(), 1);

    list.setMixer(nullptr);
    device.close();
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the subsystem is quit with the device";

    device.open(AudioDevice::Request{44100, 512});
    EXPECT_TRUE(device.isOpen());
    EXPECT_EQ(device.rateHz(), 44100);
    EXPECT_EQ(device.bufferFrames(), 512);
}

TEST_F(AudioDeviceTest, FailureToInitializeOrOpenRaisesTheDeviceError)
{
    const struct {
        const char* what;
        const char* driver;
        const char* diskFile;
    } cases[] = {
        {"no such driver", "no-such-driver", nullptr},
        {"the driver starts but the output will not open", "disk", "/nonexistent-folder/out.raw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment scoped;
        scoped.set("SDL_AUDIODRIVER", c.driver);
        if (c.diskFile)
            scoped.set("SDL_DISKAUDIOFILE", c.diskFile);
        AudioDevice device;
        try {
            device.open();
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "DirectSound cannot be initialized");
        }
        EXPECT_FALSE(device.isOpen());
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "nothing left initialized";
    }
}

} // namespace
} // namespace kalmira::platform
