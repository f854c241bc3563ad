// kalmira_command_bench: how soon the command line answers by voice, beside
// a print in a run, side by side in one run of the real main window on
// SDL's disk driver:
//
// - a direct statement: `PRINT 2+2` typed at the command line, from the
//   Enter key-down to the first sample of the spoken "4";
// - a print in a run: `RUN` of a program that waits for a key with INKEY$
//   and then does `PRINT 2+2`, from that key to the first sample of the
//   spoken "4": from Enter's down, and from a letter's up (the key slot
//   takes a letter when it is let go).
//
// Every key is a key event posted to the window from another thread, as the
// window system's input arrives, so both paths include the event queue, the
// key handlers, the interpreter, the speech engine and the mixer.
//
// Where a key falls within the mixer's buffer is chance: its answer waits
// for the next buffer boundary, anything from nothing to a whole buffer, and
// that wait is most of either figure. So the bench also counts the answers
// that sounded in the first buffer the mixer began after the key: the
// soonest any answer can sound, whatever the key's moment.
//
// Not a test: it prints figures and fails only when it cannot measure.

#include "BenchSupport.h"
#include "WindowBench.h"

#include "keyboard/KeyboardState.h"
#include "ui/SoundSystem.h"
#include "ui/SpeechWiring.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include "support/AudioCapture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace kalmira;
using bench::Clock;
using bench::msBetween;
using bench::waitForExposure;

constexpr int kRounds = 30;           // of each path, alternating
constexpr int kCharGapMs = 60;        // between typed characters
constexpr int kKeyHoldMs = 30;        // key-down to key-up
constexpr float kAudible = 0.01f;     // -40 dBFS
constexpr int kQuietBeforeKeyMs = 20; // the output must be silent so long before a timed key
constexpr const char* kName = "kalmira_command_bench";

// One key event to post, after a pause; a timed one notes its moment.
struct Step {
    int pauseMs = 0;
    QKeyEvent* event = nullptr;
    int timed = -1; // index into the key-down times, or -1
};

// A letter reaches a running program's key slot when it is let go (a
// control key such as Enter when it goes down): its time is taken then.
enum class Path { direct, runEnter, runLetter };

struct Timed {
    Path path;
    Clock::time_point at;
};

// The events are made on the UI thread: a key event's first construction
// makes the keyboard's device object, a child of the application.
class Script {
public:
    ~Script()
    {
        for (Step& s : steps_)
            delete s.event;
    }

    void key(int pauseMs, int qtKey, const QString& text, std::optional<Path> timed = std::nullopt)
    {
        int index = -1;
        if (timed) {
            index = static_cast<int>(timed_.size());
            timed_.push_back({*timed, {}});
        }
        const bool atRelease = timed == Path::runLetter;
        steps_.push_back(
            {pauseMs, new QKeyEvent(QEvent::KeyPress, qtKey, Qt::NoModifier, text), atRelease ? -1 : index});
        steps_.push_back({kKeyHoldMs, new QKeyEvent(QEvent::KeyRelease, qtKey, Qt::NoModifier, text),
                          atRelease ? index : -1});
    }

    // Latin letters, digits and ASCII punctuation: Qt's key codes are their
    // upper-case character codes.
    void type(int pauseMs, const std::string& text)
    {
        for (const char c : text) {
            key(pauseMs, std::toupper(static_cast<unsigned char>(c)), QString(QChar(c)));
            pauseMs = kCharGapMs;
        }
    }

    void enter(int pauseMs, std::optional<Path> timed = std::nullopt)
    {
        key(pauseMs, Qt::Key_Return, "\r", timed);
    }

