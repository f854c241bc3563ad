#pragma once

// The host the BASIC fuzz targets run on: no window, no device and no
// engine, within a statement budget and small memory limits. Keys for
// INKEY$ and INPUT come from the input's tail after a line "#KEYS"; once
// they are used up, waits end and the run is aborted as a closed window
// aborts it.

#include "FuzzInput.h"

#include "base/Error.h"
#include "base/Host.h"
#include "basic/Basic.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "runtime/Sound.h"
#include "runtime/SoundCommands.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace kalmira::fuzz {

class SilentWave final : public SoundWave {
public:
    void setLooped(bool) override {}
    void setFrequency(int) override {}
    void setVolume(int) override {}
    void play(bool) override {}
    void stop() override {}
};

// The sound bank the program builds: some names exist, others raise the
// bank's error.
class FuzzWaves final : public SoundWaves {
public:
    SoundWave& find(std::string_view name) override
    {
        for (const char* known : {"snd11", "snd13", "snd23", "snd33", "snd43", "click15"})
            if (name == known)
                return wave_;
        throw Error("Wave '" + std::string(name) + "' not found");
    }

private:
    SilentWave wave_;
};

class FuzzHost final : public Host {
public:
    std::string keys;
    std::size_t next = 0;
    long long sleptMs = 0;
    int idleWaits = 0;

    void processMessages() override { feed(); }
    void waitForMessages() override
    {
        soundWait = false;
        if (!feed() && ++idleWaits > 64)
            runAborted = true; // an INPUT that no key will ever end
    }
    void startSoundTimer(int) override {}
    void stopSoundTimer() override {}
    void sleepMs(int ms) override
    {
        fuzz::check(ms >= 0 && ms <= 500, "a sleep outside 0..500 ms");
        sleptMs += ms;
        if (sleptMs > 10'000'000)
            runAborted = true;
    }
    // DELAY: at most a day, and hours of it stop the run as a closed
    // window would.
    void pauseMs(int ms, const std::function<bool()>&) override
    {
        fuzz::check(ms > 0 && ms <= 24 * 3600 * 1000, "a DELAY outside 1 ms .. a day");
        sleptMs += ms;
        if (sleptMs > 10'000'000)
            runAborted = true;
    }
    void screenChanged() override {}

private:
    bool feed()
    {
        if (next >= keys.size())
            return false;
        keyBuffer.assign(1, keys[next++]);
        return true;
    }
};

// One input: its keys split off, the host and the sound bank in place, and
// the run's flags clear before and after.
class FuzzRun {
public:
    explicit FuzzRun(std::string_view input) : text_(input)
    {
        const std::size_t marker = input.find("\n#KEYS\n");
        if (marker != std::string_view::npos) {
            host_.keys = std::string(input.substr(marker + 7));
            text_ = input.substr(0, marker);
        }
        static FuzzWaves waves;
        setHost(&host_);
        setSoundWaves(&waves);
        keyBuffer.clear();
        runAborted = false;
        breakRequested = false;
    }
    ~FuzzRun()
    {
        setSoundWaves(nullptr);
        setHost(nullptr);
        runAborted = false;
        keyBuffer.clear();
    }
    FuzzRun(const FuzzRun&) = delete;
    FuzzRun& operator=(const FuzzRun&) = delete;

    // The input without its keys.
    std::string_view text() const { return text_; }

    static BasicLimits limits()
    {
        BasicLimits l;
        l.statementBudget = 20000;
        l.textLength = 4096;
        l.textBytes = 1u << 20;
        l.arrayElements = 1u << 16;
        return l;
    }

    // data.dta as a run holds it open; null when the machine has no memory
    // streams.
    static std::FILE* openDataFile()
    {
        static const char lines[] = "first line\r\nsecond, line\nthird";
        return ::fmemopen(const_cast<char*>(lines), sizeof lines - 1, "r");
    }

private:
    FuzzHost host_;
    std::string_view text_;
};

// The screen keeps its shape whatever was printed.
inline void checkScreen()
{
    for (const std::string& row : screenLines()) {
        check(row.empty() || row.size() == static_cast<std::size_t>(kScreenColumns), "a row of odd length");
        for (const char c : row)
            check(static_cast<unsigned char>(c) >= 32, "a control character on the screen");
    }
    check(screenCursor.getRow() < kScreenRows && screenCursor.getCol() <= kScreenColumns,
          "the print position left the screen");
}

} // namespace kalmira::fuzz
