#pragma once

#include "platform/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Helpers that turn mixer output into things a test can compare: one channel
// of a render, the pitch of a tone, the loudest sample.
namespace kalmira::test {

// Renders frameCount frames in buffers of bufferFrames, as a device would.
inline std::vector<float> renderStereo(platform::Mixer& mixer, std::size_t frameCount,
                                       std::size_t bufferFrames = 256)
{
    std::vector<float> out(2 * frameCount);
    for (std::size_t done = 0; done < frameCount; done += bufferFrames)
        mixer.render(out.data() + 2 * done, std::min(bufferFrames, frameCount - done));
    return out;
}

inline std::vector<float> channel(const std::vector<float>& stereo, int which)
{
    std::vector<float> out(stereo.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = stereo[2 * i + static_cast<std::size_t>(which)];
    return out;
}

// From the first and the last rising zero crossing, placed between samples by
// linear interpolation; 0 when there are fewer than two.
inline double estimateFrequencyHz(const std::vector<float>& signal, int rateHz)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < signal.size(); ++i) {
        if (signal[i - 1] < 0.0f && signal[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + signal[i - 1] / (signal[i - 1] - signal[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * static_cast<double>(rateHz) / (last - first);
}

inline float peak(const std::vector<float>& signal)
{
    float most = 0.0f;
    for (float v : signal)
        most = std::max(most, std::fabs(v));
    return most;
}

inline std::vector<std::uint8_t> pcm16(const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> bytes;
    for (std::int16_t s : samples) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    return bytes;
}

// One period of a sine in 64 frames, on every channel, as the snd waves hold it.
inline std::vector<std::uint8_t> sinePeriod64(int bitsPerSample, int channelCount)
{
    constexpr double kPi = 3.14159265358979323846;
    std::vector<std::int16_t> samples16;
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < 64; ++k) {
        const double s = std::sin(2.0 * kPi * k / 64.0);
        for (int c = 0; c < channelCount; ++c) {
            if (bitsPerSample == 8)
                bytes.push_back(static_cast<std::uint8_t>(128 + std::lround(s * 100.0)));
            else
                samples16.push_back(static_cast<std::int16_t>(std::lround(s * 16000.0)));
        }
    }
    return bitsPerSample == 8 ? bytes : pcm16(samples16);
}

} // namespace kalmira::test
