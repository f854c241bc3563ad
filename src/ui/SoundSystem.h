#pragma once

#include "platform/AudioDevice.h"
#include "platform/WaveList.h"

#include <functional>
#include <map>
#include <memory>

namespace kalmira {

// The program's audio side, owned by no window: it opens the audio device,
// holds the wave list the sound commands play, loads the sound bank into it
// and hands the mixer's reports to whoever subscribed (the speech engine).
// The reports come from the audio thread only as a posted call (the host's
// postToUiThread), so subscribers are called on the UI thread, where
// everything else here runs too.
class SoundSystem {
public:
    using Subscriber = std::function<void(const platform::MixerEvent&)>;

    SoundSystem() = default;
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    // Makes the device and the wave list, gives the list to the sound
    // commands, opens the device and puts the list on its mixer. A device
    // that will not open throws ("DirectSound cannot be initialized"); the
    // list stays, playing nothing.
    void open();

    // Loads "sounds.dat" (where the file layout finds it) into the wave list.
    // A missing file is told in a message box and ends the process with
    // status 1; a damaged one
    // throws the reader's error, with the waves read before the fault loaded.
    void loadBank();

    // Stops speech (the engine plays on the mixer), takes the list from the
    // sound commands, releases it and closes the device; errors are ignored.
    // Reports still on their way are dropped.
    void release();

    // Empty until open and after release.
    platform::AudioDevice* device() const { return device_.get(); }
    platform::WaveList* waveList() const { return waveList_.get(); }
    // The mixer of the open device, else nullptr.
    platform::Mixer* mixer() const;

    // A subscriber gets every report read from now on, until unsubscribed.
    int subscribe(Subscriber subscriber);
    void unsubscribe(int id);

    // Reads the reports waiting in the mixer and hands each to every
    // subscriber. What the posted call runs; nothing while no device is open.
    void deliverEvents();

private:
    // Declared first, destroyed last: the list gives its voices back to the
    // device's mixer.
    std::unique_ptr<platform::AudioDevice> device_;
    std::unique_ptr<platform::WaveList> waveList_;
    std::map<int, Subscriber> subscribers_;
    int nextId_ = 1;
};

// The program's one sound system.
SoundSystem& soundSystem();

} // namespace kalmira
