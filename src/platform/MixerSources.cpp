#include "platform/Mixer.h"

#include "base/Error.h"

#include <algorithm>
#include <cstring>

// What the mixer plays from: a wave's samples made once, and the stream a
// speech engine writes into while the mixer reads it. The mixer itself (its
// voice table and the two sides of its command queue) is in Mixer.cpp.
namespace kalmira::platform {

namespace {

// Beyond this, 32.32 play positions would overflow; no wave comes near it.
constexpr std::size_t kMaxFrames = std::size_t{1} << 30;

std::size_t roundUpToPowerOfTwo(std::size_t n)
{
    std::size_t p = 2;
    while (p < n)
        p <<= 1;
    return p;
}

} // namespace

// ---------------------------------------------------------------- SampleBuffer

bool SampleBuffer::canConvert(int bitsPerSample, int channelCount)
{
    return (bitsPerSample == 8 || bitsPerSample == 16) && (channelCount == 1 || channelCount == 2);
}

SampleBuffer::SampleBuffer(std::span<const std::uint8_t> pcm, int bitsPerSample, int channelCount, int rateHz)
    : channelCount_(channelCount), rateHz_(rateHz)
{
    if (!canConvert(bitsPerSample, channelCount) || rateHz < 1)
        throw Error("unsupported sample format");
    const std::size_t bytesPerFrame = static_cast<std::size_t>(bitsPerSample / 8 * channelCount);
    const std::size_t frames = std::min(pcm.size() / bytesPerFrame, kMaxFrames);
    const std::size_t count = frames * static_cast<std::size_t>(channelCount);
    samples_.resize(count);
    if (bitsPerSample == 8) {
        for (std::size_t i = 0; i < count; ++i)
            samples_[i] = (static_cast<float>(pcm[i]) - 128.0f) / 128.0f;
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const auto value = static_cast<std::int16_t>(
                static_cast<std::uint16_t>(pcm[2 * i] | (static_cast<unsigned>(pcm[2 * i + 1]) << 8)));
            samples_[i] = static_cast<float>(value) / 32768.0f;
        }
    }
}

// ---------------------------------------------------------------- StreamVoice

StreamVoice::StreamVoice(VoiceId voice, int rateHz, std::size_t capacity)
    : voice_(voice), rateHz_(rateHz), ring_(roundUpToPowerOfTwo(capacity))
{
}

std::uint32_t StreamVoice::beginUtterance()
{
    return nextTicket_.fetch_add(1, std::memory_order_acq_rel);
}

bool StreamVoice::push(const Element& element)
{
    const std::size_t write = writeIndex_.load(std::memory_order_relaxed);
    const std::size_t read = readIndex_.load(std::memory_order_acquire);
    if (write - read >= ring_.size())
        return false;
    ring_[write & (ring_.size() - 1)] = element;
    writeIndex_.store(write + 1, std::memory_order_release);
    return true;
}

std::size_t StreamVoice::write(std::uint32_t ticket, std::span<const std::int16_t> samples)
{
    // A write racing with flush() may still slip a few samples in; the audio
    // thread drops them by their ticket, so the check here only saves work.
    if (isFlushed(ticket))
        return 0;
    std::size_t written = 0;
    for (std::int16_t sample : samples) {
        if (!push({sample, ElementKind::Sample, ticket}))
            break;
        ++written;
    }
    return written;
}

bool StreamVoice::endUtterance(std::uint32_t ticket)
{
    if (isFlushed(ticket))
        return false;
    return push({0, ElementKind::End, ticket});
}

void StreamVoice::flush()
{
    const std::uint32_t below = nextTicket_.load(std::memory_order_acquire);
    std::uint32_t current = flushedBelow_.load(std::memory_order_relaxed);
    while (current < below &&
           !flushedBelow_.compare_exchange_weak(current, below, std::memory_order_acq_rel)) {
    }
}

bool StreamVoice::isFlushed(std::uint32_t ticket) const
{
    return ticket < flushedBelow_.load(std::memory_order_acquire);
}

bool StreamVoice::hasEnded(std::uint32_t ticket) const
{
    return isFlushed(ticket) || lastEnded_.load(std::memory_order_acquire) >= ticket;
}

} // namespace kalmira::platform
