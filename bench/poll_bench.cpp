// kalmira_poll_bench: the game's pace and what waiting for a key costs, in
// the real main window, side by side in one run:
//
// - before: a host that pumps Qt's event loop on every poll and never
//   waits, as readKey did when a poll was a full pump;
// - now: the window's own host, whose polls keep their nominal schedule and
//   sleep on the window's messages when ahead of it.
//
// Each mode runs idle and with two busy processes that the bench starts. It
// measures the cost of a poll, the first enemy step of the built-in game and
// of examples/rockets.bas (length, and the processor time the program used
// meanwhile), and the time from a key-down to the first rendered sample of
// the tuning tone it starts.
//
// Not a test: it prints figures and fails only when it cannot measure.

#include "BenchSupport.h"
#include "WindowBench.h"

#include "base/Host.h"
#include "runtime/Keys.h"
#include "ui/MessageBoxes.h"
#include "ui/SoundSystem.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWindow>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef KALMIRA_EXAMPLES_DIR
#define KALMIRA_EXAMPLES_DIR "examples"
#endif

namespace {

using namespace kalmira;
using bench::Clock;
using bench::msBetween;
using bench::waitForExposure;

constexpr int kRepeats = 5;
constexpr int kPollsPerRepeat = 100000;
constexpr int kRuns = 1;           // of each program, in each mode and load
constexpr int kStepsPerRun = 3;    // of the first enemy rocket
constexpr int kKeys = 6;           // key-downs timed in each mode and load
constexpr int kStepToneMs = 30;    // the tone that begins each enemy step
constexpr int kTuningToneMs = 200; // the answer to an arrow key
constexpr double kNominalStepS = 0.8 + 0.03;

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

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

// The window's host, in one of the two modes, noting when the game's step
// tones and tuning tones begin (snd arms the timer right after it has
// started the waves) and the processor time used up to each step tone.
class BenchHost final : public Host {
public:
    explicit BenchHost(Host& inner) : inner_(inner) {}

    struct Step {
        Clock::time_point at;
        double processCpu;
        double threadCpu;
    };
    bool paced = true;
    std::vector<Step> steps;
    std::vector<Clock::time_point> tuningTones;
    std::function<void()> afterStepTone;

    void processMessages() override { inner_.processMessages(); }
    void waitForMessages() override { inner_.waitForMessages(); }
    bool messagesWaiting() override { return paced ? inner_.messagesWaiting() : true; }
    long long clockUs() const override { return inner_.clockUs(); }
    void waitForMessagesUs(long long us) override
    {
        if (paced)
            inner_.waitForMessagesUs(us);
    }
    void startSoundTimer(int ms) override
    {
        if (ms == kStepToneMs) {
            steps.push_back(
                {Clock::now(), cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), cpuSeconds(CLOCK_THREAD_CPUTIME_ID)});
            if (afterStepTone)
                afterStepTone();
        } else if (ms == kTuningToneMs) {
            tuningTones.push_back(Clock::now());
        }
        inner_.startSoundTimer(ms);
    }
    void stopSoundTimer() override { inner_.stopSoundTimer(); }
    void sleepMs(int ms) override { inner_.sleepMs(ms); }
    void screenChanged() override { inner_.screenChanged(); }
    unsigned long long latestInputTime() const override { return inner_.latestInputTime(); }
    void postToUiThread(std::function<void()> call) override { inner_.postToUiThread(std::move(call)); }

private:
    Host& inner_;
};

const char* modeName(bool paced)
{
    return paced ? "now (paced)" : "before (full pump)";
}

// Two processes that keep a core each busy until stopped.
class BusyProcesses {
public:
    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid < 0)
                throw std::runtime_error("cannot start a busy process");
            pids_.push_back(pid);
        }
        // Let the scheduler see them as the hogs they are.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~BusyProcesses()
    {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> pids_;
};

struct PollCost {
    bench::Stats wallNs, cpuNs;
};

PollCost measurePolls()
{
    for (int i = 0; i < kPollsPerRepeat / 10; ++i)
        (void)gamePoll();
    std::vector<double> wall, cpu;
    for (int r = 0; r < kRepeats; ++r) {
        const Clock::time_point from = Clock::now();
        const double cpuFrom = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < kPollsPerRepeat; ++i) {
            polls = 0;
            (void)gamePoll();
        }
        cpu.push_back(1e9 * (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuFrom) / kPollsPerRepeat);
        wall.push_back(1e6 * msBetween(from, Clock::now()) / kPollsPerRepeat);
    }
    return {bench::statsOf(wall), bench::statsOf(cpu)};
}

struct StepFigures {
    std::vector<double> seconds;    // from one step tone to the next
    std::vector<double> processCpu; // per cent of one core, the whole process
    std::vector<double> threadCpu;  // per cent of one core, the UI thread
};

