#include "platform/AudioDevice.h"

#include "base/Error.h"

#include <SDL.h>

namespace kalmira::platform {

namespace {

void failToInitialize()
{
    throw Error("DirectSound cannot be initialized");
}

} // namespace

AudioDevice::~AudioDevice()
{
    close();
}

void AudioDevice::open(const Request& request)
{
    if (isOpen())
        return;
    // SDL would turn SIGINT and SIGTERM into events nobody reads here, and
    // the program could then not be stopped by the system.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        failToInitialize();
    subsystemUp_ = true;

    SDL_AudioSpec desired{};
    desired.freq = request.rateHz;
    desired.format = AUDIO_F32SYS;
    desired.channels = 2;
    desired.samples = static_cast<Uint16>(request.bufferFrames);
    desired.callback = &AudioDevice::callback;
    desired.userdata = this;
    SDL_AudioSpec obtained{};
    // The sample format and channel count are held (SDL converts if the
    // hardware wants others), so the callback always writes float stereo.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(
        nullptr, 0, &desired, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystemUp_ = false;
        failToInitialize();
    }
    // The callback only starts once unpaused, so the mixer can be made now.
    deviceId_ = id;
    rateHz_ = obtained.freq;
    bufferFrames_ = obtained.samples;
    mixer_ = std::make_unique<Mixer>(rateHz_);
    SDL_PauseAudioDevice(deviceId_, 0);
}

void AudioDevice::close()
{
    if (deviceId_ != 0) {
        // Returns once the callback has finished for good.
        SDL_CloseAudioDevice(deviceId_);
        deviceId_ = 0;
    }
    mixer_.reset();
    rateHz_ = 0;
    bufferFrames_ = 0;
    if (subsystemUp_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystemUp_ = false;
    }
}

void AudioDevice::setEventNotifier(std::function<void()> notifier)
{
    if (!isOpen())
        return;
    SDL_LockAudioDevice(deviceId_);
    mixer_->setEventNotifier(std::move(notifier));
    SDL_UnlockAudioDevice(deviceId_);
}

void AudioDevice::callback(void* userData, std::uint8_t* stream, int byteCount)
{
    auto* device = static_cast<AudioDevice*>(userData);
    const auto frames = static_cast<std::size_t>(byteCount) / (2 * sizeof(float));
    device->mixer_->render(reinterpret_cast<float*>(stream), frames);
}

} // namespace kalmira::platform
