#pragma once

#include "base/Error.h"
#include "runtime/SoundCommands.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalmira::test {

// A sound bank that writes down what is done to its waves. Only the names it
// is given exist; any other raises the bank's error.
class LoggedWaves final : public SoundWaves {
public:
    class Wave final : public SoundWave {
    public:
        Wave(std::string name, LoggedWaves& bank) : name_(std::move(name)), bank_(bank) {}
        void setLooped(bool looped) override { bank_.write(name_ + " looped " + std::to_string(looped)); }
        void setFrequency(int rateHz) override { bank_.write(name_ + " rate " + std::to_string(rateHz)); }
        void setVolume(int cB) override { bank_.write(name_ + " volume " + std::to_string(cB)); }
        void play(bool wait) override { bank_.write(name_ + (wait ? " play waiting" : " play")); }
        void stop() override { bank_.write(name_ + " stop"); }

    private:
        std::string name_;
        LoggedWaves& bank_;
    };

    explicit LoggedWaves(std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            waves_[n] = std::make_unique<Wave>(n, *this);
    }
    explicit LoggedWaves(const std::vector<std::string>& names)
    {
        for (const std::string& n : names)
            waves_[n] = std::make_unique<Wave>(n, *this);
    }
    SoundWave& find(std::string_view name) override
    {
        const auto it = waves_.find(std::string(name));
        if (it == waves_.end())
            throw Error("Wave '" + std::string(name) + "' not found");
        return *it->second;
    }

    std::vector<std::string> log;
    std::function<void()> onLog; // called after each entry, e.g. to note when it came

private:
    void write(std::string entry)
    {
        log.push_back(std::move(entry));
        if (onLog)
            onLog();
    }

    std::map<std::string, std::unique_ptr<Wave>> waves_;
};

} // namespace kalmira::test
