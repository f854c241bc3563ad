// kalmira_speech_bench: how soon speech is heard after speakWait, and how
// soon a key silences it, through the speech facade, the espeak-ng engine and
// the real device and mixer; beside it, espeak-ng's own time to its first
// samples for the same texts.
//
// Two engines play on the same mixer: one trims espeak-ng's leading silence,
// as the program does, the other keeps it (LeadingSilence::Keep). The runs
// alternate between them, so both are measured under the same conditions.
//
// The device is opened as the program opens it, on SDL's disk driver, which
// writes every rendered buffer to a raw file: the speech is found in that
// file afterwards. A watcher thread notes when each buffer was rendered. A
// click played before the engine starts ties the file's frames to the
// mixer's clock: it starts at a buffer boundary and the mixer's notifier
// notes the end of the buffer that carried it.
//
// Not a test: it prints figures and fails only when it cannot measure.

#include "BenchSupport.h"
#include "support/AudioCapture.h"

#include "base/Cp1250.h"
#include "base/Host.h"
#include "keyboard/KeyHandling.h"
#include "platform/AudioDevice.h"
#include "platform/EspeakEngine.h"
#include "platform/Mixer.h"
#include "speech/Speech.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace kalmira;
using bench::Clock;
using bench::msBetween;

constexpr int kRuns = 20;
// Speech at -40 dBFS is what a listener at a normal volume first hears; the
// exact zeros of the mixer's silence are the other bound.
constexpr float kAudible = 0.01f;

struct Text {
    const char* label;
    const char* utf8;
};
// What the program says most (the end of every run), the game's first
// question, and a sentence long enough for a key to interrupt it.
constexpr Text kWord{"\"hotovo\"", "hotovo"};
constexpr Text kQuestion{"\"Chceš instrukce? Ano, nebo ne?\"", "Chceš instrukce? Ano, nebo ne?"};
constexpr Text kSentence{
    "a long sentence",
    "Toto je dlouhá věta, kterou budeme číst různou rychlostí, abychom poznali, jak dlouho "
    "trvá, než ji hlas dočte do konce, a kterou klávesa přeruší uprostřed."};
// The key interrupts the sentence this long after the call with espeak-ng's
// leading silence kept. Trimmed, the sentence starts sooner by that silence
// (49 ms before its "T"), so its key comes as much sooner and lands at the
// same point of the speech, not in a stop's closure with nothing to silence.
constexpr auto kKeyAfter = std::chrono::milliseconds(700);
constexpr auto kSentenceLeadingSilence = std::chrono::milliseconds(49);

// The window's message queue as far as speech needs it: the audio thread's
// notifier and the synthesis thread's wake-up post to it.
class Wake {
public:
    void post()
    {
        {
            std::lock_guard lock(mutex_);
            posted_ = true;
        }
        cv_.notify_one();
    }
    void waitUntil(Clock::time_point deadline)
    {
        std::unique_lock lock(mutex_);
        cv_.wait_until(lock, deadline, [this] { return posted_; });
        posted_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool posted_ = false;
};

// The main window's message loop, reduced to what speech uses: the mixer's
// reports go to the engine, and a key goes down at a set moment, handled as
// the window handles a key-down.
class SpeechHost final : public Host {
public:
    SpeechHost(platform::Mixer& mixer, Wake& wake) : mixer_(mixer), wake_(wake) { setHost(this); }
    ~SpeechHost() override { setHost(nullptr); }
    SpeechHost(const SpeechHost&) = delete;
    SpeechHost& operator=(const SpeechHost&) = delete;

    std::vector<platform::EspeakEngine*> engines; // each takes only its own stream's reports
    std::optional<Clock::time_point> keyAt;
    std::function<void()> onKey;

