// kalmira_poll_bench: the cost of one poll of the game (readKey, which
// handles the waiting window messages, and the key comparisons), beside one
// bare pump of Qt's event loop, in the real main window; and the length of
// the game's first enemy step, timed in a real run.
//
// The game has no clock: an enemy step is a number of polls, so the cost of
// a poll is the game's pace. The windows are created as the program creates
// them, in a folder of their own holding the data files; the window stays
// idle while the loops run, as it does while the player listens.
//
// Not a test: it prints figures and fails only when it cannot measure.

#include "BenchSupport.h"

#include "base/Host.h"
#include "runtime/Keys.h"
#include "ui/MessageBoxes.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef KALMIRA_BUILD_DIR
#define KALMIRA_BUILD_DIR "."
#endif

namespace {

using namespace kalmira;
using bench::Clock;
using bench::msBetween;

constexpr int kRepeats = 15;
constexpr int kPollsPerRepeat = 100000;
// The first enemy rocket's step, as the game sets it.
constexpr double kFirstStepPolls = 800000;
constexpr int kGames = 2;
constexpr int kStepsPerGame = 3;
constexpr int kStepToneMs = 30;

struct Terminated {
    int code;
};

// The checks of one poll of the game, in its order, for a key that matches
// none of them: what every idle poll costs beside readKey.
double polls = 0;
const std::int64_t limit = 800000;

bool gamePoll()
{
    const std::string key = readKey();
    if (key == "d" || key == "D")
        return true;
    if (key == "q" || key == "Q")
        return true;
    if (key == "p" || key == "P")
        return true;
    if (key == " ")
        return true;
    if (key == chr(136) || key == chr(137) || key == chr(133) || key == chr(132))
        return true;
    polls = polls + 1;
    return polls > static_cast<double>(limit);
}

// Nanoseconds per call, once per repeat.
std::vector<double> timePerCall(const std::function<void()>& call)
{
    for (int i = 0; i < kPollsPerRepeat / 10; ++i)
        call();
    std::vector<double> ns;
    for (int r = 0; r < kRepeats; ++r) {
        const Clock::time_point from = Clock::now();
        for (int i = 0; i < kPollsPerRepeat; ++i)
            call();
        ns.push_back(1e6 * msBetween(from, Clock::now()) / kPollsPerRepeat);
    }
    return ns;
}

struct PollFigures {
    bench::Stats pump, readKey, poll;
};

PollFigures measurePolls()
{
    PollFigures f;
    f.pump = bench::statsOf(timePerCall([] { QCoreApplication::processEvents(QEventLoop::AllEvents); }));
    f.readKey = bench::statsOf(timePerCall([] { (void)readKey(); }));
    f.poll = bench::statsOf(timePerCall([] {
        polls = 0;
        (void)gamePoll();
    }));
    return f;
}

// The window's host, with the moments the game's step tones begin and the
// polls that follow each of them noted. The cost it adds to a poll is one
// call through a pointer and a counter.
class StepTimingHost final : public Host {
public:
    explicit StepTimingHost(Host& inner) : inner_(inner) {}

    struct Step {
        Clock::time_point toneAt;
        std::optional<Clock::time_point> firstPollAt;
        std::uint64_t polls = 0;
    };
    std::vector<Step> steps;
    std::function<void()> afterTone;

    void processMessages() override
    {
        if (!steps.empty()) {
            Step& step = steps.back();
            if (step.polls++ == 0)
                step.firstPollAt = Clock::now();
        }
        inner_.processMessages();
    }
    void waitForMessages() override { inner_.waitForMessages(); }
    void startSoundTimer(int ms) override
    {
        if (ms == kStepToneMs) {
            steps.push_back({Clock::now(), std::nullopt, 0});
            if (afterTone)
                afterTone();
        }
        inner_.startSoundTimer(ms);
    }
    void stopSoundTimer() override { inner_.stopSoundTimer(); }
    void sleepMs(int ms) override { inner_.sleepMs(ms); }
    void screenChanged() override { inner_.screenChanged(); }

private:
    Host& inner_;
};

struct StepFigures {
    std::vector<double> stepSeconds; // from one step tone to the next
    std::vector<double> pollNs;      // the polls between them, per poll
    std::vector<double> polls;
};

StepFigures playFirstSteps()
{
    StepFigures f;
    for (int game = 0; game < kGames; ++game) {
        Host& window = host();
        StepTimingHost timing(window);
        setHost(&timing);
        // The player declines the instructions, listens to a few steps of
        // the first enemy rocket and quits.
        timing.afterTone = [&] {
            if (timing.steps.size() == kStepsPerGame + 1)
                keyBuffer = "q";
        };
        keyBuffer = "n";
        runHandler([] { Form1->StartsubmenuClick(); });
        setHost(&window);
        const std::vector<StepTimingHost::Step> steps = timing.steps;
        if (steps.size() != kStepsPerGame + 1)
            throw std::runtime_error("the game played " + std::to_string(steps.size()) + " step tones, not " +
                                     std::to_string(kStepsPerGame + 1));
        for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
            if (!steps[i].firstPollAt)
                throw std::runtime_error("a step without polls");
            f.stepSeconds.push_back(msBetween(steps[i].toneAt, steps[i + 1].toneAt) / 1000.0);
            f.pollNs.push_back(1e6 * msBetween(*steps[i].firstPollAt, steps[i + 1].toneAt) /
                               static_cast<double>(steps[i].polls));
            f.polls.push_back(static_cast<double>(steps[i].polls));
        }
    }
    return f;
}

