#include "platform/EspeakEngine.h"

#include "base/Cp1250.h"
#include "base/Error.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kalmira::platform {

namespace {

// espeak-ng hands samples over in pieces of about this length. Short pieces
// reach the mixer sooner; the library synthesizes far faster than real time,
// so their number costs nothing that matters.
constexpr int kChunkMs = 20;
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

// ---------------------------------------------------------------- names

// The Latin letters of U+00C0..U+017F without their marks, for the few that
// Windows-1250 lacks (a voice called "Māori" is still spoken as a word).
constexpr std::string_view kPlainLatin1 = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
constexpr std::string_view kPlainLatinA =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLl"
    "NnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(kPlainLatin1.size() == 0x100 - 0xC0);
static_assert(kPlainLatinA.size() == 0x180 - 0x100);

// A voice's name from the library (UTF-8) as the voice list shows it.
std::string displayName(std::string_view utf8)
{
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        const int byte = unicodeToCp1250(cp);
        if (cp == U'_')
            out.push_back(' ');
        else if (byte >= 0)
            out.push_back(static_cast<char>(byte));
        else if (cp >= 0xC0 && cp < 0x100)
            out.push_back(kPlainLatin1[cp - 0xC0]);
        else if (cp >= 0x100 && cp < 0x180)
            out.push_back(kPlainLatinA[cp - 0x100]);
        else
            out.push_back('?');
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Where a language comes in the list: the game is Czech, so a fresh
// installation must speak Czech, and the other languages of the menus follow.
int languageRank(std::string_view language)
{
    const auto is = [&](std::string_view code) {
        return language == code ||
               (language.size() > code.size() && language.starts_with(code) && language[code.size()] == '-');
    };
    if (is("cs"))
        return 0;
    if (is("sk"))
        return 1;
    if (language == "en-gb")
        return 2;
    if (language == "en-us")
        return 3;
    if (is("en"))
        return 4;
    return 5;
}

std::string firstLanguage(const espeak_VOICE& voice)
{
    // A priority byte, then the name, for each language the voice speaks.
    if (voice.languages == nullptr || voice.languages[0] == '\0')
        return {};
    return lowerAscii(voice.languages + 1);
}

// MBROLA voices need the mbrola program; without it, loading one only
// prints complaints, so they are not even tried.
bool mbrolaInstalled()
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty())
            continue;
        const std::filesystem::path program = std::filesystem::path(dir) / "mbrola";
        if (::access(program.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- the library

int onSamples(short* samples, int count, espeak_EVENT* events);

// espeak-ng is one per process and not thread-safe: it is initialised once,
// its voices are listed once, and after that only synthesis threads call
// it, one at a time under the mutex.
struct Library {
    std::mutex mutex;
    int sampleRateHz = 0;
    std::vector<TtsModeInfo> modes;
    std::string loadedVoice; // under mutex
};

Library* initialiseLibrary()
{
    const int rateHz =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kChunkMs, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rateHz <= 0)
        return nullptr;
    espeak_SetSynthCallback(&onSamples);

    struct Candidate {
        TtsModeInfo mode;
        int rank;
        bool mbrola;
    };
    std::vector<Candidate> found;
    for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v != nullptr && *v != nullptr; ++v) {
        const espeak_VOICE& voice = **v;
        if (voice.name == nullptr || voice.identifier == nullptr)
            continue;
        const std::string language = firstLanguage(voice);
        found.push_back(
            {{voice.identifier, displayName(voice.name), language}, languageRank(language), false});
    }
    if (mbrolaInstalled()) {
        espeak_VOICE mbrolaOnly{};
        mbrolaOnly.languages = "mb";
        std::vector<Candidate> mbrola;
        for (const espeak_VOICE** v = espeak_ListVoices(&mbrolaOnly); v != nullptr && *v != nullptr; ++v) {
            const espeak_VOICE& voice = **v;
            if (voice.name == nullptr || voice.identifier == nullptr)
                continue;
            const std::string language = firstLanguage(voice);
            mbrola.push_back(
                {{voice.identifier, displayName(voice.name), language}, languageRank(language), true});
        }
        // The listing names every voice the library knows of; only those
        // whose database is installed load.
        for (Candidate& c : mbrola) {
            if (espeak_SetVoiceByName(c.mode.modeId.c_str()) == EE_OK)
                found.push_back(std::move(c));
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.mbrola < b.mbrola;
    });

    auto* library = new Library; // lives as long as the process, like the library's own state
    library->sampleRateHz = rateHz;
    for (Candidate& c : found) {
        // The list shows names only, so each must tell its voice apart.
        const bool taken = std::any_of(library->modes.begin(), library->modes.end(),
                                       [&](const TtsModeInfo& m) { return m.modeName == c.mode.modeName; });
        if (taken || c.mode.modeName.empty())
            c.mode.modeName += " (" + displayName(c.mode.modeId) + ")";
        library->modes.push_back(std::move(c.mode));
    }
    return library;
}

Library* library()
{
    static Library* const instance = initialiseLibrary();
    return instance;
}

std::uint32_t clampSpeed(std::uint64_t wpm)
{
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(wpm, EspeakRanges::kSlowestWpm, EspeakRanges::kFastestWpm));
}