// The player declines the instructions, listens to the first steps of the
// first enemy rocket and quits.
void playFirstSteps(BenchHost& host, StepFigures& into)
{
    host.steps.clear();
    host.afterStepTone = [&host] {
        if (host.steps.size() == kStepsPerRun + 1)
            keyBuffer = "q";
    };
    keyBuffer = "n";
    runHandler([] { Form1->StartsubmenuClick(); });
    host.afterStepTone = nullptr;
    const std::vector<BenchHost::Step> steps = host.steps;
    if (steps.size() != kStepsPerRun + 1)
        throw std::runtime_error("the program played " + std::to_string(steps.size()) + " step tones, not " +
                                 std::to_string(kStepsPerRun + 1));
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        const double wall = msBetween(steps[i].at, steps[i + 1].at) / 1000.0;
        into.seconds.push_back(wall);
        into.processCpu.push_back(100.0 * (steps[i + 1].processCpu - steps[i].processCpu) / wall);
        into.threadCpu.push_back(100.0 * (steps[i + 1].threadCpu - steps[i].threadCpu) / wall);
    }
}

// Key-downs of the Right arrow, each at a random moment of its own enemy
// step, posted from another thread as the window system's input arrives;
// each one's time to the first rendered sample of the tuning tone that
// answers it.
struct KeyFigures {
    std::vector<double> ms;
    int lost = 0; // pressed and released before a poll read them
};

