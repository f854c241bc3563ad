#include "platform/EspeakCore.h"

#include "base/Error.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <thread>
#include <utility>

namespace kalmira::platform {

namespace {

// The stream's queue: enough that synthesis never starves playback, small
// enough to cost nothing. A reset drops it whole, so its size adds no delay.
constexpr std::size_t kStreamCapacitySamples = std::size_t{1} << 16;
// While the queue is full the synthesis thread waits this long between
// tries: well under the time the mixer needs to play what it holds.
constexpr auto kFullQueueWait = std::chrono::milliseconds(2);

std::uint64_t nowMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

struct SynthRun {
    EspeakCore* core;
    StreamVoice* stream;
    std::uint32_t ticket;
    std::uint64_t generation;
    std::optional<LeadingSilenceTrim> trim; // per utterance: its leading silence spans chunks
    // Produced by the library, trimmed or not: an utterance trimmed to
    // nothing is still closed on the stream, whose end marker alone makes
    // the mixer report its start and its end.
    std::size_t sampleCount = 0;

    // False stops the synthesis: the utterance was reset.
    bool take(const short* samples, int count)
    {
        if (core->cancelled(generation))
            return false;
        if (samples == nullptr || count <= 0)
            return true;
        sampleCount += static_cast<std::size_t>(count);
        if (stream == nullptr)
            return true;
        const std::span<const std::int16_t> chunk(samples, static_cast<std::size_t>(count));
        if (!trim)
            return write(chunk);
        const LeadingSilenceTrim::Played played = trim->take(chunk);
        return write(played.held) && write(played.fresh);
    }

    bool write(std::span<const std::int16_t> rest)
    {
        while (!rest.empty()) {
            rest = rest.subspan(stream->write(ticket, rest));
            if (rest.empty())
                return true;
            if (stream->isFlushed(ticket) || core->cancelled(generation))
                return false;
            std::this_thread::sleep_for(kFullQueueWait);
        }
        return true;
    }
};

} // namespace

int onEspeakSamples(short* samples, int count, espeak_EVENT* events)
{
    auto* run = static_cast<SynthRun*>(events->user_data);
    return run->take(samples, count) ? 0 : 1;
}

EspeakCore::EspeakCore(Mixer* mixer, LeadingSilence leading) : mixer_(mixer), leading_(leading)
{
    if (mixer_ != nullptr) {
        stream_ = mixer_->createStream(library()->sampleRateHz, kStreamCapacitySamples);
        if (stream_ == nullptr)
            throw Error("The speech engine has no sound voice left in the mixer");
    }
    thread_ = std::thread([this] { run(); });
}

void EspeakCore::shutdown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1, std::memory_order_acq_rel);
        queue_.clear();
        utterances_.clear();
        wakeUp_ = nullptr;
        if (stream_ != nullptr)
            stream_->flush();
    }
    wake_.notify_all();
    thread_.join();
    if (stream_ != nullptr)
        mixer_->releaseVoice(stream_->voice());
    stream_ = nullptr;
    sinks_.clear();
}

std::uint64_t EspeakCore::addMode()
{
    return ++nextMode_;
}

void EspeakCore::dropMode(std::uint64_t mode)
{
    sinks_.erase(mode);
    bool speaking = false;
    {
        std::lock_guard lock(mutex_);
        speaking = std::any_of(utterances_.begin(), utterances_.end(),
                               [&](const Utterance& u) { return u.mode == mode && !u.finished; });
    }
    // A released engine says nothing more; the one audio output is cut for
    // every mode, as for any reset.
    if (speaking)
        reset();
}

void EspeakCore::speak(std::uint64_t mode, std::string utf8, const VoiceSettings& settings)
{
    if (shutDown_)
        throw Error("The speech engine has been shut down");
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t serial = ++nextSerial_;
        queue_.push_back({serial, std::move(utf8), settings});
        Utterance utterance;
        utterance.serial = serial;
        utterance.mode = mode;
        utterances_.push_back(utterance);
    }
    wake_.notify_one();
}

void EspeakCore::reset()
{
    {
        std::lock_guard lock(mutex_);
        // Under the lock with the thread's taking of a job, so an utterance
        // is either still queued (dropped here) or has its ticket (flushed).
        generation_.fetch_add(1, std::memory_order_acq_rel);
        queue_.clear();
        for (Utterance& u : utterances_)
            u.finished = true;
        if (stream_ != nullptr)
            stream_->flush();
    }
    deliver();
}

std::uint32_t EspeakCore::registerSink(std::uint64_t mode, TtsNotifySink* sink)
{
    if (sink == nullptr)
        throw Error("No notification sink given to the speech engine");
    const std::uint32_t key = ++nextKey_;
    sinks_[mode].emplace_back(key, sink);
    return key;
}

void EspeakCore::unregisterSink(std::uint64_t mode, std::uint32_t key)
{
    const auto found = sinks_.find(mode);
    if (found != sinks_.end()) {
        auto& list = found->second;
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.first == key; });
        if (it != list.end()) {
            list.erase(it);
            return;
        }
    }
    throw Error("The speech engine has no notification sink " + std::to_string(key));
}