    void processMessages() override
    {
        platform::MixerEvent event;
        while (mixer_.pollEvent(event)) {
            for (platform::EspeakEngine* engine : engines)
                engine->handleMixerEvent(event);
        }
        for (platform::EspeakEngine* engine : engines)
            engine->deliverPending();
        if (keyAt && Clock::now() >= *keyAt) {
            keyAt.reset();
            onKey();
        }
    }
    void waitForMessages() override
    {
        wake_.waitUntil(keyAt ? *keyAt : Clock::now() + std::chrono::seconds(1));
        processMessages();
    }
    void startSoundTimer(int) override {}
    void stopSoundTimer() override {}
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void screenChanged() override {}

private:
    platform::Mixer& mixer_;
    Wake& wake_;
};

// The facade owns the enumerator it is given; this one lends it a mode of an
// engine that lives on, so that the runs can switch between the two engines
// without making either anew.
class LentEngine final : public TtsEnum {
public:
    explicit LentEngine(platform::EspeakEngine& engine) : engine_(engine) {}
    void Reset() override { engine_.Reset(); }
    bool Next(TtsModeInfo& mode) override { return engine_.Next(mode); }
    std::unique_ptr<TtsCentral> Select(const std::string& modeId) override { return engine_.Select(modeId); }

private:
    platform::EspeakEngine& engine_;
};

enum Variant : std::size_t { kKept, kTrimmed };
constexpr const char* kVariantNames[] = {"kept", "trimmed"};

class NoKeysHeld final : public KeyWindow {
public:
    bool isHeld(int) const override { return false; }
    void altF4() override {}
};

// A second sink beside the facade's: when the UI thread heard AudioStart.
class StartSink final : public TtsNotifySink {
public:
    void AudioStart(std::uint64_t) override
    {
        if (!startedAt)
            startedAt = Clock::now();
    }
    void AudioStop(std::uint64_t) override {}
    std::optional<Clock::time_point> startedAt;
};

// The notifier's view of the mixer's clock, written on the audio thread.
struct ReportFrames {
    std::array<std::atomic<std::uint64_t>, 16> frames{};
    std::atomic<std::size_t> count{0};
};

struct SpeechRun {
    const Text* text = nullptr;
    Variant variant = kTrimmed;
    Clock::time_point calledAt;
    std::uint64_t calledFrame = 0; // the mixer's clock at the call: no earlier buffer can hold its speech
    std::optional<Clock::time_point> startHeardAt;
    Clock::time_point returnedAt;
    std::optional<Clock::time_point> keyAt;
    std::uint64_t keyFrame = 0;
};

// espeak-ng alone, as the synthesis thread calls it.
struct RawRun {
    Clock::time_point calledAt;
    std::optional<Clock::time_point> firstSamplesAt;
    std::optional<Clock::time_point> firstNonZeroAt;
    std::uint64_t leadingZeros = 0;
    std::uint64_t samples = 0;
    Clock::time_point returnedAt;
};

int onRawSamples(short* samples, int count, espeak_EVENT* events)
{
    auto* run = static_cast<RawRun*>(events->user_data);
    if (samples == nullptr || count <= 0)
        return 0;
    const Clock::time_point now = Clock::now();
    if (!run->firstSamplesAt)
        run->firstSamplesAt = now;
    for (int i = 0; i < count && !run->firstNonZeroAt; ++i) {
        if (samples[i] != 0)
            run->firstNonZeroAt = now;
        else
            ++run->leadingZeros;
    }
    run->samples += static_cast<std::uint64_t>(count);
    return 0;
}

std::vector<RawRun> runEspeakAlone(const std::string& voiceId, const Text& text)
{
    espeak_SetSynthCallback(&onRawSamples);
    if (espeak_SetVoiceByName(voiceId.c_str()) != EE_OK)
        throw std::runtime_error("espeak-ng cannot load the voice " + voiceId);
    espeak_SetParameter(espeakRATE, static_cast<int>(platform::EspeakRanges::kNormalWpm), 0);
    espeak_SetParameter(espeakPITCH, platform::EspeakRanges::kNormalPitch, 0);
    espeak_SetParameter(espeakVOLUME, 100, 0);
    const std::string utf8 = text.utf8;
    std::vector<RawRun> runs(kRuns);
    for (RawRun& run : runs) {
        run.calledAt = Clock::now();
        espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &run);
        run.returnedAt = Clock::now();
    }
    return runs;
}