KeyFigures timeKeys(BenchHost& host, QObject* keyTarget, std::mt19937& random)
{
    platform::Mixer* mixer = soundSystem().mixer();
    if (mixer == nullptr)
        throw std::runtime_error("no audio device is open");
    bench::FrameWatcher watcher(*mixer);

    std::mutex mutex;
    std::condition_variable stepBegan;
    int stepTones = 0;
    bool done = false;
    std::vector<Clock::time_point> keyDowns;
    host.steps.clear();
    host.tuningTones.clear();
    host.afterStepTone = [&] {
        {
            const std::lock_guard lock(mutex);
            ++stepTones;
        }
        stepBegan.notify_one();
        if (host.steps.size() == kKeys + 2)
            keyBuffer = "q";
    };
    std::uniform_int_distribution<int> delayMs(100, 400);
    std::vector<int> delays;
    for (int i = 0; i < kKeys; ++i)
        delays.push_back(delayMs(random));
    // Made here: a key event's first construction makes the keyboard's
    // device object, a child of the application, which only this thread may.
    std::vector<QKeyEvent*> presses, releases;
    for (int i = 0; i < kKeys; ++i) {
        presses.push_back(new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
        releases.push_back(new QKeyEvent(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier));
    }
    std::thread player([&] {
        for (int key = 0; key < kKeys; ++key) {
            {
                std::unique_lock lock(mutex);
                // The key of step n falls into step n + 1 (the first step
                // has none: its rocket is only announced).
                stepBegan.wait(lock, [&] { return done || stepTones >= key + 2; });
                if (done)
                    return;
            }
            const auto i = static_cast<std::size_t>(key);
            std::this_thread::sleep_for(std::chrono::milliseconds(delays[i]));
            keyDowns.push_back(Clock::now());
            QCoreApplication::postEvent(keyTarget, presses[i]);
            presses[i] = nullptr;
            // Released during the tone it starts, so that a thread held up
            // by the load never handles both before the game reads the key.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            QCoreApplication::postEvent(keyTarget, releases[i]);
            releases[i] = nullptr;
        }
    });
    keyBuffer = "n";
    runHandler([] { Form1->StartsubmenuClick(); });
    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    stepBegan.notify_one();
    player.join();
    host.afterStepTone = nullptr;
    for (QKeyEvent* unsent : presses)
        delete unsent;
    for (QKeyEvent* unsent : releases)
        delete unsent;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    watcher.stop();

    if (keyDowns.size() != kKeys)
        throw std::runtime_error(std::to_string(keyDowns.size()) + " key-downs of " + std::to_string(kKeys));
    KeyFigures figures;
    const std::vector<bench::FrameWatcher::Mark>& marks = watcher.marks();
    for (std::size_t i = 0; i < keyDowns.size(); ++i) {
        // The tone that answers a key comes before the next key.
        const auto tone = std::find_if(host.tuningTones.begin(), host.tuningTones.end(),
                                       [&](Clock::time_point t) { return t > keyDowns[i]; });
        if (tone == host.tuningTones.end() || (i + 1 < keyDowns.size() && *tone > keyDowns[i + 1])) {
            ++figures.lost;
            continue;
        }
        // The mixer takes a new voice at the start of its next buffer: the
        // first buffer begun after the tone started holds its first sample.
        const auto mark = std::find_if(marks.begin(), marks.end(),
                                       [&](const bench::FrameWatcher::Mark& m) { return m.at > *tone; });
        if (mark == marks.end())
            throw std::runtime_error("no buffer after a tuning tone");
        figures.ms.push_back(msBetween(keyDowns[i], mark->at));
    }
    return figures;
}

void settle()
{
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Row {
    bool paced;
    bool loaded;
    PollCost poll;
    StepFigures game, basic;
    KeyFigures keys;
};

std::string percent(const std::vector<double>& values)
{
    return bench::format(bench::statsOf(values), 1);
}

int run()
{
    // The program's folder: the settings file beside it, the data files in
    // the current folder. Voice off: an idle poll never speaks.
    QTemporaryDir folder;
    const QString program = bench::prepareProgramFolder(folder, 1000, "kalmira_poll_bench");

    createWindows(program);
    Form1->show();
    if (!waitForExposure(*Form1))
        throw std::runtime_error("the main window was never exposed");
    settle();
    QWidget* focus = QApplication::focusWidget();
    QObject* keyTarget = focus != nullptr && focus->window() == Form1 ? focus : static_cast<QObject*>(Form1);

    Host& window = host();
    BenchHost bench(window);
    setHost(&bench);
    std::mt19937 random(20261216);
    std::vector<Row> rows;
    for (const bool loaded : {false, true}) {
        std::optional<BusyProcesses> busy;
        if (loaded)
            busy.emplace(2);
        // The modes alternate, so that both meet the same load.
        std::vector<Row> pair = {{false, loaded, {}, {}, {}, {}}, {true, loaded, {}, {}, {}, {}}};
        for (Row& row : pair) {
            bench.paced = row.paced;
            row.poll = measurePolls();
        }
        for (int r = 0; r < kRuns; ++r) {
            for (Row& row : pair) {
                bench.paced = row.paced;
                playFirstSteps(bench, row.game);
                Form1->openProgramFile(KALMIRA_EXAMPLES_DIR "/rockets.bas");
                playFirstSteps(bench, row.basic);
                Form1->builtinsubmenuClick();
            }
        }
        for (Row& row : pair) {
            bench.paced = row.paced;
            row.keys = timeKeys(bench, keyTarget, random);
        }
        rows.insert(rows.end(), pair.begin(), pair.end());
    }
    setHost(&window);
    destroyWindows();
    QDir::setCurrent(QDir::tempPath());

    std::printf("Qt platform: %s; load: idle, or two busy processes started by the bench; min / median / "
                "max\n\n",
                QGuiApplication::platformName().toUtf8().constData());
    std::printf("A game poll (readKey and its key checks), %d repeats of %d calls, ns a call:\n\n", kRepeats,
                kPollsPerRepeat);
    std::printf("| mode | load | wall clock, ns | UI thread's processor time, ns |\n|---|---|---|---|\n");
    for (const Row& row : rows)
        std::printf("| %s | %s | %s | %s |\n", modeName(row.paced), row.loaded ? "2 busy" : "idle",
                    bench::format(row.poll.wallNs, 0).c_str(), bench::format(row.poll.cpuNs, 0).c_str());

    std::printf("\nThe first enemy rocket's steps (%d runs of %d steps; nominal %.2f s: 800000 polls and the "
                "%d ms tone), and the processor time used meanwhile, %% of one core:\n\n",
                kRuns, kStepsPerRun, kNominalStepS, kStepToneMs);
    std::printf(
        "| mode | load | program | step, s | process, %% | UI thread, %% |\n|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        for (const auto& [name, figures] :
             {std::pair<const char*, const StepFigures*>{"built-in game", &row.game},
              {"rockets.bas", &row.basic}}) {
            std::printf("| %s | %s | %s | %s | %s | %s |\n", modeName(row.paced),
                        row.loaded ? "2 busy" : "idle", name,
                        bench::format(bench::statsOf(figures->seconds), 3).c_str(),
                        percent(figures->processCpu).c_str(), percent(figures->threadCpu).c_str());
        }
    }

    std::printf("\nKey-down of the Right arrow (posted to the window) to the first rendered buffer of the "
                "tuning tone, %d keys at random moments of the game's steps, ms:\n\n",
                kKeys);
    std::printf("| mode | load | key to first sample, ms | keys lost |\n|---|---|---|---|\n");
    for (const Row& row : rows)
        std::printf("| %s | %s | %s | %d |\n", modeName(row.paced), row.loaded ? "2 busy" : "idle",
                    bench::format(bench::statsOf(row.keys.ms), 2).c_str(), row.keys.lost);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    return kalmira::bench::runWindowBench(argc, argv, "kalmira_poll_bench", run);
}
