/*
 * Sums sample voices and streamed speech into one stereo output, with a control side that asks and
 * an audio side that plays. A control call checks its voice slot, turns the request into a
 * numbered command and queues it, either directly or through an open Batch. At the start of a
 * render call the audio side takes the queued commands, then applies flushes, then mixes, so its
 * per-slot state is changed by its own thread alone. Progress travels back through a ring of
 * events and through per-slot ended tickets. The control side owns the sample buffers and streams
 * while the audio side holds bare pointers, so a released slot is freed and reused only after the
 * applied sequence number has reached its Detach.
 */
#include "platform/Mixer.h"

#include "base/Error.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kalmira::platform {

namespace {

// Play positions are frames in 32.32 fixed point: exact enough that a rate of
// 64 × f keeps its pitch over any length of tone, and no drift from rounding.
constexpr std::uint64_t kOne = std::uint64_t{1} << 32;
// 2^-32, which turns the low 32 bits of a position into a fraction from 0 up to just below 1.
constexpr double kFractionScale = 1.0 / 4294967296.0;
// The lower limit keeps a step above zero for any int output rate; with a step of zero a voice
// would never reach its end.
constexpr double kMinRateHz = 1.0;
constexpr double kMaxRateHz = 1'000'000.0;
// The 16-bit render mixes in pieces of this many frames, so its float buffer can be allocated once
// in the constructor.
constexpr std::size_t kScratchFrames = 1024;

} // namespace

// ---------------------------------------------------------------- Mixer state

struct Mixer::AudioVoice {
    // None marks a slot with nothing attached, which mix passes over.
    enum class Kind : std::uint8_t { None, Samples, Stream };
    Kind kind = Kind::None;
    const SampleBuffer* samples = nullptr;
    StreamVoice* stream = nullptr;
    bool playing = false;
    bool looped = false;
    std::uint32_t ticket = 0;
    float gain = 1.0f;
    double rateHz = 0.0;
    // For samples, the frame index in the upper 32 bits and the fraction in the lower. For
    // streams, a value of kOne or more means that the next element is due.
    std::uint64_t position = 0;
    // Added to position for each output frame: a 22050 Hz source in a 44100 Hz output steps by
    // 2^31, half a source frame.
    std::uint64_t step = 0;

    // Stream voices: the output lies between the sample before and the one
    // after; position holds the fraction between them.
    float before = 0.0f;
    float after = 0.0f;
    bool inUtterance = false;
    bool endPending = false; // the utterance's last sample is on its way out
    std::uint32_t utterance = 0;
    // Tickets start at 1, so this initial value counts nothing as flushed.
    std::uint32_t seenFlushedBelow = 1;
};

// The owning side of a slot. The audio thread gets raw pointers into samples and stream, so
// neither may be reset before the slot's Detach has been applied.
struct Mixer::ControlVoice {
    bool inUse = false;
    bool isStream = false;
    std::shared_ptr<const SampleBuffer> samples;
    std::unique_ptr<StreamVoice> stream;
    // Not reset when the slot is reused, so tickets keep rising and a new voice does not take an
    // older voice's end for its own.
    std::uint32_t lastTicket = 0;
    std::uint64_t releaseSequence = 0; // the slot is free once the audio thread applied it
};

Mixer::Mixer(int outputRateHz) : Mixer(outputRateHz, Limits{}) {}

// Voice count and event capacity are raised to at least 1, since the event ring is indexed modulo
// its size. The ended tickets start at 0, equal to lastTicket, so a voice never started does not
// count as playing.
Mixer::Mixer(int outputRateHz, Limits limits)
    : outputRateHz_(outputRateHz), controlVoices_(std::max<std::size_t>(limits.voiceCount, 1)),
      audioVoices_(std::make_unique<AudioVoice[]>(std::max<std::size_t>(limits.voiceCount, 1))),
      endedTickets_(
          std::make_unique<std::atomic<std::uint32_t>[]>(std::max<std::size_t>(limits.voiceCount, 1))),
      voiceCount_(static_cast<std::uint32_t>(std::max<std::size_t>(limits.voiceCount, 1))),
      scratch_(2 * kScratchFrames), events_(std::max<std::size_t>(limits.eventCapacity, 1))
{
    // stepOf divides by this rate.
    if (outputRateHz < 1)
        throw Error("output rate below 1 Hz");
    // Both lists change places at each swap, so both get the room. A longer burst grows a list on
    // the control side, never on the audio thread.
    pendingCommands_.reserve(256);
    drainingCommands_.reserve(256);
}

