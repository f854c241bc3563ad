#pragma once

#include "platform/Mixer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kalmira::platform {

// The default sound output, opened through SDL's audio subsystem alone and fed
// by a Mixer from SDL's audio thread. Opened and closed on the UI thread.
class AudioDevice {
public:
    struct Request {
        int rateHz = 48000;
        // Frames per callback: 256 at 48 kHz is 5.3 ms. Commands take effect
        // at the next buffer, so short buffers make a stop or a flush quick.
        int bufferFrames = 256;
    };

    AudioDevice() = default;
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Initializes SDL's audio subsystem, opens the default output as float
    // stereo and starts the callback. SDL may change the rate and the buffer
    // size; the mixer runs at the rate obtained. Throws
    // kalmira::Error("DirectSound cannot be initialized") when the subsystem
    // or the device will not open. Opening an open device does nothing.
    void open(const Request& request);
    void open() { open(Request{}); }
    // Stops the callback, closes the device and quits the subsystem. The
    // mixer and everything created on it go with it.
    void close();
    bool isOpen() const { return deviceId_ != 0; }

    // Valid while open.
    Mixer& mixer() { return *mixer_; }
    int rateHz() const { return rateHz_; }
    int bufferFrames() const { return bufferFrames_; }
    double bufferPeriodMs() const { return rateHz_ > 0 ? 1000.0 * bufferFrames_ / rateHz_ : 0.0; }

    // Replaces the mixer's notifier while holding off the callback, so it may
    // be called while the device runs. See Mixer::setEventNotifier.
    void setEventNotifier(std::function<void()> notifier);

private:
    static void callback(void* userData, std::uint8_t* stream, int byteCount);

    std::uint32_t deviceId_ = 0;
    bool subsystemUp_ = false;
    std::unique_ptr<Mixer> mixer_;
    int rateHz_ = 0;
    int bufferFrames_ = 0;
};

} // namespace kalmira::platform
