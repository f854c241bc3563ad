/*
 * Stands in for a speech engine in tests: it lists the modes it was given, and selecting one
 * yields a central object that records each text, reset, tag and registration call. Every central
 * from one engine shares that engine's log and attributes, so a value set through one shows
 * through the next. Both are held by shared pointer, so a test that keeps its own copies can read
 * them after engine and central are gone.
 */
#pragma once

#include "base/TtsApi.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kalmira::test {

// A speech engine that writes down what it is told. Its attributes clamp to
// ranges of its own; a test ends utterances through the registered sink.
class FakeEngine final : public TtsEnum {
public:
    struct Log {
        std::vector<std::string>
            calls; // "select id", "text ...", "reset", "inject ...", "register", "unregister"
        // Not owned: the argument of the latest Register call, null before the first.
        TtsNotifySink* sink = nullptr;
    };

    class Attributes final : public TtsAttributes {
    public:
        std::uint32_t speed = 150, speedMin = 80, speedMax = 450;
        std::uint16_t pitch = 50, pitchMin = 0, pitchMax = 99;
        std::uint32_t volume = 0xC000C000, volumeMin = 0, volumeMax = 0xFFFFFFFF;
        // When false, SpeedGet and SpeedSet both return NotImplemented and leave the argument and
        // the stored speed as they were.
        bool speedWorks = true;

        TtsResult SpeedGet(std::uint32_t& v) override
        {
            if (!speedWorks)
                return TtsResult::NotImplemented;
            v = speed;
            return TtsResult::Ok;
        }
        TtsResult SpeedSet(std::uint32_t v) override
        {
            if (!speedWorks)
                return TtsResult::NotImplemented;
            // An out-of-range value still returns Ok: with the default limits 500 is stored as 450
            // and 10 as 80, which the caller sees only through SpeedGet. The minimum must not
            // exceed the maximum.
            speed = std::clamp(v, speedMin, speedMax);
            return TtsResult::Ok;
        }
        TtsResult PitchGet(std::uint16_t& v) override
        {
            v = pitch;
            return TtsResult::Ok;
        }
        TtsResult PitchSet(std::uint16_t v) override
        {
            pitch = std::clamp(v, pitchMin, pitchMax);
            return TtsResult::Ok;
        }
        TtsResult VolumeGet(std::uint32_t& v) override
        {
            v = volume;
            return TtsResult::Ok;
        }
        TtsResult VolumeSet(std::uint32_t v) override
        {
            volume = std::clamp(v, volumeMin, volumeMax);
            return TtsResult::Ok;
        }
    };

    class Central final : public TtsCentral {
    public:
        Central(std::shared_ptr<Log> log, std::shared_ptr<Attributes> attributes)
            : log_(std::move(log)), attributes_(std::move(attributes))
        {
        }
        void TextData(const std::string& text) override { log_->calls.push_back("text " + text); }
        void AudioReset() override { log_->calls.push_back("reset"); }
        void Inject(const std::string& tag) override { log_->calls.push_back("inject " + tag); }
        std::uint32_t Register(TtsNotifySink* sink) override
        {
            log_->calls.push_back("register");
            log_->sink = sink;
            return 7;
        }
        void UnRegister(std::uint32_t key) override
        {
            // With the key Register hands out, the entry reads "unregister 7".
            log_->calls.push_back("unregister " + std::to_string(key));
        }
        TtsAttributes& attributes() override { return *attributes_; }

    private:
        std::shared_ptr<Log> log_;
        std::shared_ptr<Attributes> attributes_;
    };

    FakeEngine(std::vector<TtsModeInfo> modes, std::shared_ptr<Log> log,
               std::shared_ptr<Attributes> attributes = std::make_shared<Attributes>())
        : modes_(std::move(modes)), log_(std::move(log)), attributes_(std::move(attributes))
    {
    }
    // Rewinds the listing without a log entry; a "reset" in the log comes from AudioReset.
    void Reset() override { next_ = 0; }
    // Past the last mode it returns false and leaves the argument untouched.
    bool Next(TtsModeInfo& mode) override
    {
        if (next_ >= modes_.size())
            return false;
        mode = modes_[next_++];
        return true;
    }
    // Any id is accepted and logged, whether or not a listed mode has it.
    std::unique_ptr<TtsCentral> Select(const std::string& modeId) override
    {
        log_->calls.push_back("select " + modeId);
        return std::make_unique<Central>(log_, attributes_);
    }

private:
    std::vector<TtsModeInfo> modes_;
    std::size_t next_ = 0;
    std::shared_ptr<Log> log_;
    std::shared_ptr<Attributes> attributes_;
};

} // namespace kalmira::test
