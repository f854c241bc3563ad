/*
 * Turns loaded wave data into sample buffers and plays them through voices borrowed from a mixer.
 * The list owns the items, and each item reaches the mixer through its owner, so attaching or
 * detaching one affects them all. Buffers are made when both waves and a mixer are present,
 * whichever comes first; voices are created later, on the first play that needs them. Voices must
 * go back while the mixer that issued them is still attached, so every teardown path drops buffers
 * before the pointer changes.
 */
#include "platform/WaveList.h"

#include "base/Cp1250.h"
#include "base/Error.h"
#include "files/SoundBank.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kalmira::platform {

namespace {

constexpr int kWaitPollMs = 10;
const char* const kCannotMakeBuffer = "Sound Buffer cannot be made";

} // namespace

// ---------------------------------------------------------------- WaveItem

WaveItem::WaveItem(WaveList& owner, WaveItemData wave) : owner_(owner), wave_(std::move(wave))
{
    // A negative limit becomes 0, meaning no limit, which also keeps the cast to size_t in play()
    // from producing a huge number.
    wave_.maxPlayingCount = std::max(wave_.maxPlayingCount, 0);
}

void WaveItem::makeBuffer()
{
    dropBuffer();
    if (wave_.format.empty() && !wave_.hasData)
        return; // an item without a wave: silent, as in the bank
    const std::optional<PcmFormat> format = playablePcmFormat(wave_.format);
    if (!format)
        throw Error(kCannotMakeBuffer);
    // Tested after the format, so an unplayable format throws even when there are no samples.
    if (!wave_.hasData)
        return; // plays nothing
    samples_ = std::make_shared<const SampleBuffer>(wave_.samples, format->bitsPerSample, format->channels,
                                                    static_cast<int>(format->rateHz));
}

void WaveItem::dropBuffer()
{
    // With no mixer attached there is nothing to give voices back to, and only the item's own
    // state is reset.
    if (Mixer* mixer = owner_.mixer_) {
        if (loopedVoice_)
            mixer->releaseVoice(*loopedVoice_);
        for (VoiceId copy : copies_)
            mixer->releaseVoice(copy);
    }
    loopedVoice_.reset();
    copies_.clear();
    samples_.reset();
}

VoiceId WaveItem::newVoice()
{
    std::optional<VoiceId> voice = owner_.mixer_->createVoice(samples_);
    if (!voice)
        throw Error(kCannotMakeBuffer);
    return *voice;
}

void WaveItem::setLooped(bool looped)
{
    if (looped == wave_.looped)
        return;
    // Voices are halted but kept, so switching back later reuses them.
    stop();
    wave_.looped = looped;
}

void WaveItem::setFrequency(int rateHz)
{
    frequencyHz_ = rateHz;
    if (loopedVoice_)
        owner_.mixer_->setRate(*loopedVoice_, rateHz);
}

void WaveItem::setVolume(int attenuationCentiBel)
{
    volumeCentiBel_ = attenuationCentiBel;
    if (loopedVoice_)
        owner_.mixer_->setVolume(*loopedVoice_, attenuationCentiBel);
}

void WaveItem::play(bool wait)
{
    Mixer* mixer = owner_.mixer_;
    if (!mixer || !samples_)
        return;
    if (wave_.looped) {
        if (!loopedVoice_)
            loopedVoice_ = newVoice();
        mixer->start(*loopedVoice_, frequencyHz_, volumeCentiBel_, true);
        return;
    }

    std::optional<VoiceId> chosen;
    for (VoiceId copy : copies_) {
        if (!mixer->isPlaying(copy)) {
            chosen = copy;
            break;
        }
    }
    if (!chosen) {
        // With a limit of 2 and both copies busy, 2 > 2 fails and no voice is requested; the
        // oldest copy is restarted below.
        if (wave_.maxPlayingCount == 0 || static_cast<std::size_t>(wave_.maxPlayingCount) > copies_.size()) {
            // Out of mixer voices with copies at hand, the oldest copy serves,
            // as if the limit had been reached.
            std::optional<VoiceId> voice = mixer->createVoice(samples_);
            if (voice)
                copies_.push_back(*voice);
            else if (copies_.empty())
                throw Error(kCannotMakeBuffer);
            chosen = voice;
        }
        if (!chosen) {
            chosen = copies_.front();
            // Copies A, B, C become B, C, A, so the next forced restart takes B.
            std::rotate(copies_.begin(), copies_.begin() + 1, copies_.end());
        }
    }
    mixer->start(*chosen, frequencyHz_, volumeCentiBel_, false);

    if (wait) {
        while (mixer->isPlaying(*chosen))
            owner_.sleepMs_(kWaitPollMs);
    }
}

void WaveItem::stop()
{
    Mixer* mixer = owner_.mixer_;
    if (!mixer)
        return;
    if (loopedVoice_)
        mixer->stop(*loopedVoice_);
    for (VoiceId copy : copies_)
        mixer->stop(copy);
}

// ---------------------------------------------------------------- WaveList

WaveList::WaveList(SleepMs sleepMs) : sleepMs_(std::move(sleepMs))
{
    if (!sleepMs_)
        sleepMs_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

WaveList::~WaveList()
{
    release();
}

void WaveList::setMixer(Mixer* mixer)
{
    if (mixer == mixer_)
        return;
    // Must run before mixer_ changes, because the voice ids belong to the old mixer.
    for (auto& item : items_)
        item->dropBuffer();
    mixer_ = mixer;
    if (mixer_) {
        for (auto& item : items_)
            item->makeBuffer();
    }
}

void WaveList::clear()
{
    for (auto& item : items_)
        item->dropBuffer();
    items_.clear();
}

void WaveList::load(std::vector<WaveItemData> waves)
{
    clear();
    items_.reserve(waves.size());
    // Held by pointer, so an item's address stays valid as the vector grows, until clear()
    // destroys it.
    for (WaveItemData& wave : waves)
        items_.push_back(std::unique_ptr<WaveItem>(new WaveItem(*this, std::move(wave))));
    if (mixer_) {
        for (auto& item : items_)
            item->makeBuffer();
    }
}

WaveItem& WaveList::find(std::string_view name)
{
    // Searching from the back makes the later of two equal names win.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (sameTextIgnoringCase((*it)->name(), name))
            return **it;
    }
    throwWaveNotFound(name);
}

void WaveList::release()
{
    clear();
    mixer_ = nullptr;
}

} // namespace kalmira::platform