// Defined here, where AudioVoice and ControlVoice are complete types; the header merely declares
// them, and destroying the arrays needs their definitions.
Mixer::~Mixer() = default;

float Mixer::gainOf(int attenuationCentiBel)
{
    // The bottom of the attenuation scale means silence, not the -100 dB the
    // formula would give.
    if (attenuationCentiBel <= -10000)
        return 0.0f;
    // Positive values do not amplify; they count as full volume.
    if (attenuationCentiBel >= 0)
        return 1.0f;
    // Hundredths of a decibel on an amplitude scale: -2000 gives 10^-1 = 0.1, and -600 gives about
    // 0.5.
    return static_cast<float>(std::pow(10.0, attenuationCentiBel / 2000.0));
}

std::uint64_t Mixer::stepOf(double rateHz, int sourceRateHz) const
{
    double rate = rateHz;
    // NaN has to be caught here, because clamp would let it through and llround has no meaningful
    // result for it.
    if (rate == 0.0 || std::isnan(rate))
        rate = sourceRateHz;
    rate = std::clamp(rate, kMinRateHz, kMaxRateHz);
    // With the output at 44100 Hz, a rate of 22050 gives 0.5 × 2^32 = 2147483648. The largest
    // case, 1 MHz into 1 Hz, is about 4.3e15 and still fits.
    return static_cast<std::uint64_t>(std::llround(rate / outputRateHz_ * static_cast<double>(kOne)));
}

// ---------------------------------------------------------------- control side

std::uint32_t Mixer::slotOf(VoiceId voice) const
{
    const auto slot = static_cast<std::uint32_t>(voice);
    // An id is just the slot number, so it must not be kept past releaseVoice: once the slot is
    // handed out again, the same number means the new voice.
    if (slot >= voiceCount_ || !controlVoices_[slot].inUse)
        throw Error("not a voice of this mixer");
    return slot;
}

std::uint64_t Mixer::submit(Command command)
{
    // Numbered even when batched, so that numbers rise in the order of handing over. They start at
    // 1, which leaves 0 free to mean "no release pending".
    command.sequence = nextSequence_++;
    if (batchDepth_ > 0) {
        batchedCommands_.push_back(command);
        return command.sequence;
    }
    std::lock_guard lock(commandMutex_);
    pendingCommands_.push_back(command);
    return command.sequence;
}

Mixer::Batch::Batch(Mixer& mixer) : mixer_(mixer)
{
    ++mixer_.batchDepth_;
}

Mixer::Batch::~Batch()
{
    // The count must drop first, whether or not anything was batched. An inner Batch leaves its
    // commands to the outermost one.
    if (--mixer_.batchDepth_ > 0 || mixer_.batchedCommands_.empty())
        return;
    {
        // One lock around the whole insertion means the audio thread's swap gets either all of
        // these commands or none.
        std::lock_guard lock(mixer_.commandMutex_);
        mixer_.pendingCommands_.insert(mixer_.pendingCommands_.end(), mixer_.batchedCommands_.begin(),
                                       mixer_.batchedCommands_.end());
    }
    // Needs no lock, as the audio thread never touches this list.
    mixer_.batchedCommands_.clear();
}

