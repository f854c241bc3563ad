// kalmira_sound_bench [SOUNDS_DAT]: how long a snd tone really sounds, and how
// long after the call it starts, through the real device and mixer.
//
// The device is opened as the program opens it, on SDL's disk driver, which
// writes every rendered buffer to a raw file: the tones are found in that file
// afterwards. To tie a frame of the file to the moment it was rendered, a
// watcher thread notes when the mixer's frame counter moves, and the mixer's
// notifier notes the counter at each stop (every snd ends with one), which
// gives the frames the driver wrote before the mixer's first buffer.
//
// Not a test: it prints figures and fails only when it cannot measure.

#include "BenchSupport.h"
#include "base/Host.h"
#include "files/SoundBank.h"
#include "platform/AudioDevice.h"
#include "platform/WaveList.h"
#include "runtime/Sound.h"
#include "runtime/SoundCommands.h"
#include "support/AudioCapture.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef KALMIRA_SOUNDS_DAT
#define KALMIRA_SOUNDS_DAT "sounds.dat"
#endif

namespace {

using namespace kalmira;
using Clock = std::chrono::steady_clock;
using bench::FrameWatcher;
using test::readLeftChannel;
using test::soundingSpans;
using test::Span;

constexpr int kDurationsMs[] = {20, 30, 200};
constexpr int kRuns = 10;
constexpr double kToneHz = 440;
constexpr int kTimbre = 3;

// The main window's timer on the real clock, as precise as a sleep gets.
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
            throw std::logic_error("a wait with no timer never ends");
        std::this_thread::sleep_until(*deadline_);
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

private:
    std::optional<Clock::time_point> deadline_;
};

// The mixer's frame counter at the end of each buffer that published a
// report, written on the audio thread.
struct ReportCounts {
    std::array<std::atomic<std::uint64_t>, 256> frames{};
    std::atomic<std::size_t> count{0};
};

struct Call {
    int durationMs;
    Clock::time_point at;
};

struct Stats {
    double min = 0;
    double mean = 0;
    double max = 0;
};

Stats statsOf(const std::vector<double>& values)
{
    Stats s{values.front(), 0.0, values.front()};
    for (double v : values) {
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
        s.mean += v;
    }
    s.mean /= static_cast<double>(values.size());
    return s;
}

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

