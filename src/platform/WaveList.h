#pragma once

#include "base/SoundWave.h"
#include "files/WaveData.h"
#include "platform/Mixer.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The sound bank as the sound commands use it: named waves that play on the
// mixer of the open audio device. Everything here runs on the UI thread.
namespace kalmira::platform {

class WaveList;

class WaveItem final : public SoundWave {
public:
    WaveItem(const WaveItem&) = delete;
    WaveItem& operator=(const WaveItem&) = delete;

    const std::string& name() const { return wave_.name; }
    bool looped() const { return wave_.looped; }
    int maxPlayingCount() const { return wave_.maxPlayingCount; } // 0: no limit
    const WaveItemData& wave() const { return wave_; }
    int frequency() const { return frequencyHz_; } // samples per second; 0: the wave's own rate
    int pan() const { return pan_; }               // always 0: centre
    int volume() const { return volumeCentiBel_; } // attenuation, -10000 silent .. 0 full

    // A change either way stops whatever the item plays, so that a wave never
    // goes on in the mode it no longer has.
    void setLooped(bool looped) override;
    // Stored; applied at once to the looped voice, to each copy when it next starts.
    void setFrequency(int rateHz) override;
    void setVolume(int attenuationCentiBel) override;

    // Nothing while no device is open or the wave has no samples. A looped
    // wave restarts its one looped voice and returns at once, waiting or not.
    // Otherwise one copy plays once: the first idle copy, else a new one while
    // MaxPlayingCount allows, else the oldest, moved to the end. With wait,
    // returns once the copy has ended, sleeping 10 ms between looks and
    // handling no window messages. Throws "Sound Buffer cannot be made" when
    // the mixer has no voice left for a needed first buffer.
    void play(bool wait) override;
    // The looped voice and every copy.
    void stop() override;

    // The voices as they stand, for tests.
    bool hasBuffer() const { return samples_ != nullptr; }
    const std::vector<VoiceId>& copies() const { return copies_; } // oldest first
    std::optional<VoiceId> loopedVoice() const { return loopedVoice_; }

private:
    friend class WaveList;
    WaveItem(WaveList& owner, WaveItemData wave);
    void makeBuffer();
    void dropBuffer();
    VoiceId newVoice();

    WaveList& owner_;
    WaveItemData wave_; // kept whole: a device opened later makes its buffer from it
    int frequencyHz_ = 0;
    int pan_ = 0;
    int volumeCentiBel_ = 0;
    std::shared_ptr<const SampleBuffer> samples_;
    std::optional<VoiceId> loopedVoice_;
    std::vector<VoiceId> copies_;
};

class WaveList final : public SoundWaves {
public:
    // A plain sleep handling no window messages; the default sleeps for real.
    using SleepMs = std::function<void(int ms)>;

    explicit WaveList(SleepMs sleepMs = {});
    ~WaveList() override;
    WaveList(const WaveList&) = delete;
    WaveList& operator=(const WaveList&) = delete;

    // The mixer of the device once it is initialized: every item gets its
    // buffer now and on each load (throws "Sound Buffer cannot be made" for a
    // format the mixer cannot play, leaving later items without one). nullptr
    // before the device closes: all voices are given back first. The mixer
    // must outlive its attachment, the list's destruction included.
    void setMixer(Mixer* mixer);
    Mixer* mixer() const { return mixer_; }

    // Replaces every item with these, in order.
    void load(std::vector<WaveItemData> waves);
    // Ignores letter case (Windows-1250) and takes the item loaded last;
    // throws "Wave '<name>' not found".
    WaveItem& find(std::string_view name) override;
    std::size_t size() const { return items_.size(); }
    WaveItem& item(std::size_t index) { return *items_[index]; }
    // Stops everything, drops every item and lets go of the mixer.
    void release();

private:
    friend class WaveItem;
    void clear();

    SleepMs sleepMs_;
    Mixer* mixer_ = nullptr;
    std::vector<std::unique_ptr<WaveItem>> items_;
};

} // namespace kalmira::platform