void Mixer::collectReleased()
{
    // Pairs with the release store in applyCommands: a number seen here means that the audio
    // thread has finished with everything up to it, the pointers of detached voices included.
    const std::uint64_t applied = appliedSequence_.load(std::memory_order_acquire);
    for (ControlVoice& voice : controlVoices_) {
        // A release numbered 7 waits while 6 is the last applied and is collected at 7. This runs
        // when a voice is created, so memory is freed on the control side and may linger until
        // then.
        if (voice.releaseSequence != 0 && voice.releaseSequence <= applied) {
            voice.samples.reset();
            voice.stream.reset();
            voice.releaseSequence = 0;
        }
    }
}

std::optional<VoiceId> Mixer::createVoice(std::shared_ptr<const SampleBuffer> samples)
{
    if (!samples)
        throw Error("no samples");
    collectReleased();
    for (std::uint32_t slot = 0; slot < voiceCount_; ++slot) {
        ControlVoice& voice = controlVoices_[slot];
        // A released slot stays closed until its Detach has been applied, since the audio thread
        // may still be reading the old samples.
        if (voice.inUse || voice.releaseSequence != 0)
            continue;
        voice.inUse = true;
        voice.isStream = false;
        voice.samples = std::move(samples);
        Command command{};
        command.kind = Command::Kind::Attach;
        command.slot = slot;
        // The slot's shared_ptr keeps the buffer alive behind this raw pointer.
        command.samples = voice.samples.get();
        command.ticket = voice.lastTicket;
        submit(command);
        return VoiceId{slot};
    }
    // Also reached when the remaining slots are merely waiting for their release to be applied, so
    // a later call can succeed without a further release.
    return std::nullopt;
}

StreamVoice* Mixer::createStream(int rateHz, std::size_t capacitySamples)
{
    if (rateHz < 1)
        throw Error("stream rate below 1 Hz");
    collectReleased();
    for (std::uint32_t slot = 0; slot < voiceCount_; ++slot) {
        ControlVoice& voice = controlVoices_[slot];
        if (voice.inUse || voice.releaseSequence != 0)
            continue;
        voice.inUse = true;
        voice.isStream = true;
        // make_unique cannot reach the private constructor; Mixer can, as a friend.
        voice.stream.reset(new StreamVoice(VoiceId{slot}, rateHz, capacitySamples));
        Command command{};
        command.kind = Command::Kind::Attach;
        command.slot = slot;
        command.stream = voice.stream.get();
        command.rateHz = rateHz;
        submit(command);
        return voice.stream.get();
    }
    return nullptr;
}

void Mixer::releaseVoice(VoiceId id)
{
    const std::uint32_t slot = slotOf(id);
    ControlVoice& voice = controlVoices_[slot];
    Command command{};
    command.kind = Command::Kind::Detach;
    command.slot = slot;
    // The id is refused from here on, while releaseSequence still keeps the slot from being handed
    // out. Inside a Batch the Detach does not leave before the batch closes.
    voice.inUse = false;
    voice.releaseSequence = submit(command);
}

std::uint32_t Mixer::start(VoiceId id, double rateHz, int attenuationCentiBel, bool looped)
{
    const std::uint32_t slot = slotOf(id);
    ControlVoice& voice = controlVoices_[slot];
    if (voice.isStream)
        throw Error("a stream voice is not started");
    Command command{};
    command.kind = Command::Kind::Start;
    command.slot = slot;
    // Raised at once, before the audio thread knows of the start, so isPlaying is true as soon as
    // this returns. The first ticket is 1.
    command.ticket = ++voice.lastTicket;
    command.rateHz = rateHz;
    command.gain = gainOf(attenuationCentiBel);
    command.looped = looped;
    submit(command);
    return command.ticket;
}

void Mixer::stop(VoiceId id)
{
    // Carries no ticket: it ends whatever the voice is playing when the command is applied, and
    // does nothing to an idle voice or a stream.
    Command command{};
    command.kind = Command::Kind::Stop;
    command.slot = slotOf(id);
    submit(command);
}

