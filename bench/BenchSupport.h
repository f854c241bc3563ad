#pragma once

// What the benchmarks share: figures over repeated runs, the times at which
// the mixer rendered its buffers, the disk driver's output and the memory
// the kernel reports for a process.

#include "platform/Mixer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kalmira::bench {

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Stats {
    double min = 0;
    double median = 0;
    double max = 0;
};

inline Stats statsOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    return {values.front(), median, values.back()};
}

// "min / median / max" with the given number of decimals.
inline std::string format(const Stats& s, int decimals)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.*f / %.*f / %.*f", decimals, s.min, decimals, s.median, decimals,
                  s.max);
    return text;
}

// When the mixer's frame counter took each value: the counter moves at the
// start of a buffer's render, and the disk driver writes the buffer as soon
// as it is rendered, so this is when each buffer went out. Polling every
// 100 microseconds keeps the error far below a buffer period.
class FrameWatcher {
public:
    struct Mark {
        Clock::time_point at;
        std::uint64_t frames;
    };

    explicit FrameWatcher(const platform::Mixer& mixer) : mixer_(mixer)
    {
        marks_.reserve(1 << 17);
        thread_ = std::thread([this] { run(); });
    }
    ~FrameWatcher() { stop(); }
    FrameWatcher(const FrameWatcher&) = delete;
    FrameWatcher& operator=(const FrameWatcher&) = delete;

    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Valid once stopped.
    const std::vector<Mark>& marks() const { return marks_; }

    // When the frame of the mixer's clock was rendered, placed within its
    // buffer as if the buffer played at the device's rate from the moment
    // it was rendered. False when the watcher stopped before that buffer.
    bool timeOf(std::uint64_t frame, std::uint64_t bufferFrames, int rateHz, Clock::time_point& at) const
    {
        const auto mark =
            std::find_if(marks_.begin(), marks_.end(), [&](const Mark& m) { return m.frames > frame; });
        if (mark == marks_.end())
            return false;
        // Negative when the watcher missed that buffer and saw the next.
        const double intoBuffer =
            (static_cast<double>(frame) - static_cast<double>(mark->frames - bufferFrames)) / rateHz;
        at =
            mark->at + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(intoBuffer));
        return true;
    }

    // When the buffer beginning at that frame was rendered.
    bool renderTimeOfBuffer(std::uint64_t bufferStart, std::uint64_t bufferFrames,
                            Clock::time_point& at) const
    {
        const auto mark = std::find_if(marks_.begin(), marks_.end(),
                                       [&](const Mark& m) { return m.frames >= bufferStart + bufferFrames; });
        if (mark == marks_.end())
            return false;
        at = mark->at;
        return true;
    }

private:
    void run()
    {
        std::uint64_t last = mixer_.renderedFrameCount();
        while (!stopping_) {
            const std::uint64_t now = mixer_.renderedFrameCount();
            if (now != last && marks_.size() < marks_.capacity()) {
                marks_.push_back({Clock::now(), now});
                last = now;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    const platform::Mixer& mixer_;
    std::vector<Mark> marks_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The disk driver's output (its left channel) read on the mixer's clock:
// frame f of the clock is sample f + offset of the file, found from a click
// played at a known frame.
class ClockedOutput {
public:
    ClockedOutput(std::vector<float> samples, std::uint64_t offset)
        : samples_(std::move(samples)), offset_(offset)
    {
    }

    // How far from silence the frame is; silence past the file's end.
    float level(std::uint64_t frame) const
    {
        const std::uint64_t i = frame + offset_;
        return i < samples_.size() ? std::fabs(samples_[i]) : 0.0f;
    }

    // The first frame in [from, to) above the level.
    std::optional<std::uint64_t> firstAbove(std::uint64_t from, std::uint64_t to, float above) const
    {
        for (std::uint64_t f = from; f < to; ++f) {
            if (level(f) > above)
                return f;
        }
        return std::nullopt;
    }

private:
    std::vector<float> samples_;
    std::uint64_t offset_;
};

struct Memory {
    long rssKb = -1; // resident now
    long hwmKb = -1; // the highest resident size so far
};

// From /proc/<pid>/status; "self" for this process. -1 where not found.
inline Memory memoryOf(const std::string& pid)
{
    Memory m;
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            m.rssKb = std::stol(line.substr(6));
        else if (line.rfind("VmHWM:", 0) == 0)
            m.hwmKb = std::stol(line.substr(6));
    }
    return m;
}

} // namespace kalmira::bench