std::uint16_t clampPitch(std::uint64_t pitch)
{
    return static_cast<std::uint16_t>(
        std::clamp<std::uint64_t>(pitch, EspeakRanges::kLowestPitch, EspeakRanges::kHighestPitch));
}

// espeak-ng's 100 is the voice at full loudness without distortion.
int espeakVolumeOf(std::uint32_t volume)
{
    const std::uint32_t louder = std::max(volume & 0xFFFFu, volume >> 16);
    return static_cast<int>((louder * 100 + 65535 / 2) / 65535);
}

} // namespace

// ---------------------------------------------------------------- leading silence

LeadingSilenceTrim::LeadingSilenceTrim(int rateHz)
    : held_(static_cast<std::size_t>(std::max(1, rateHz * kLeadInMs / 1000)))
{
}

LeadingSilenceTrim::Played LeadingSilenceTrim::take(std::span<const std::int16_t> chunk)
{
    if (sounded_)
        return {{}, chunk};
    const std::size_t leadIn = held_.size();
    const auto loud = std::find_if(chunk.begin(), chunk.end(),
                                   [](std::int16_t sample) { return std::abs(int{sample}) > kSilenceLevel; });
    if (loud == chunk.end()) {
        // Still silent: only the last kLeadInMs of it may still be played.
        if (chunk.size() >= leadIn) {
            std::copy(chunk.end() - static_cast<std::ptrdiff_t>(leadIn), chunk.end(), held_.begin());
            heldCount_ = leadIn;
        } else {
            const std::size_t kept = std::min(leadIn, heldCount_ + chunk.size()) - chunk.size();
            if (kept < heldCount_)
                std::copy(held_.begin() + static_cast<std::ptrdiff_t>(heldCount_ - kept),
                          held_.begin() + static_cast<std::ptrdiff_t>(heldCount_), held_.begin());
            std::copy(chunk.begin(), chunk.end(), held_.begin() + static_cast<std::ptrdiff_t>(kept));
            heldCount_ = kept + chunk.size();
        }
        return {};
    }
    sounded_ = true;
    const auto at = static_cast<std::size_t>(loud - chunk.begin());
    Played played;
    if (at >= leadIn) {
        played.fresh = chunk.subspan(at - leadIn);
    } else {
        // The rise began in earlier chunks.
        const std::size_t fromHeld = std::min(leadIn - at, heldCount_);
        played.held = std::span<const std::int16_t>(held_).subspan(heldCount_ - fromHeld, fromHeld);
        played.fresh = chunk;
    }
    // Exact zeros before the rise would only delay it. fresh holds the loud
    // sample, so this stops there at the latest.
    while (!played.held.empty() && played.held.front() == 0)
        played.held = played.held.subspan(1);
    if (played.held.empty()) {
        while (played.fresh.front() == 0)
            played.fresh = played.fresh.subspan(1);
    }
    return played;
}

// ---------------------------------------------------------------- the core

// What a mode asks for when it queues a text.
struct VoiceSettings {
    std::string voiceId;
    std::uint32_t speedWpm = EspeakRanges::kNormalWpm;
    std::uint16_t pitch = EspeakRanges::kNormalPitch;
    std::uint32_t volume = EspeakRanges::kLoudestVolume;
};