void Mixer::setRate(VoiceId id, double rateHz)
{
    // On a sample voice this lasts until the next start(), which brings its own rate, volume and
    // looping.
    Command command{};
    command.kind = Command::Kind::SetRate;
    command.slot = slotOf(id);
    command.rateHz = rateHz;
    submit(command);
}

void Mixer::setVolume(VoiceId id, int attenuationCentiBel)
{
    Command command{};
    command.kind = Command::Kind::SetVolume;
    command.slot = slotOf(id);
    command.gain = gainOf(attenuationCentiBel);
    submit(command);
}

void Mixer::setLooped(VoiceId id, bool looped)
{
    Command command{};
    command.kind = Command::Kind::SetLooped;
    command.slot = slotOf(id);
    // Clearing it lets the current pass play to the end of the samples, after which the voice ends
    // by itself.
    command.looped = looped;
    submit(command);
}

bool Mixer::isPlaying(VoiceId id) const
{
    const std::uint32_t slot = slotOf(id);
    // A restart leaves the older ticket in endedTickets_, which differs from the latest, so the
    // voice still counts as playing.
    return controlVoices_[slot].lastTicket != endedTickets_[slot].load(std::memory_order_acquire);
}

bool Mixer::pollEvent(MixerEvent& event)
{
    const std::size_t read = eventRead_.load(std::memory_order_relaxed);
    if (read == eventWrite_.load(std::memory_order_acquire))
        return false;
    // Copied before the read index moves on; after that the audio thread may overwrite the entry.
    event = events_[read % events_.size()];
    eventRead_.store(read + 1, std::memory_order_release);
    return true;
}

void Mixer::setEventNotifier(std::function<void()> notifier)
{
    notifier_ = std::move(notifier);
}

// ---------------------------------------------------------------- audio side

