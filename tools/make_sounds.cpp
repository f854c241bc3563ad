// make_sounds OUTPUT: writes the sound bank that ships with the program.
//
// The snd waves hold one period of their tone in 64 samples, so that the
// sound commands pitch them by playing them looped at 64 times the note's
// frequency. The waves are generated rather than recorded so that the bank
// can be rebuilt from source at every build.

#include "files/SoundBankWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kalmira::WaveItemData;

constexpr int kPeriodSamples = 64;

// The rate written into the snd waves; the sound commands set their own.
constexpr std::uint32_t kToneRateHz = kPeriodSamples * 440;

// Up to four voices of a chord sound together: each stays below a quarter of
// full scale so that their sum cannot clip.
constexpr double kTonePeak = 6000.0;

constexpr std::uint32_t kClickRateHz = 22050;

void appendSample(std::vector<std::uint8_t>& out, long value)
{
    const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    out.push_back(static_cast<std::uint8_t>(sample));
    out.push_back(static_cast<std::uint8_t>(sample >> 8));
}

// One period from its odd harmonics, scaled to kTonePeak. Odd harmonics
// only: the second half of the period is the first one negated, which keeps
// the loop free of any offset.
std::vector<std::uint8_t> tonePeriod(const std::vector<double>& oddHarmonicLevels)
{
    std::vector<double> shape(kPeriodSamples / 2);
    double peak = 0;
    for (int i = 0; i < kPeriodSamples / 2; ++i) {
        const double phase = 2 * std::numbers::pi * i / kPeriodSamples;
        for (std::size_t h = 0; h < oddHarmonicLevels.size(); ++h)
            shape[i] += oddHarmonicLevels[h] * std::sin(double(2 * h + 1) * phase);
        peak = std::max(peak, std::abs(shape[i]));
    }
    std::vector<long> half;
    for (double v : shape)
        half.push_back(std::lround(v / peak * kTonePeak));

    std::vector<std::uint8_t> samples;
    for (long v : half)
        appendSample(samples, v);
    for (long v : half)
        appendSample(samples, -v);
    return samples;
}

// A short decaying burst at 2.5 kHz: heard as a tick, not as a tone.
std::vector<std::uint8_t> clickSamples()
{
    constexpr double lengthS = 0.030;
    constexpr double decayS = 0.003;
    constexpr double pitchHz = 2500;
    constexpr double peak = 12000;
    const int count = static_cast<int>(lengthS * kClickRateHz);
    std::vector<std::uint8_t> samples;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / kClickRateHz;
        appendSample(samples, std::lround(peak * std::exp(-t / decayS) *
                                          std::sin(2 * std::numbers::pi * pitchHz * t)));
    }
    return samples;
}

WaveItemData wave(std::string name, bool looped, std::int32_t maxPlayingCount, std::uint32_t rateHz,
                  std::vector<std::uint8_t> samples)
{
    WaveItemData item;
    item.name = std::move(name);
    item.looped = looped;
    item.maxPlayingCount = maxPlayingCount;
    item.format = kalmira::pcmFormatBlock(1, rateHz, 16);
    item.samples = std::move(samples);
    item.hasData = true;
    return item;
}

std::vector<WaveItemData> shippedWaves()
{
    const auto pure = tonePeriod({1.0});
    const auto bright = tonePeriod({1.0, 1.0 / 3, 1.0 / 5, 1.0 / 7});
    return {
        wave("snd11", true, 0, kToneRateHz, pure),   wave("snd13", true, 0, kToneRateHz, bright),
        wave("snd23", true, 0, kToneRateHz, bright), wave("snd33", true, 0, kToneRateHz, bright),
        wave("snd43", true, 0, kToneRateHz, bright), wave("click15", false, 1, kClickRateHz, clickSamples()),
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds OUTPUT\n");
        return 2;
    }
    const std::filesystem::path output = argv[1];
    try {
        const std::vector<std::uint8_t> bank = kalmira::soundBankBytes(shippedWaves());

        // Written aside and moved into place, so that a failed run never
        // leaves a half-written bank that looks up to date.
        std::filesystem::path partial = output;
        partial += ".part";
        {
            std::ofstream file(partial, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
            file.close();
            if (!file)
                throw std::runtime_error("cannot write " + partial.string());
        }
        std::filesystem::rename(partial, output);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sounds: %s\n", e.what());
        return 1;
    }
    return 0;
}