// The queue of texts, the synthesis thread and the state of every utterance
// from TextData to its AudioStop. The engine and its selected modes share it,
// so a mode that outlives the engine finds it shut down rather than gone.
class EspeakCore {
public:
    EspeakCore(Mixer* mixer, LeadingSilence leading);
    ~EspeakCore() { shutdown(); }
    EspeakCore(const EspeakCore&) = delete;
    EspeakCore& operator=(const EspeakCore&) = delete;
    void shutdown();

    std::uint64_t addMode();
    void dropMode(std::uint64_t mode);
    void speak(std::uint64_t mode, std::string utf8, const VoiceSettings& settings);
    void reset();
    std::uint32_t registerSink(std::uint64_t mode, TtsNotifySink* sink);
    void unregisterSink(std::uint64_t mode, std::uint32_t key);

    void handleMixerEvent(const MixerEvent& event);
    void deliverPending() { deliver(); }
    void setWakeUp(std::function<void()> wakeUp);

    // Read by the sample callback on the synthesis thread.
    bool cancelled(std::uint64_t generation) const
    {
        return generation_.load(std::memory_order_acquire) != generation;
    }

private:
    struct Job {
        std::uint64_t serial = 0;
        std::string text;
        VoiceSettings settings;
    };
    // One per TextData, in order, until its AudioStop has been delivered.
    struct Utterance {
        std::uint64_t serial = 0;
        std::uint64_t mode = 0;
        std::uint32_t ticket = 0; // the stream's, once synthesis began
        bool closed = false;      // its end is in the stream
        bool started = false;     // its first sample was played
        bool startDelivered = false;
        bool finished = false; // played out, reset, or ended without a sound
    };
    struct Notice {
        std::uint64_t mode = 0;
        bool start = false;
    };

    void run();
    bool synthesize(const Job& job, std::uint32_t ticket, std::uint64_t generation);
    bool closeUtterance(std::uint32_t ticket, std::uint64_t generation);
    Utterance* find(std::uint64_t serial);
    bool takeNotice(Notice& notice);
    void deliver();

    Mixer* mixer_;
    StreamVoice* stream_ = nullptr;
    const LeadingSilence leading_;

    // Shared with the synthesis thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::deque<Utterance> utterances_;
    std::atomic<std::uint64_t> generation_{0}; // a reset moves it on; changed under mutex_
    bool stopping_ = false;
    std::function<void()> wakeUp_;
    std::uint64_t nextSerial_ = 0;
    std::thread thread_;

    // UI thread only.
    bool shutDown_ = false;
    std::uint64_t nextMode_ = 0;
    std::uint32_t nextKey_ = 0;
    std::map<std::uint64_t, std::vector<std::pair<std::uint32_t, TtsNotifySink*>>> sinks_;
};

// One espeak_Synth call, as the sample callback sees it.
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

namespace {

int onSamples(short* samples, int count, espeak_EVENT* events)
{
    auto* run = static_cast<SynthRun*>(events->user_data);
    return run->take(samples, count) ? 0 : 1;
}

} // namespace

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

namespace {

// Tags look like "\Spd=170\"; several may follow each other. A name the
// engine does not know is passed over, as engines do with tags meant for
// others; text that is not a tag is refused.
struct Tag {
    std::string name; // lower case
    std::optional<std::uint64_t> value;
};

std::vector<Tag> parseTags(std::string_view text)
{
    const auto refuse = [&] {
        return Error("The speech engine does not understand the tag \"" + cp1250ToUtf8(text) + "\"");
    };
    std::vector<Tag> tags;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\')
            throw refuse();
        const std::size_t end = text.find('\\', i + 1);
        if (end == std::string_view::npos || end == i + 1)
            throw refuse();
        const std::string_view body = text.substr(i + 1, end - i - 1);
        const std::size_t equals = body.find('=');
        Tag tag;
        tag.name = lowerAscii(body.substr(0, equals));
        if (equals != std::string_view::npos) {
            const std::string_view digits = body.substr(equals + 1);
            if (digits.empty())
                throw refuse();
            std::uint64_t value = 0;
            for (char c : digits) {
                if (c < '0' || c > '9')
                    throw refuse();
                value =
                    std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 0xFFFFFFFFu);
            }
            tag.value = value;
        }
        tags.push_back(std::move(tag));
        i = end + 1;
    }
    return tags;
}