void Mixer::publish(const MixerEvent& event)
{
    const std::size_t write = eventWrite_.load(std::memory_order_relaxed);
    // The indexes only rise, so their difference is the fill: 1030 written and 6 read fill a ring
    // of 1024. The new report is dropped, because the oldest may be being copied by the reader at
    // this moment.
    if (write - eventRead_.load(std::memory_order_acquire) >= events_.size()) {
        droppedEvents_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    events_[write % events_.size()] = event;
    eventWrite_.store(write + 1, std::memory_order_release);
    // A dropped report does not set this, so it does not cause a notification either.
    eventsPublished_ = true;
}

void Mixer::endVoice(AudioVoice& voice, std::uint32_t slot, bool cutShort)
{
    // The report goes first, so that whoever sees the voice idle finds it.
    voice.playing = false;
    publish({MixerEvent::Kind::VoiceEnded, VoiceId{slot}, voice.ticket, cutShort});
    endedTickets_[slot].store(voice.ticket, std::memory_order_release);
}

void Mixer::endUtterance(AudioVoice& voice, std::uint32_t slot, bool cutShort)
{
    // The interpolation state is left to the caller: a flush and a finished fade reset it, while
    // an utterance that follows directly keeps it.
    voice.inUtterance = false;
    voice.endPending = false;
    publish({MixerEvent::Kind::StreamEnded, VoiceId{slot}, voice.utterance, cutShort});
    voice.stream->lastEnded_.store(voice.utterance, std::memory_order_release);
}

void Mixer::applyCommands()
{
    {
        std::unique_lock lock(commandMutex_, std::try_to_lock);
        if (!lock.owns_lock())
            return; // the control side is appending; take them next buffer
        // The draining list is empty at this point, so the control side gets an empty list that
        // has kept its capacity.
        drainingCommands_.swap(pendingCommands_);
    }
    if (drainingCommands_.empty())
        return;
    for (const Command& command : drainingCommands_)
        apply(command);
    // Stored after the whole list is applied, since collectReleased frees memory on the strength
    // of it. Numbers rise through the list, so the last one covers the rest.
    appliedSequence_.store(drainingCommands_.back().sequence, std::memory_order_release);
    drainingCommands_.clear();
}

void Mixer::apply(const Command& command)
{
    AudioVoice& voice = audioVoices_[command.slot];
    switch (command.kind) {
    case Command::Kind::Attach:
        voice = AudioVoice{};
        if (command.stream) {
            voice.kind = AudioVoice::Kind::Stream;
            voice.stream = command.stream;
            voice.rateHz = command.rateHz;
            voice.step = stepOf(command.rateHz, command.stream->rateHz());
            // Makes mixStream fetch an element before its first output. The wave then rises from 0
            // to the first sample rather than jumping to it.
            voice.position = kOne;
            voice.seenFlushedBelow = command.stream->flushedBelow_.load(std::memory_order_acquire);
        } else {
            voice.kind = AudioVoice::Kind::Samples;
            voice.samples = command.samples;
            voice.ticket = command.ticket;
        }
        // Never lowered; detached slots below it are skipped by their kind.
        highestSlot_ = std::max(highestSlot_, command.slot + 1);
        break;
    case Command::Kind::Detach:
        if (voice.playing)
            endVoice(voice, command.slot, true);
        if (voice.kind == AudioVoice::Kind::Stream && voice.inUtterance)
            endUtterance(voice, command.slot, true);
        // Drops the raw pointers, which must happen before the sequence number is published.
        voice = AudioVoice{};
        break;
    case Command::Kind::Start:
        if (voice.kind != AudioVoice::Kind::Samples)
            break;
        // Must come before the new ticket is stored, so that the report names the start that was
        // interrupted.
        if (voice.playing)
            endVoice(voice, command.slot, true);
        voice.ticket = command.ticket;
        voice.position = 0;
        voice.rateHz = command.rateHz;
        voice.step = stepOf(command.rateHz, voice.samples->rateHz());
        voice.gain = command.gain;
        voice.looped = command.looped;
        voice.playing = true;
        break;
    case Command::Kind::Stop:
        if (voice.playing)
            endVoice(voice, command.slot, true);
        break;
    case Command::Kind::SetRate:
        // The position stays as it is, so the pitch changes without a jump in the sound.
        voice.rateHz = command.rateHz;
        if (voice.kind == AudioVoice::Kind::Samples)
            voice.step = stepOf(command.rateHz, voice.samples->rateHz());
        else if (voice.kind == AudioVoice::Kind::Stream)
            voice.step = stepOf(command.rateHz, voice.stream->rateHz());
        break;
    case Command::Kind::SetVolume: voice.gain = command.gain; break;
    case Command::Kind::SetLooped: voice.looped = command.looped; break;
    }
}

void Mixer::applyFlushes()
{
    for (std::uint32_t slot = 0; slot < highestSlot_; ++slot) {
        AudioVoice& voice = audioVoices_[slot];
        if (voice.kind != AudioVoice::Kind::Stream)
            continue;
        const std::uint32_t below = voice.stream->flushedBelow_.load(std::memory_order_acquire);
        if (below == voice.seenFlushedBelow)
            continue;
        voice.seenFlushedBelow = below;
        // An utterance begun after the flush has a ticket of at least below and plays on.
        if (voice.inUtterance && voice.utterance < below) {
            endUtterance(voice, slot, true);
            // Silences the stream at once and makes it fetch a fresh element next.
            voice.before = voice.after = 0.0f;
            voice.position = kOne;
        }
        // Drop what is queued now, so that the ring has room for what comes
        // next; stragglers written during the flush are dropped as they come.
        StreamVoice& stream = *voice.stream;
        const std::size_t mask = stream.ring_.size() - 1;
        std::size_t read = stream.readIndex_.load(std::memory_order_relaxed);
        const std::size_t write = stream.writeIndex_.load(std::memory_order_acquire);
        // Stops at the first element that survives: with 3, 3, 4 queued and below at 4, two are
        // dropped.
        while (read != write && stream.ring_[read & mask].ticket < below)
            ++read;
        stream.readIndex_.store(read, std::memory_order_release);
    }
}

void Mixer::mixSamples(AudioVoice& voice, std::uint32_t slot, float* out, std::size_t frameCount)
{
    const SampleBuffer& samples = *voice.samples;
    const std::size_t frames = samples.frameCount();
    const float* data = samples.samples().data();
    // The end in the same fixed point as position, so the two compare directly.
    const std::uint64_t length = static_cast<std::uint64_t>(frames) << 32;
    const float gain = voice.gain;
    const bool stereo = samples.channelCount() == 2;
    for (std::size_t i = 0; i < frameCount; ++i) {
        if (voice.position >= length) {
            // An empty buffer ends even when looped, as the modulo below would divide by zero.
            if (!voice.looped || frames == 0) {
                endVoice(voice, slot, false);
                // Leaving here also skips the check after the loop, which would report the same
                // end twice.
                return;
            }
            // A remainder rather than one subtraction, since a large step can pass a short loop
            // several times over. In a loop of 100 frames, 100.25 becomes 0.25.
            voice.position %= length;
        }
        const auto index = static_cast<std::size_t>(voice.position >> 32);
        const auto fraction =
            static_cast<float>(static_cast<double>(voice.position & (kOne - 1)) * kFractionScale);
        // A loop joins its last frame to its first; a single play holds its last frame.
        std::size_t next = index + 1;
        if (next >= frames)
            next = voice.looped ? 0 : index;
        if (stereo) {
            const float left = data[2 * index] + (data[2 * next] - data[2 * index]) * fraction;
            const float right = data[2 * index + 1] + (data[2 * next + 1] - data[2 * index + 1]) * fraction;
            out[2 * i] += left * gain;
            out[2 * i + 1] += right * gain;
        } else {
            // Linear interpolation: between 0.2 and 0.6, a fraction of 0.25 gives 0.3 before the
            // gain.
            const float value = (data[index] + (data[next] - data[index]) * fraction) * gain;
            out[2 * i] += value;
            out[2 * i + 1] += value;
        }
        // Two frames at half speed are read at 0, 0.5, 1 and 1.5; the next position, 2, equals the
        // length and ends a single play.
        voice.position += voice.step;
    }
    // Report the end in the buffer that carried the last frame, not the next.
    if (!voice.looped && voice.position >= length)
        endVoice(voice, slot, false);
}

void Mixer::mixStream(AudioVoice& voice, std::uint32_t slot, float* out, std::size_t frameCount)
{
    StreamVoice& stream = *voice.stream;
    const std::size_t mask = stream.ring_.size() - 1;
    // Fixed for the whole buffer: a flush arriving during the mix is picked up by applyFlushes in
    // the next one.
    const std::uint32_t below = voice.seenFlushedBelow;
    const float gain = voice.gain;
    std::size_t read = stream.readIndex_.load(std::memory_order_relaxed);
    std::size_t write = stream.writeIndex_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < frameCount; ++i) {
        bool starved = false;
        // Takes one element per source sample passed, so a step above kOne can take several for
        // one output frame and a small step none.
        while (voice.position >= kOne) {
            if (voice.endPending) {
                // The last sample has faded out: the utterance is over.
                endUtterance(voice, slot, false);
                voice.before = voice.after = 0.0f;
                // The position is still due, so the next utterance can begin within this same
                // output frame.
                continue;
            }
            if (read == write) {
                // The producer may have written more since the last look, so the index is read
                // again before the stream counts as starved.
                write = stream.writeIndex_.load(std::memory_order_acquire);
                if (read == write) {
                    starved = true;
                    break;
                }
            }
            const StreamVoice::Element element = stream.ring_[read & mask];
            ++read;
            if (element.ticket < below)
                continue; // flushed
            // Reported as run out, not cut short, and before and after are kept, so the wave
            // passes on into the new utterance.
            if (voice.inUtterance && element.ticket != voice.utterance) {
                // The producer began anew without closing the last utterance.
                endUtterance(voice, slot, false);
            }
            if (!voice.inUtterance) {
                voice.inUtterance = true;
                voice.utterance = element.ticket;
                // Sent when the first element is taken, even if that is the End mark; an utterance
                // without samples therefore still reports both start and end.
                publish({MixerEvent::Kind::StreamStarted, VoiceId{slot}, element.ticket, false});
            }
            voice.before = voice.after;
            // Keeps the fraction beyond the sample just passed; setting it to zero would slowly
            // lower the pitch.
            voice.position -= kOne;
            if (element.kind == StreamVoice::ElementKind::End) {
                // Ramp the last sample down to silence before reporting the end.
                voice.after = 0.0f;
                voice.endPending = true;
            } else {
                voice.after = static_cast<float>(element.sample) / 32768.0f;
            }
        }
        if (starved)
            continue; // an underrun or nothing to say: silence, position held
        // The loop above has brought the position below kOne, so it is all fraction and needs no
        // mask.
        const auto fraction = static_cast<float>(static_cast<double>(voice.position) * kFractionScale);
        const float value = (voice.before + (voice.after - voice.before) * fraction) * gain;
        out[2 * i] += value;
        out[2 * i + 1] += value;
        voice.position += voice.step;
    }
    // Published once for the buffer; until then the producer does not see the elements taken here
    // as room.
    stream.readIndex_.store(read, std::memory_order_release);
}

