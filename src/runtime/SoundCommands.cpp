#include "runtime/SoundCommands.h"

#include "base/Cp1250.h"
#include "base/Error.h"
#include "base/Host.h"
#include "runtime/Keys.h"
#include "runtime/Sound.h"

#include <cmath>
#include <limits>

namespace kalmira {
namespace {

SoundWaves* currentWaves = nullptr;

SoundWave& wave(const std::string& name)
{
    // Closing the window during a run releases the waves and ends any wait,
    // a chord's too: the run ends where it next reaches for a wave.
    checkRunAborted();
    if (currentWaves == nullptr)
        throw Error("Wave '" + cp1250ToUtf8(name) + "' not found");
    return currentWaves->find(name);
}

int clampToInt(long long value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

std::string sndName(std::size_t voice, std::uint8_t timbre)
{
    return "snd" + std::to_string(voice) + std::to_string(timbre);
}

} // namespace

void setSoundWaves(SoundWaves* waves)
{
    currentWaves = waves;
}

long long integerPart(double value)
{
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    if (t >= 9.2e18)
        return std::numeric_limits<long long>::max();
    if (t <= -9.2e18)
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(t);
}

void snd(const std::vector<double>& frequencies, double durationMs, double timbre)
{
    if (!deviceSounds)
        return;
    restartPollSchedule();
    if (timbre > 9)
        timbre = lastTimbre;
    if (durationMs < 0)
        durationMs = lastDuration;
    // The timbre is a byte, as on the device: a negative one wraps.
    lastTimbre = static_cast<std::uint8_t>(integerPart(timbre) & 0xFF);
    lastDuration = clampToInt(integerPart(durationMs));

    // A key or menu handler run during the wait may play a chord of its own
    // and change lastTimbre: this chord stops the waves it started.
    const std::uint8_t timbreOfChord = lastTimbre;

    soundWait = true;
    std::size_t started = 0;
    try {
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            long long f = integerPart(frequencies[i]);
            if (f == 0)
                f = 2;
            SoundWave& w = wave(sndName(i + 1, timbreOfChord));
            w.setLooped(true);
            constexpr long long kLimit = std::numeric_limits<long long>::max() / 64;
            const long long rate = f > kLimit ? kLimit : f < -kLimit ? -kLimit : f * 64;
            w.setFrequency(clampToInt(rate));
            w.setVolume(soundVolume);
            w.play(false);
            started = i + 1;
        }
    } catch (...) {
        // A later voice of the chord is missing: the looped voices already
        // started would otherwise sound for ever, and the wait flag would
        // stay on for the next command.
        soundWait = false;
        if (!runAborted && currentWaves != nullptr) {
            for (std::size_t i = 0; i < started; ++i) {
                try {
                    currentWaves->find(sndName(i + 1, timbreOfChord)).stop();
                } catch (...) {
                    // The error on its way out is the one to show.
                }
            }
        }
        throw;
    }
    host().startSoundTimer(lastDuration > 0 ? lastDuration : 0);
    while (soundWait)
        host().waitForMessages();
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        wave(sndName(i + 1, timbreOfChord)).stop();
}

namespace {

void playClick(double n, bool wait)
{
    if (!deviceSounds)
        return;
    // A click the program waits for is time the poll schedule must not
    // make up afterwards.
    if (wait)
        restartPollSchedule();
    SoundWave& w = wave("click" + std::to_string(integerPart(n)));
    w.setVolume(soundVolume);
    w.play(wait);
}

} // namespace

void click(double n)
{
    playClick(n, true);
}

void echoClick(double n)
{
    playClick(n, false);
}

void bell()
{
    // High enough to stand out of speech, short enough not to hold a game up.
    constexpr double kBellHz = 1760;
    constexpr double kBellMs = 120;
    const std::uint8_t timbre = lastTimbre;
    const int duration = lastDuration;
    struct Restore {
        std::uint8_t timbre;
        int duration;
        ~Restore()
        {
            lastTimbre = timbre;
            lastDuration = duration;
        }
    } restore{timbre, duration};
    snd({kBellHz}, kBellMs, 1);
}

} // namespace kalmira