int run(const std::string& bankPath)
{
    // Only the disk driver lets us see what went out.
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (!driver)
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
    else if (std::string(driver) != "disk") {
        std::fprintf(stderr, "kalmira_sound_bench: needs SDL_AUDIODRIVER=disk (it is %s)\n", driver);
        return 2;
    }
    const bool ownFile = std::getenv("SDL_DISKAUDIOFILE") == nullptr;
    const std::filesystem::path raw = ownFile
                                          ? std::filesystem::temp_directory_path() /
                                                ("kalmira_sound_bench-" + std::to_string(::getpid()) + ".raw")
                                          : std::filesystem::path(std::getenv("SDL_DISKAUDIOFILE"));
    if (ownFile)
        ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);

    RealTimeHost host;
    ReportCounts reports; // before the device, whose audio thread writes it until closed
    platform::AudioDevice device;
    platform::WaveList waves;
    device.open();
    const int rateHz = device.rateHz();
    const auto bufferFrames = static_cast<std::uint64_t>(device.bufferFrames());
    const double bufferMs = device.bufferPeriodMs();

    device.setEventNotifier([&reports, &mixer = device.mixer()] {
        const std::size_t i = reports.count.load(std::memory_order_relaxed);
        if (i < reports.frames.size()) {
            reports.frames[i].store(mixer.renderedFrameCount(), std::memory_order_relaxed);
            reports.count.store(i + 1, std::memory_order_release);
        }
    });
    waves.setMixer(&device.mixer());
    waves.load(readSoundBankFile(bankPath));
    setSoundWaves(&waves);
    deviceSounds = true;
    soundVolume = 0;

    FrameWatcher watcher(device.mixer());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // Calls fall at random points of the buffer cycle, as a program's would.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> jitterUs(0, static_cast<int>(bufferMs * 1000));
    std::vector<Call> calls;
    for (int durationMs : kDurationsMs) {
        for (int i = 0; i < kRuns; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40) +
                                        std::chrono::microseconds(jitterUs(random)));
            calls.push_back({durationMs, Clock::now()});
            snd({kToneHz}, durationMs, kTimbre);
            platform::MixerEvent event;
            while (device.mixer().pollEvent(event)) {
            }
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    watcher.stop();
    setSoundWaves(nullptr);
    waves.setMixer(nullptr);
    device.close();

    const std::vector<float> out = readLeftChannel(raw);
    if (ownFile)
        std::filesystem::remove(raw);
    const std::vector<Span> tones = soundingSpans(out, static_cast<std::size_t>(rateHz / 500));
    const std::size_t stops = reports.count.load(std::memory_order_acquire);
    if (tones.size() != calls.size() || stops != calls.size()) {
        std::fprintf(stderr, "kalmira_sound_bench: %zu calls, but %zu tones in the output and %zu stops\n",
                     calls.size(), tones.size(), stops);
        return 1;
    }

    // Frames the driver wrote before the mixer's first buffer (silence while
    // the device was still paused): each tone ends where its stop's buffer
    // begins, which the notifier saw in mixer frames.
    const auto offsetOf = [&](std::size_t i) {
        const auto stopBuffer = static_cast<double>(reports.frames[i].load() - bufferFrames);
        const double buffers =
            std::round((static_cast<double>(tones[i].end) - stopBuffer) / static_cast<double>(bufferFrames));
        return static_cast<std::int64_t>(buffers) * static_cast<std::int64_t>(bufferFrames);
    };
    const std::int64_t offset = offsetOf(0);
    for (std::size_t i = 1; i < tones.size(); ++i) {
        if (offsetOf(i) != offset) {
            std::fprintf(stderr,
                         "kalmira_sound_bench: the output and the mixer's clock disagree at tone %zu\n", i);
            return 1;
        }
    }

    const std::vector<FrameWatcher::Mark>& marks = watcher.marks();
    if (marks.size() < 2) {
        std::fprintf(stderr, "kalmira_sound_bench: the mixer's clock never moved\n");
        return 1;
    }
    // The driver sleeps whole milliseconds a buffer, so its pace is not quite
    // real time: a tone's frames stand for that much less wall-clock time.
    const double pace = static_cast<double>(marks.back().frames - marks.front().frames) /
                        (msBetween(marks.front().at, marks.back().at) / 1000.0) / rateHz;

    std::printf("device: %d Hz, %llu frames a buffer = %.2f ms; disk driver pace %.3f x real time\n", rateHz,
                static_cast<unsigned long long>(bufferFrames), bufferMs, pace);
    std::printf("the driver wrote %lld frames before the mixer's first buffer\n",
                static_cast<long long>(offset));
    std::printf("snd {%.0f} Hz, timbre %d, %d runs each, a random point of the buffer cycle per call\n\n",
                kToneHz, kTimbre, kRuns);
    std::printf("| requested | length in the output, ms (min / mean / max) | in buffers (mean) | "
                "paced to real time, ms (mean) | call to first sample, ms (min / mean / max) | buffer "
                "period, ms |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (int durationMs : kDurationsMs) {
        std::vector<double> lengths;
        std::vector<double> delays;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].durationMs != durationMs)
                continue;
            lengths.push_back(1000.0 * static_cast<double>(tones[i].end - tones[i].begin) / rateHz);
            // The first sounding frame in the mixer's count, then the moment
            // the buffer holding it was rendered and written.
            const auto first = static_cast<std::uint64_t>(static_cast<std::int64_t>(tones[i].begin) - offset);
            const auto mark = std::find_if(marks.begin(), marks.end(),
                                           [&](const FrameWatcher::Mark& m) { return m.frames > first; });
            if (mark == marks.end()) {
                std::fprintf(stderr, "kalmira_sound_bench: no time for frame %llu\n",
                             static_cast<unsigned long long>(first));
                return 1;
            }
            // Negative if the watcher missed that buffer and saw the next.
            const double intoBuffer =
                1000.0 * (static_cast<double>(first) - static_cast<double>(mark->frames - bufferFrames)) /
                rateHz;
            delays.push_back(msBetween(calls[i].at, mark->at) + intoBuffer);
        }
        const Stats length = statsOf(lengths);
        const Stats delay = statsOf(delays);
        std::printf("| %d ms | %.1f / %.1f / %.1f | %.2f | %.1f | %.1f / %.1f / %.1f | %.2f |\n", durationMs,
                    length.min, length.mean, length.max, length.mean / bufferMs, length.mean / pace,
                    delay.min, delay.mean, delay.max, bufferMs);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: kalmira_sound_bench [SOUNDS_DAT]\n");
        return 2;
    }
    try {
        return run(argc == 2 ? argv[1] : KALMIRA_SOUNDS_DAT);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kalmira_sound_bench: %s\n", e.what());
        return 1;
    }
}