void EspeakCore::setWakeUp(std::function<void()> wakeUp)
{
    std::lock_guard lock(mutex_);
    wakeUp_ = std::move(wakeUp);
}

EspeakCore::Utterance* EspeakCore::find(std::uint64_t serial)
{
    for (Utterance& u : utterances_) {
        if (u.serial == serial)
            return &u;
    }
    return nullptr;
}

void EspeakCore::handleMixerEvent(const MixerEvent& event)
{
    if (stream_ == nullptr || event.voice != stream_->voice() || event.ticket == 0)
        return;
    {
        std::lock_guard lock(mutex_);
        for (Utterance& u : utterances_) {
            if (u.ticket != event.ticket)
                continue;
            if (event.kind == MixerEvent::Kind::StreamStarted)
                u.started = true;
            else if (event.kind == MixerEvent::Kind::StreamEnded)
                u.finished = true;
            break;
        }
    }
    deliver();
}

bool EspeakCore::takeNotice(Notice& notice)
{
    std::lock_guard lock(mutex_);
    // Strictly in the order of the texts: an utterance's start and stop come
    // after the stop of every text given before it.
    if (utterances_.empty())
        return false;
    Utterance& u = utterances_.front();
    if (!u.finished && u.closed && stream_ != nullptr && stream_->hasEnded(u.ticket)) {
        // Played out, but the reports were lost (nobody polled in time).
        u.started = true;
        u.finished = true;
    }
    if (u.started && !u.startDelivered) {
        u.startDelivered = true;
        notice = {u.mode, true};
        return true;
    }
    if (u.finished) {
        notice = {u.mode, false};
        utterances_.pop_front();
        return true;
    }
    return false;
}

void EspeakCore::deliver()
{
    // One notice at a time, with no lock held while a sink runs: a sink may
    // speak, reset, unregister or pump the UI's events, which may deliver
    // the next notice in a nested call.
    Notice notice;
    while (takeNotice(notice)) {
        const auto found = sinks_.find(notice.mode);
        if (found == sinks_.end())
            continue;
        const auto sinks = found->second;
        for (const auto& [key, sink] : sinks) {
            const auto now = sinks_.find(notice.mode);
            const bool stillThere =
                now != sinks_.end() && std::any_of(now->second.begin(), now->second.end(),
                                                   [&, k = key](const auto& s) { return s.first == k; });
            if (!stillThere)
                continue;
            if (notice.start)
                sink->AudioStart(nowMs());
            else
                sink->AudioStop(nowMs());
        }
    }
}

void EspeakCore::run()
{
    for (;;) {
        Job job;
        std::uint32_t ticket = 0;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
            generation = generation_.load(std::memory_order_relaxed);
            if (stream_ != nullptr)
                ticket = stream_->beginUtterance();
            if (Utterance* u = find(job.serial))
                u->ticket = ticket;
        }
        const bool sounded = synthesize(job, ticket, generation);
        const bool closed = sounded && stream_ != nullptr && closeUtterance(ticket, generation);
        std::function<void()> wakeUp;
        {
            std::lock_guard lock(mutex_);
            if (cancelled(generation))
                continue; // the reset has settled it
            Utterance* u = find(job.serial);
            if (u == nullptr)
                continue;
            if (closed) {
                u->closed = true; // the mixer reports its end
            } else {
                u->finished = true; // nothing will be played: no mixer report comes
                wakeUp = wakeUp_;
            }
        }
        if (wakeUp)
            wakeUp();
    }
}

bool EspeakCore::synthesize(const Job& job, std::uint32_t ticket, std::uint64_t generation)
{
    Library& lib = *library();
    SynthRun run{this, stream_, ticket, generation, std::nullopt};
    if (leading_ == LeadingSilence::Trim)
        run.trim.emplace(lib.sampleRateHz);
    std::lock_guard lock(lib.mutex);
    if (lib.loadedVoice != job.settings.voiceId) {
        lib.loadedVoice.clear();
        if (espeak_SetVoiceByName(job.settings.voiceId.c_str()) != EE_OK)
            return false;
        lib.loadedVoice = job.settings.voiceId;
    }
    espeak_SetParameter(espeakRATE, static_cast<int>(job.settings.speedWpm), 0);
    espeak_SetParameter(espeakPITCH, job.settings.pitch, 0);
    espeak_SetParameter(espeakVOLUME, espeakVolumeOf(job.settings.volume), 0);
    espeak_Synth(job.text.c_str(), job.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &run);
    return run.sampleCount > 0 && !cancelled(generation);
}

bool EspeakCore::closeUtterance(std::uint32_t ticket, std::uint64_t generation)
{
    while (!stream_->endUtterance(ticket)) {
        if (stream_->isFlushed(ticket) || cancelled(generation))
            return false;
        std::this_thread::sleep_for(kFullQueueWait);
    }
    return true;
}

// ---------------------------------------------------------------- a selected mode

} // namespace kalmira::platform