class EspeakMode final : public TtsCentral, public TtsAttributes {
public:
    EspeakMode(std::shared_ptr<EspeakCore> core, std::string voiceId)
        : core_(std::move(core)), id_(core_->addMode())
    {
        settings_.voiceId = std::move(voiceId);
    }
    ~EspeakMode() override { core_->dropMode(id_); }
    EspeakMode(const EspeakMode&) = delete;
    EspeakMode& operator=(const EspeakMode&) = delete;

    void TextData(const std::string& text) override { core_->speak(id_, cp1250ToUtf8(text), settings_); }
    void AudioReset() override { core_->reset(); }
    void Inject(const std::string& tag) override
    {
        // All or nothing: a refused tag changes no setting.
        const std::vector<Tag> tags = parseTags(tag);
        for (const Tag& t : tags) {
            if (!t.value)
                continue;
            if (t.name == "spd")
                SpeedSet(static_cast<std::uint32_t>(*t.value));
            else if (t.name == "pit")
                PitchSet(clampPitch(*t.value));
            else if (t.name == "vol") {
                const auto channel = static_cast<std::uint32_t>(std::min<std::uint64_t>(*t.value, 0xFFFFu));
                VolumeSet(channel | (channel << 16));
            }
        }
    }
    std::uint32_t Register(TtsNotifySink* sink) override { return core_->registerSink(id_, sink); }
    void UnRegister(std::uint32_t key) override { core_->unregisterSink(id_, key); }
    TtsAttributes& attributes() override { return *this; }

    TtsResult SpeedGet(std::uint32_t& speed) override
    {
        speed = settings_.speedWpm;
        return TtsResult::Ok;
    }
    TtsResult SpeedSet(std::uint32_t speed) override
    {
        settings_.speedWpm = clampSpeed(speed);
        return TtsResult::Ok;
    }
    TtsResult PitchGet(std::uint16_t& pitch) override
    {
        pitch = settings_.pitch;
        return TtsResult::Ok;
    }
    TtsResult PitchSet(std::uint16_t pitch) override
    {
        settings_.pitch = clampPitch(pitch);
        return TtsResult::Ok;
    }
    TtsResult VolumeGet(std::uint32_t& volume) override
    {
        volume = settings_.volume;
        return TtsResult::Ok;
    }
    TtsResult VolumeSet(std::uint32_t volume) override
    {
        settings_.volume = volume; // every value of either channel is in range
        return TtsResult::Ok;
    }

private:
    std::shared_ptr<EspeakCore> core_;
    std::uint64_t id_;
    VoiceSettings settings_; // for the texts given from now on
};

} // namespace

// ---------------------------------------------------------------- the engine

bool EspeakEngine::available()
{
    const Library* lib = library();
    return lib != nullptr && !lib->modes.empty();
}

EspeakEngine::EspeakEngine(Mixer* mixer, LeadingSilence leading)
{
    if (!available())
        throw Error("The speech engine espeak-ng cannot be initialized");
    core_ = std::make_shared<EspeakCore>(mixer, leading);
}

EspeakEngine::~EspeakEngine()
{
    core_->shutdown();
}

const std::vector<TtsModeInfo>& EspeakEngine::modes()
{
    static const std::vector<TtsModeInfo> none;
    const Library* lib = library();
    return lib != nullptr ? lib->modes : none;
}

void EspeakEngine::Reset()
{
    cursor_ = 0;
}

bool EspeakEngine::Next(TtsModeInfo& mode)
{
    const auto& all = modes();
    if (cursor_ >= all.size())
        return false;
    mode = all[cursor_++];
    return true;
}

std::unique_ptr<TtsCentral> EspeakEngine::Select(const std::string& modeId)
{
    const auto& all = modes();
    const bool known =
        std::any_of(all.begin(), all.end(), [&](const TtsModeInfo& m) { return m.modeId == modeId; });
    if (!known)
        throw Error("The speech engine has no voice \"" + cp1250ToUtf8(modeId) + "\"");
    return std::make_unique<EspeakMode>(core_, modeId);
}

void EspeakEngine::handleMixerEvent(const MixerEvent& event)
{
    core_->handleMixerEvent(event);
}

void EspeakEngine::deliverPending()
{
    core_->deliverPending();
}

void EspeakEngine::setWakeUp(std::function<void()> wakeUp)
{
    core_->setWakeUp(std::move(wakeUp));
}

} // namespace kalmira::platform