int run()
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (!driver)
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
    else if (std::string(driver) != "disk") {
        std::fprintf(stderr, "kalmira_speech_bench: needs SDL_AUDIODRIVER=disk (it is %s)\n", driver);
        return 2;
    }
    const bool ownFile = std::getenv("SDL_DISKAUDIOFILE") == nullptr;
    const std::filesystem::path raw =
        ownFile ? std::filesystem::temp_directory_path() /
                      ("kalmira_speech_bench-" + std::to_string(::getpid()) + ".raw")
                : std::filesystem::path(std::getenv("SDL_DISKAUDIOFILE"));
    if (ownFile)
        ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    if (!platform::EspeakEngine::available()) {
        std::fprintf(stderr, "kalmira_speech_bench: espeak-ng cannot be initialised here\n");
        return 1;
    }
    const TtsModeInfo mode = platform::EspeakEngine::modes().front();

    Wake wake;
    ReportFrames reports; // before the device, whose audio thread writes it until closed
    platform::AudioDevice device;
    device.open();
    platform::Mixer& mixer = device.mixer();
    const int rateHz = device.rateHz();
    const auto bufferFrames = static_cast<std::uint64_t>(device.bufferFrames());
    const double bufferMs = device.bufferPeriodMs();
    device.setEventNotifier([&reports, &wake, &mixer] {
        const std::size_t i = reports.count.load(std::memory_order_relaxed);
        if (i < reports.frames.size()) {
            reports.frames[i].store(mixer.renderedFrameCount(), std::memory_order_relaxed);
            reports.count.store(i + 1, std::memory_order_release);
        }
        wake.post();
    });
    bench::FrameWatcher watcher(mixer);
    SpeechHost host(mixer, wake);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // The click: shorter than a buffer, so the buffer that reports its end
    // is the one it starts in.
    const std::size_t clickFrames = std::min<std::size_t>(64, bufferFrames / 2);
    std::vector<std::uint8_t> pcm;
    for (std::size_t i = 0; i < clickFrames; ++i) {
        pcm.push_back(0x00);
        pcm.push_back(0x40); // 16384, little-endian: half of full scale
    }
    const auto clickVoice =
        mixer.createVoice(std::make_shared<const platform::SampleBuffer>(pcm, 16, 1, rateHz));
    if (!clickVoice)
        throw std::runtime_error("the mixer has no voice for the click");
    mixer.start(*clickVoice, 0, 0, false);
    const Clock::time_point clickDeadline = Clock::now() + std::chrono::seconds(2);
    while (reports.count.load(std::memory_order_acquire) == 0 && Clock::now() < clickDeadline)
        wake.waitUntil(Clock::now() + std::chrono::milliseconds(20));
    if (reports.count.load(std::memory_order_acquire) == 0)
        throw std::runtime_error("the click was never reported played");
    const std::uint64_t clickBufferEnd = reports.frames[0].load();
    host.processMessages();
    mixer.releaseVoice(*clickVoice);

    // Both engines made as the program makes its own: on the device's mixer,
    // their wake-ups posting to the message queue.
    std::array<std::unique_ptr<platform::EspeakEngine>, 2> engines;
    engines[kKept] = std::make_unique<platform::EspeakEngine>(&mixer, platform::LeadingSilence::Keep);
    engines[kTrimmed] = std::make_unique<platform::EspeakEngine>(&mixer, platform::LeadingSilence::Trim);
    for (auto& engine : engines) {
        engine->setWakeUp([&wake] { wake.post(); });
        host.engines.push_back(engine.get());
    }
    Variant active = kTrimmed;
    setEngineFactory(
        [&]() -> std::unique_ptr<TtsEnum> { return std::make_unique<LentEngine>(*engines[active]); });
    StartSink startSink;
    const auto use = [&](Variant variant) {
        active = variant;
        initSapi4();
        selectEngineMode(mode.modeId);
        ttsCentral()->Register(&startSink);
    };
    use(kTrimmed);
    voiceAllowed = true;

    NoKeysHeld window;
    SpeechRun* current = nullptr;
    host.onKey = [&] {
        current->keyAt = Clock::now();
        current->keyFrame = mixer.renderedFrameCount();
        FormKeyDown(vk::Space, 0, window);
    };

    // Calls fall at random points of the buffer cycle, as a user's would.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> jitterUs(0, static_cast<int>(bufferMs * 1000));
    std::vector<SpeechRun> runs;
    runs.reserve(1 + 3 * 2 * kRuns);
    const auto speak = [&](const Text& text, Variant variant,
                           std::optional<std::chrono::milliseconds> keyAfter) {
        if (variant != active)
            use(variant);
        std::this_thread::sleep_for(std::chrono::milliseconds(60) +
                                    std::chrono::microseconds(jitterUs(random)));
        SpeechRun& run = runs.emplace_back();
        current = &run;
        run.text = &text;
        run.variant = variant;
        startSink.startedAt.reset();
        run.calledFrame = mixer.renderedFrameCount();
        run.calledAt = Clock::now();
        if (keyAfter)
            host.keyAt = run.calledAt + *keyAfter + std::chrono::microseconds(jitterUs(random));
        speakWait(utf8ToCp1250(text.utf8));
        run.returnedAt = Clock::now();
        run.startHeardAt = startSink.startedAt;
        host.keyAt.reset();
    };
    // The first text loads the voice's data: a first utterance's delay, with
    // the program's own engine. Then each text in turn, alternating the two.
    speak(kWord, kTrimmed, std::nullopt);
    for (int i = 0; i < 2 * kRuns; ++i)
        speak(kWord, i % 2 == 0 ? kKept : kTrimmed, std::nullopt);
    for (int i = 0; i < 2 * kRuns; ++i)
        speak(kQuestion, i % 2 == 0 ? kKept : kTrimmed, std::nullopt);
    for (int i = 0; i < 2 * kRuns; ++i)
        speak(kSentence, i % 2 == 0 ? kKept : kTrimmed,
              i % 2 == 0 ? kKeyAfter : kKeyAfter - kSentenceLeadingSilence);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::uint64_t lastFrame = mixer.renderedFrameCount();

    releaseSpeech();
    setEngineFactory({});
    host.engines.clear();
    for (auto& engine : engines)
        engine.reset(); // before the mixer they play on goes
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    watcher.stop();
    device.close();

    // espeak-ng alone, now that nothing else calls it.
    const std::vector<RawRun> rawWord = runEspeakAlone(mode.modeId, kWord);
    const std::vector<RawRun> rawQuestion = runEspeakAlone(mode.modeId, kQuestion);
    const std::vector<RawRun> rawSentence = runEspeakAlone(mode.modeId, kSentence);

    std::vector<float> out = test::readLeftChannel(raw);
    if (ownFile)
        std::filesystem::remove(raw);

    // Where the mixer's clock starts in the file.
    std::size_t clickAt = 0;
    while (clickAt < out.size() && out[clickAt] == 0.0f)
        ++clickAt;
    if (clickAt == out.size() || clickAt + bufferFrames < clickBufferEnd) {
        std::fprintf(stderr, "kalmira_speech_bench: the click is not in the output\n");
        return 1;
    }
    const std::uint64_t offset = clickAt - (clickBufferEnd - bufferFrames);
    if (offset % bufferFrames != 0) {
        std::fprintf(stderr,
                     "kalmira_speech_bench: the output and the mixer's clock disagree by %llu frames\n",
                     static_cast<unsigned long long>(offset));
        return 1;
    }
    const bench::ClockedOutput output(std::move(out), offset);
    const auto sample = [&](std::uint64_t frame) { return output.level(frame); };
    const auto firstAbove = [&](std::uint64_t from, std::uint64_t to, float level) {
        return output.firstAbove(from, to, level);
    };
    const auto timeOf = [&](std::uint64_t frame) {
        Clock::time_point at;
        if (!watcher.timeOf(frame, bufferFrames, rateHz, at))
            throw std::runtime_error("no time for frame " + std::to_string(frame));
        return at;
    };

    // The next call's frame ends a run's stretch of the output.
    const auto endOf = [&](std::size_t i) {
        return i + 1 < runs.size() ? runs[i + 1].calledFrame : lastFrame;
    };
    const double target = bufferMs + 2.0;

    struct StartFigures {
        std::vector<double> nonZero, audible, heard;
        int withinTarget = 0;
    };
    // The runs of one text with one engine; the first run of the process
    // has a row of its own.
    const auto startsOf = [&](const Text& text, Variant variant, bool firstOfProcess) {
        StartFigures f;
        for (std::size_t i = firstOfProcess ? 0 : 1; i < (firstOfProcess ? 1 : runs.size()); ++i) {
            const SpeechRun& run = runs[i];
            if (run.text != &text || run.variant != variant)
                continue;
            const auto nonZero = firstAbove(run.calledFrame, endOf(i), 0.0f);
            const auto audible = firstAbove(run.calledFrame, endOf(i), kAudible);
            if (!nonZero || !audible)
                throw std::runtime_error(std::string("no speech in the output for ") + text.label);
            f.nonZero.push_back(msBetween(run.calledAt, timeOf(*nonZero)));
            f.audible.push_back(msBetween(run.calledAt, timeOf(*audible)));
            if (f.audible.back() <= target)
                ++f.withinTarget;
            if (run.startHeardAt)
                f.heard.push_back(msBetween(run.calledAt, *run.startHeardAt));
        }
        if (f.audible.empty())
            throw std::logic_error(std::string("no runs of ") + text.label);
        return f;
    };

    // Key to silence.
    struct KeyFigures {
        std::vector<double> toLastSample, toSilentBuffer, toStop, buffersAfterKey;
        int soundingAtKey = 0;
        int soundedLater = 0;
    };
    const auto keysOf = [&](Variant variant) {
        KeyFigures k;
        for (std::size_t i = 1; i < runs.size(); ++i) {
            const SpeechRun& run = runs[i];
            if (run.text != &kSentence || run.variant != variant)
                continue;
            if (!run.keyAt)
                throw std::runtime_error("a key was never pressed");
            std::optional<std::uint64_t> last;
            for (std::uint64_t f = run.calledFrame; f < endOf(i); ++f) {
                if (sample(f) > 0.0f)
                    last = f;
            }
            if (!last)
                throw std::runtime_error("no speech in the output for the interrupted sentence");
            const std::uint64_t recent = static_cast<std::uint64_t>(rateHz) / 20;
            if (firstAbove(run.keyFrame > recent ? run.keyFrame - recent : 0, run.keyFrame, kAudible))
                ++k.soundingAtKey;
            // The clock counts the buffer being rendered at the key: it may
            // carry speech, the next one must not.
            if (*last >= run.keyFrame)
                ++k.soundedLater;
            const std::uint64_t silentBuffer = (*last / bufferFrames + 1) * bufferFrames;
            Clock::time_point silentAt;
            if (!watcher.renderTimeOfBuffer(silentBuffer, bufferFrames, silentAt))
                throw std::runtime_error("no time for the silent buffer");
            const Clock::time_point lastPlayed =
                timeOf(*last) +
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rateHz));
            k.toLastSample.push_back(msBetween(*run.keyAt, lastPlayed));
            k.toSilentBuffer.push_back(msBetween(*run.keyAt, silentAt));
            k.toStop.push_back(msBetween(*run.keyAt, run.returnedAt));
            k.buffersAfterKey.push_back(
                static_cast<double>(silentBuffer) / static_cast<double>(bufferFrames) -
                static_cast<double>(run.keyFrame) / static_cast<double>(bufferFrames));
        }
        return k;
    };

    struct RawFigures {
        std::vector<double> firstSamples, firstNonZero, leadingSilence, speed;
    };
    const double engineRateHz = espeak_ng_GetSampleRate();
    const auto rawOf = [&](const std::vector<RawRun>& rawRuns) {
        RawFigures f;
        for (const RawRun& r : rawRuns) {
            if (!r.firstSamplesAt || !r.firstNonZeroAt)
                throw std::runtime_error("espeak-ng produced no samples");
            f.firstSamples.push_back(msBetween(r.calledAt, *r.firstSamplesAt));
            f.firstNonZero.push_back(msBetween(r.calledAt, *r.firstNonZeroAt));
            f.leadingSilence.push_back(1000.0 * static_cast<double>(r.leadingZeros) / engineRateHz);
            f.speed.push_back(static_cast<double>(r.samples) / engineRateHz /
                              (msBetween(r.calledAt, r.returnedAt) / 1000.0));
        }
        return f;
    };

    std::printf("device: %d Hz, %llu frames a buffer = %.2f ms (SDL disk driver: no queue of its own)\n",
                rateHz, static_cast<unsigned long long>(bufferFrames), bufferMs);
    std::printf(
        "voice: %s (%s), %u words a minute; espeak-ng at %.0f Hz; %d runs a row, min / median / max\n\n",
        cp1250ToUtf8(mode.modeName).c_str(), mode.language.c_str(), platform::EspeakRanges::kNormalWpm,
        engineRateHz, kRuns);

    std::printf(
        "Time to first audio: from the speakWait call (a print) to the first sample in the device's\n"
        "output (placed at its position in its buffer from the moment the buffer was rendered), with\n"
        "espeak-ng's leading silence kept and trimmed, the runs alternating; target: the first audible\n"
        "sample within one buffer + 2 ms = %.2f ms\n\n",
        target);
    std::printf("| text | leading silence | first non-zero sample, ms | first sample above -40 dBFS, ms | "
                "runs within %.2f ms | AudioStart on the UI thread, ms | buffer period, ms |\n",
                target);
    std::printf("|---|---|---|---|---|---|---|\n");
    const auto startRow = [&](const char* label, Variant variant, const StartFigures& f) {
        std::printf("| %s | %s | %s | %s | %d of %zu | %s | %.2f |\n", label, kVariantNames[variant],
                    bench::format(bench::statsOf(f.nonZero), 1).c_str(),
                    bench::format(bench::statsOf(f.audible), 1).c_str(), f.withinTarget, f.audible.size(),
                    bench::format(bench::statsOf(f.heard), 1).c_str(), bufferMs);
    };
    startRow("\"hotovo\", first of the process (loads the voice)", kTrimmed, startsOf(kWord, kTrimmed, true));
    for (const Text* text : {&kWord, &kQuestion, &kSentence}) {
        for (Variant variant : {kKept, kTrimmed})
            startRow(text->label, variant, startsOf(*text, variant, false));
    }

    std::printf("\nespeak-ng alone, same voice and texts: from espeak_Synth to its first samples\n\n");
    std::printf(
        "| text | first samples, ms | first non-zero sample, ms | its leading silence, ms | synthesis "
        "speed, x real time |\n");
    std::printf("|---|---|---|---|---|\n");
    const auto rawRow = [&](const char* label, const RawFigures& f) {
        std::printf("| %s | %s | %s | %s | %s |\n", label,
                    bench::format(bench::statsOf(f.firstSamples), 2).c_str(),
                    bench::format(bench::statsOf(f.firstNonZero), 2).c_str(),
                    bench::format(bench::statsOf(f.leadingSilence), 1).c_str(),
                    bench::format(bench::statsOf(f.speed), 0).c_str());
    };
    rawRow(kWord.label, rawOf(rawWord));
    rawRow(kQuestion.label, rawOf(rawQuestion));
    rawRow(kSentence.label, rawOf(rawSentence));

    std::printf(
        "\nKey to silence: a key-down handled (stopSpeech, AudioReset) %d times with each engine in the\n"
        "middle of %s (speech audible in the 50 ms before the key / in a buffer begun after the key)\n\n",
        kRuns, kSentence.label);
    std::printf(
        "| leading silence | key to the end of the last non-silent sample, ms | key to the render of the "
        "first silent buffer, ms | buffers rendered after the key before silence | key to AudioStop "
        "(speakWait returns), ms | audible before the key | speech after the key | buffer period, ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (Variant variant : {kKept, kTrimmed}) {
        const KeyFigures k = keysOf(variant);
        std::printf("| %s | %s | %s | %s | %s | %d of %zu | %d | %.2f |\n", kVariantNames[variant],
                    bench::format(bench::statsOf(k.toLastSample), 1).c_str(),
                    bench::format(bench::statsOf(k.toSilentBuffer), 1).c_str(),
                    bench::format(bench::statsOf(k.buffersAfterKey), 2).c_str(),
                    bench::format(bench::statsOf(k.toStop), 3).c_str(), k.soundingAtKey, k.toStop.size(),
                    k.soundedLater, bufferMs);
    }
    return 0;
}

} // namespace

int main(int argc, char**)
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: kalmira_speech_bench\n");
        return 2;
    }
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kalmira_speech_bench: %s\n", e.what());
        return 1;
    }
}