void Mixer::mix(float* out, std::size_t frameCount)
{
    // The voices add to what is there, so the buffer has to start from zero.
    std::fill(out, out + 2 * frameCount, 0.0f);
    for (std::uint32_t slot = 0; slot < highestSlot_; ++slot) {
        AudioVoice& voice = audioVoices_[slot];
        if (voice.kind == AudioVoice::Kind::Samples && voice.playing)
            mixSamples(voice, slot, out, frameCount);
        else if (voice.kind == AudioVoice::Kind::Stream)
            mixStream(voice, slot, out, frameCount);
    }
}

void Mixer::render(float* interleavedStereo, std::size_t frameCount)
{
    renderedFrames_.fetch_add(frameCount, std::memory_order_relaxed);
    applyCommands();
    // Flushes do not depend on the command lock, so they take effect even in a buffer where
    // applyCommands found it taken. Coming second, they skip streams that were just detached.
    applyFlushes();
    mix(interleavedStereo, frameCount);
    // Sums of loud voices saturate as a hardware mixer would, rather than
    // wrapping in whatever converts them next.
    for (std::size_t i = 0; i < 2 * frameCount; ++i)
        interleavedStereo[i] = std::clamp(interleavedStereo[i], -1.0f, 1.0f);
    if (eventsPublished_) {
        // Cleared before the call, which comes once per render however many reports were
        // published.
        eventsPublished_ = false;
        if (notifier_)
            notifier_();
    }
}

void Mixer::render(std::int16_t* interleavedStereo, std::size_t frameCount)
{
    renderedFrames_.fetch_add(frameCount, std::memory_order_relaxed);
    // Done once, outside the loop, so that commands take effect at the start of the buffer and not
    // between its pieces.
    applyCommands();
    applyFlushes();
    for (std::size_t done = 0; done < frameCount;) {
        // A request for 2500 frames is mixed as 1024, 1024 and 452.
        const std::size_t chunk = std::min(kScratchFrames, frameCount - done);
        mix(scratch_.data(), chunk);
        for (std::size_t i = 0; i < 2 * chunk; ++i) {
            // Without the clamp, a sum above 1 would not fit 16 bits. Full scale becomes 32767 or
            // -32767, so -32768 is never written.
            const float value = std::clamp(scratch_[i], -1.0f, 1.0f);
            interleavedStereo[2 * done + i] = static_cast<std::int16_t>(std::lround(value * 32767.0f));
        }
        done += chunk;
    }
    if (eventsPublished_) {
        eventsPublished_ = false;
        if (notifier_)
            notifier_();
    }
}

} // namespace kalmira::platform