void copyDataFiles(const QString& toFolder)
{
    for (const char* name : {"sounds.dat", "czech.kbt", "czech.kky", "english.kky", "slovak.kky"}) {
        const QString to = toFolder + "/" + name;
        if (!QFile::copy(QString(KALMIRA_BUILD_DIR "/") + name, to))
            throw std::runtime_error("cannot copy " + std::string(name) + " from " KALMIRA_BUILD_DIR);
    }
}

bool waitForExposure(QWidget& window)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (window.windowHandle() != nullptr && window.windowHandle()->isExposed())
            return true;
    }
    return false;
}

void settle()
{
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void printPollRow(const char* window, const PollFigures& f)
{
    std::printf("| %s | %s | %s | %s | %.2f |\n", window, bench::format(f.pump, 0).c_str(),
                bench::format(f.readKey, 0).c_str(), bench::format(f.poll, 0).c_str(),
                f.poll.median * 1e-9 * kFirstStepPolls);
}

int run(QApplication&)
{
    // The program's folder: the settings file beside it, the data files in
    // the current folder. Voice off: an idle poll never speaks.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder");
    QDir(folder.path()).mkpath("my.games");
    QDir(folder.path()).mkpath("work");
    copyDataFiles(folder.filePath("work"));
    {
        QFile settings(folder.filePath("my.games/kalmira.ini"));
        if (!settings.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the settings file");
        settings.write("[environment]\r\nlanguage=1000\r\n[voice]\r\nvoiceallowed=0\r\n");
    }
    QDir::setCurrent(folder.filePath("work"));
    setMessageBoxHook([](BoxKind, const QString& text) {
        std::fprintf(stderr, "kalmira_poll_bench: a message box: %s\n", text.toUtf8().constData());
    });
    setTerminateHook([](int code) { throw Terminated{code}; });

    createWindows(folder.filePath("my.games/kalmira"));
    settle();
    const PollFigures hidden = measurePolls();
    Form1->show();
    if (!waitForExposure(*Form1))
        throw std::runtime_error("the main window was never exposed");
    settle();
    const PollFigures shown = measurePolls();
    const StepFigures steps = playFirstSteps();
    settle();
    const PollFigures afterGames = measurePolls();
    destroyWindows();
    QDir::setCurrent(QDir::tempPath());

    std::printf("Qt platform: %s; %d repeats of %d calls, ns a call, min / median / max\n\n",
                QGuiApplication::platformName().toUtf8().constData(), kRepeats, kPollsPerRepeat);
    std::printf(
        "| main window | bare pump of the event loop, ns | readKey, ns | game poll (readKey and its key "
        "checks), ns | %.0f polls at the median, s |\n",
        kFirstStepPolls);
    std::printf("|---|---|---|---|---|\n");
    printPollRow("created, not shown", hidden);
    printPollRow("shown, idle", shown);
    printPollRow("shown, idle after the games", afterGames);

    std::printf("\nThe first enemy rocket in a real run (%d games, %d steps each): from one step tone to the "
                "next, the %d ms tone and its polls\n\n",
                kGames, kStepsPerGame, kStepToneMs);
    std::printf("| step, s | polls a step | ns a poll in the game |\n|---|---|---|\n");
    std::printf("| %s | %s | %s |\n", bench::format(bench::statsOf(steps.stepSeconds), 3).c_str(),
                bench::format(bench::statsOf(steps.polls), 0).c_str(),
                bench::format(bench::statsOf(steps.pollNs), 0).c_str());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: kalmira_poll_bench\n");
        return 2;
    }
    // The program's window needs no screen to be measured; under an X server
    // set QT_QPA_PLATFORM=xcb to measure it there.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    QApplication::setApplicationName("kalmira");
    try {
        return run(app);
    } catch (const Terminated& t) {
        std::fprintf(stderr, "kalmira_poll_bench: the program ended itself (code %d)\n", t.code);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kalmira_poll_bench: %s\n", e.what());
        return 1;
    }
}