    // Posts the events from another thread while this one handles them;
    // returns once the last has been handled and the tail has passed.
    void play(QObject* target, int tailMs)
    {
        std::atomic<bool> done{false};
        std::thread player([&] {
            for (Step& s : steps_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(s.pauseMs));
                if (s.timed >= 0)
                    timed_[static_cast<std::size_t>(s.timed)].at = Clock::now();
                QCoreApplication::postEvent(target, s.event);
                s.event = nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(tailMs));
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        player.join();
        QCoreApplication::processEvents();
    }

    const std::vector<Timed>& timed() const { return timed_; }

private:
    std::vector<Step> steps_;
    std::vector<Timed> timed_;
};

void settle(int ms)
{
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A click on the program's own mixer ties the output file's frames to the
// mixer's clock. It is started half a buffer after a render began, so it
// sounds from the first frame of the next buffer: the clock's value then.
std::uint64_t playClick(platform::Mixer& mixer, int rateHz, std::uint64_t bufferFrames)
{
    std::vector<std::uint8_t> pcm;
    const std::size_t clickFrames = std::min<std::uint64_t>(64, bufferFrames / 2);
    for (std::size_t i = 0; i < clickFrames; ++i) {
        pcm.push_back(0x00);
        pcm.push_back(0x40); // 16384: half of full scale
    }
    const auto voice = mixer.createVoice(std::make_shared<const platform::SampleBuffer>(pcm, 16, 1, rateHz));
    if (!voice)
        throw std::runtime_error("the mixer has no voice for the click");
    const std::uint64_t before = mixer.renderedFrameCount();
    std::uint64_t began = before;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    while (began == before && Clock::now() < deadline)
        began = mixer.renderedFrameCount();
    if (began == before)
        throw std::runtime_error("the mixer renders nothing");
    const double bufferMs = 1000.0 * static_cast<double>(bufferFrames) / rateHz;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(bufferMs / 2));
    mixer.start(*voice, 0, 0, false);
    const std::uint64_t at = mixer.renderedFrameCount();
    if (at != began)
        throw std::runtime_error("the click missed its buffer (the machine is too busy)");
    settle(100);
    mixer.releaseVoice(*voice);
    return at;
}

struct Figures {
    std::vector<double> nonZero, audible;
    int firstBuffer = 0; // answered in the first buffer the mixer began after the key
    int unanswered = 0;  // no sound before the next timed key
    int noisy = 0;       // the output was not silent just before the key
};

int run()
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver == nullptr || std::string(driver) != "disk") {
        std::fprintf(stderr, "%s: needs SDL_AUDIODRIVER=disk (it is %s)\n", kName,
                     driver == nullptr ? "unset" : driver);
        return 2;
    }
    const bool ownFile = std::getenv("SDL_DISKAUDIOFILE") == nullptr;
    const std::filesystem::path raw =
        ownFile ? std::filesystem::temp_directory_path() /
                      (std::string(kName) + "-" + std::to_string(::getpid()) + ".raw")
                : std::filesystem::path(std::getenv("SDL_DISKAUDIOFILE"));
    if (ownFile)
        ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);

    QTemporaryDir folder;
    const QString program = bench::prepareProgramFolder(folder, 1000, kName);
    // Voice on, as a user has it: the answers are spoken.
    QFile settings(folder.filePath("my.games/kalmira.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the settings file");
    settings.write("[environment]\r\nlanguage=1000\r\n[voice]\r\nvoiceallowed=1\r\n");
    settings.close();

    // The engine speaks into the sound system's mixer, as main() has it.
    setEngineFactory(espeakEngineFactory([] { return soundSystem().mixer(); }));
    createWindows(program);
    Form1->show();
    Form1->activateWindow();
    if (!waitForExposure(*Form1))
        throw std::runtime_error("the main window was never exposed");
    Form1->printmemo->setFocus();
    settle(500);
    QObject* keyTarget = bench::keyTargetOf(*Form1, *Form1->printmemo);
    if (keyTarget == nullptr)
        throw std::runtime_error("the screen does not have the focus");
    // F1's echo on sounds (a fresh start's mode): a typed character clicks,
    // Enter does not, so the first sound after a timed key is its answer.
    echoMode = 0;

    platform::AudioDevice* device = soundSystem().device();
    platform::Mixer* mixer = soundSystem().mixer();
    if (device == nullptr || mixer == nullptr)
        throw std::runtime_error("no audio device is open");
    const int rateHz = device->rateHz();
    const auto bufferFrames = static_cast<std::uint64_t>(device->bufferFrames());
    const double bufferMs = device->bufferPeriodMs();

    bench::FrameWatcher watcher(*mixer);
    const std::uint64_t clickFrame = playClick(*mixer, rateHz, bufferFrames);

    Script script;
    script.type(200, "10 A$=INKEY$: IF A$=\"\" THEN 10");
    script.enter(kCharGapMs);
    script.type(600, "20 PRINT 2+2");
    script.enter(kCharGapMs);
    for (int round = 0; round < kRounds; ++round) {
        // Alternating which comes first, so that both meet the same load.
        std::vector<Path> paths{Path::direct, Path::runEnter, Path::runLetter};
        std::rotate(paths.begin(), paths.begin() + round % 3, paths.end());
        for (const Path path : paths) {
            if (path == Path::direct) {
                script.type(1500, "PRINT 2+2");
                script.enter(400, Path::direct);
            } else {
                script.type(1500, "RUN");
                script.enter(400);
                // The run waits in INKEY$; any key answers it.
                if (path == Path::runEnter)
                    script.enter(800, Path::runEnter);
                else
                    script.key(800, 'X', "x", Path::runLetter);
            }
        }
    }
    script.play(keyTarget, 2500);
    const std::vector<Timed> timed = script.timed();

    watcher.stop();
    const std::uint64_t lastFrame = watcher.marks().empty() ? 0 : watcher.marks().back().frames;
    destroyWindows();
    QDir::setCurrent(QDir::tempPath());

    std::vector<float> out = test::readLeftChannel(raw);
    if (ownFile)
        std::filesystem::remove(raw);

    // The click: exactly half of full scale, where the mixer's clock says,
    // give or take the buffers the driver wrote before the device started.
    std::optional<std::uint64_t> offset;
    for (std::uint64_t i = clickFrame; i < out.size() && i < clickFrame + 64 * bufferFrames; ++i) {
        if (out[i] == 0.5f && (i == 0 || out[i - 1] == 0.0f)) {
            offset = i - clickFrame;
            break;
        }
    }
    if (!offset || *offset % bufferFrames != 0) {
        std::fprintf(stderr, "%s: the click is not where the mixer's clock puts it\n", kName);
        return 1;
    }
    const bench::ClockedOutput output(std::move(out), *offset);
    const auto firstAbove = [&](std::uint64_t from, std::uint64_t to, float level) {
        return output.firstAbove(from, to, level);
    };
    // The first buffer the mixer began after the moment.
    const auto frameAfter = [&](Clock::time_point at) -> std::optional<std::uint64_t> {
        const auto& marks = watcher.marks();
        const auto mark = std::find_if(marks.begin(), marks.end(),
                                       [&](const bench::FrameWatcher::Mark& m) { return m.at > at; });
        if (mark == marks.end())
            return std::nullopt;
        return mark->frames - bufferFrames;
    };
    const auto timeOf = [&](std::uint64_t frame) {
        Clock::time_point at;
        if (!watcher.timeOf(frame, bufferFrames, rateHz, at))
            throw std::runtime_error("no time for frame " + std::to_string(frame));
        return at;
    };

    Figures direct, runEnter, runLetter;
    const auto quietFrames = static_cast<std::uint64_t>(rateHz) * kQuietBeforeKeyMs / 1000;
    for (std::size_t i = 0; i < timed.size(); ++i) {
        Figures& f = timed[i].path == Path::direct     ? direct
                     : timed[i].path == Path::runEnter ? runEnter
                                                       : runLetter;
        const std::optional<std::uint64_t> from = frameAfter(timed[i].at);
        if (!from) {
            ++f.unanswered;
            continue;
        }
        std::optional<std::uint64_t> to =
            i + 1 < timed.size() ? frameAfter(timed[i + 1].at) : std::optional<std::uint64_t>(lastFrame);
        if (!to)
            to = lastFrame;
        if (*from > quietFrames && firstAbove(*from - quietFrames, *from, 0.0f))
            ++f.noisy;
        const std::optional<std::uint64_t> nonZero = firstAbove(*from, *to, 0.0f);
        const std::optional<std::uint64_t> audible = firstAbove(*from, *to, kAudible);
        if (!nonZero || !audible) {
            ++f.unanswered;
            continue;
        }
        if ((*nonZero - *from) / bufferFrames == 0)
            ++f.firstBuffer;
        f.nonZero.push_back(msBetween(timed[i].at, timeOf(*nonZero)));
        f.audible.push_back(msBetween(timed[i].at, timeOf(*audible)));
    }

    std::printf("SDL's disk driver at %d Hz, %llu frames a buffer (%.2f ms); the voice Czech, 175 words a "
                "minute; %d of each, alternating; min / median / max, ms\n\n",
                rateHz, static_cast<unsigned long long>(bufferFrames), bufferMs, kRounds);
    std::printf(
        "| what | key, from | to the first non-zero sample of \"4\" | to the first sample above "
        "-40 dBFS | within one buffer + 2 ms | in the first buffer begun after the key | unanswered | "
        "output not silent at the key |\n"
        "|---|---|---|---|---|---|---|---|\n");
    const double target = bufferMs + 2.0;
    for (const auto& [name, key, f] : {std::tuple<const char*, const char*, const Figures*>{
                                           "`PRINT 2+2` at the command line", "Enter, down", &direct},
                                       {"`PRINT 2+2` in a run, after INKEY$", "Enter, down", &runEnter},
                                       {"`PRINT 2+2` in a run, after INKEY$", "X, up", &runLetter}}) {
        const auto within =
            std::count_if(f->audible.begin(), f->audible.end(), [&](double ms) { return ms <= target; });
        std::printf("| %s | %s | %s | %s | %ld of %zu | %d of %zu | %d | %d |\n", name, key,
                    bench::format(bench::statsOf(f->nonZero), 1).c_str(),
                    bench::format(bench::statsOf(f->audible), 1).c_str(), static_cast<long>(within),
                    f->audible.size(), f->firstBuffer, f->nonZero.size(), f->unanswered, f->noisy);
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before the window bench's defaults, which choose the dummy driver.
    ::setenv("SDL_AUDIODRIVER", "disk", 0);
    return kalmira::bench::runWindowBench(argc, argv, kName, run);
}
