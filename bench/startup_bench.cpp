// kalmira_startup_bench [PROGRAM]: how long the program takes from its
// process start to its main window, and how much memory it holds then.
//
// Two views. From the inside: this benchmark starts itself again as a child
// that does what the program's main() does, with the moments of its steps
// noted on the system's monotonic clock, which the parent shares; the child
// also speaks a first word, to show what loading the voice adds to memory.
// From the outside: the program itself (default: the one built beside this
// benchmark) is started in a folder of its own, and its memory and idle
// processor use are read from /proc; under an X server its window is looked
// for with xdotool.
//
// Each run has a new folder holding the data files and no settings file, as
// on a first start; the child then starts again in it, as on any later
// start. Not a test: it prints figures and fails only when it cannot measure.

#include "BenchSupport.h"

#include "base/Cp1250.h"
#include "platform/AudioDevice.h"
#include "runtime/Numbers.h"
#include "speech/Speech.h"
#include "speech/VoiceEngine.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"
#include "ui/SpeechWiring.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLocale>
#include <QWindow>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef KALMIRA_BUILD_DIR
#define KALMIRA_BUILD_DIR "."
#endif

namespace {

using namespace kalmira;
using bench::Clock;
namespace fs = std::filesystem;

constexpr int kChildRuns = 10;
constexpr int kProgramRuns = 5;
// Long enough for the window to be drawn and every start-up timer to have run.
constexpr auto kSettle = std::chrono::milliseconds(1000);
constexpr auto kGiveUp = std::chrono::seconds(20);

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- the child

// The main window's first exposure (the platform shows it) and its first
// paint (its content is drawn).
class FirstShow final : public QObject {
public:
    std::optional<long long> exposedNs;
    std::optional<long long> paintedNs;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (Form1 == nullptr)
            return false;
        if (!exposedNs && event->type() == QEvent::Expose && watched == Form1->windowHandle() &&
            Form1->windowHandle()->isExposed())
            exposedNs = nowNs();
        if (!paintedNs && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && widget->window() == Form1)
                paintedNs = nowNs();
        }
        return false;
    }
};

void report(const char* key, long long value)
{
    std::printf("%s %lld\n", key, value);
    std::fflush(stdout);
}

void reportMemory(const char* rss, const char* hwm)
{
    const bench::Memory m = bench::memoryOf("self");
    report(rss, m.rssKb);
    report(hwm, m.hwmKb);
}

void pumpFor(std::chrono::milliseconds span)
{
    const Clock::time_point until = Clock::now() + span;
    while (Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// What the program's main() does, step by step.
int child(int argc, char* argv[], const std::string& folder)
{
    report("main", nowNs());
    if (!fs::exists(folder + "/work"))
        throw std::runtime_error("no folder " + folder);
    fs::current_path(folder + "/work");
    QApplication app(argc, argv);
    QApplication::setApplicationName("kalmira");
    const QString point = QLocale::system().decimalPoint();
    const std::string separator = fromQ(point);
    setDecimalSeparator(point.size() == 1 && separator != "?" ? separator[0] : '.');
    setEngineFactory(espeakEngineFactory([]() -> platform::Mixer* {
        auto* device = Form1 != nullptr ? Form1->soundDevice() : nullptr;
        return device != nullptr && device->isOpen() ? &device->mixer() : nullptr;
    }));
    // A box would wait for a user who is not there.
    setMessageBoxHook([](BoxKind, const QString& text) {
        std::fprintf(stderr, "kalmira_startup_bench: a message box: %s\n", text.toUtf8().constData());
    });
    FirstShow shown;
    app.installEventFilter(&shown);
    report("application", nowNs());

    createWindows(QString::fromStdString(folder + "/my.games/kalmira"));
    report("created", nowNs());
    Form1->show();
    const Clock::time_point deadline = Clock::now() + kGiveUp;
    while (Clock::now() < deadline && !(shown.exposedNs && shown.paintedNs))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (shown.exposedNs)
        report("exposed", *shown.exposedNs);
    if (shown.paintedNs)
        report("painted", *shown.paintedNs);
    pumpFor(kSettle);
    reportMemory("rss", "hwm");

    // The first word the Start command would say.
    report("voice", voiceAllowed && speechEngineAvailable() ? 1 : 0);
    if (voiceAllowed && speechEngineAvailable()) {
        prepareVoiceForRun();
        speakWait(utf8ToCp1250("hotovo"));
        pumpFor(std::chrono::milliseconds(200));
        reportMemory("speechrss", "speechhwm");
    }
    app.removeEventFilter(&shown);
    destroyWindows();
    return 0;
}

// ---------------------------------------------------------------- the parent

struct Folder {
    fs::path path;
    ~Folder()
    {
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
};

// A first start's folder: the program's folder (where the settings file will
// be) and the current folder with the data files.
void makeFolder(Folder& folder)
{
    std::string pattern = (fs::temp_directory_path() / "kalmira_startup_bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("no temporary folder");
    folder.path = pattern;
    fs::create_directories(folder.path / "my.games");
    fs::create_directories(folder.path / "work");
    for (const char* name : {"sounds.dat", "czech.kbt", "czech.kky", "english.kky", "slovak.kky"})
        fs::copy_file(fs::path(KALMIRA_BUILD_DIR) / name, folder.path / "work" / name);
}

// Starts the program in the folder; its output comes through outFd when
// given. Returns its process id.
pid_t launch(const std::vector<std::string>& args, const fs::path& cwd, int outFd)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        if (outFd >= 0)
            ::dup2(outFd, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

std::map<std::string, long long> runChild(const std::string& self, const Folder& folder, long long& spawnedNs)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    spawnedNs = nowNs();
    const pid_t pid = launch({self, "--child", folder.path.string()}, folder.path / "work", fds[1]);
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the child failed:\n" + output);
    std::map<std::string, long long> values;
    std::size_t at = 0;
    while (at < output.size()) {
        const std::size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? output.size() : end + 1;
        const std::size_t space = line.find(' ');
        if (space != std::string::npos)
            values[line.substr(0, space)] = std::stoll(line.substr(space + 1));
    }
    return values;
}

// Processor time the process has used, from /proc/<pid>/stat, in clock ticks.
long long cpuTicksOf(pid_t pid)
{
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (file == nullptr)
        return -1;
    char text[2048] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = '\0';
    // The fields after the name, which is in parentheses and may hold spaces.
    const char* rest = std::strrchr(text, ')');
    if (rest == nullptr)
        return -1;
    long long utime = 0, stime = 0;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime, &stime) != 2)
        return -1;
    return utime + stime;
}

bool haveXdotool()
{
    return std::getenv("DISPLAY") != nullptr && std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

bool windowVisible(pid_t pid)
{
    const std::string command = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char line[64];
    const bool found = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    return found;
}

struct ProgramRun {
    std::optional<double> visibleMs;
    bench::Memory memory;
    double idleCpuPercent = 0;
    bool endedOnTerm = false;
};

ProgramRun runProgram(const fs::path& program, bool lookForWindow)
{
    Folder folder;
    makeFolder(folder);
    const fs::path copy = folder.path / "my.games" / "kalmira";
    fs::copy_file(program, copy);
    ProgramRun run;
    const long long startNs = nowNs();
    const pid_t pid = launch({copy.string()}, folder.path / "work", -1);
    const Clock::time_point deadline = Clock::now() + kGiveUp;
    if (lookForWindow) {
        while (Clock::now() < deadline && !run.visibleMs) {
            if (windowVisible(pid))
                run.visibleMs = static_cast<double>(nowNs() - startNs) / 1e6;
        }
    }
    std::this_thread::sleep_for(kSettle);
    const long long before = cpuTicksOf(pid);
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long after = cpuTicksOf(pid);
    const double seconds = bench::msBetween(from, Clock::now()) / 1000.0;
    run.memory = bench::memoryOf(std::to_string(pid));
    run.idleCpuPercent =
        100.0 * static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != 0)
        throw std::runtime_error("the program ended by itself during start-up");
    // A program that catches SIGTERM and stays is ended for good.
    ::kill(pid, SIGTERM);
    const Clock::time_point termDeadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < termDeadline && !run.endedOnTerm) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            run.endedOnTerm = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!run.endedOnTerm) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    if (run.memory.rssKb < 0)
        throw std::runtime_error("no memory figures for the program");
    return run;
}

// Each figure at a first start (no settings file) and at the start after it.
struct ChildFigures {
    std::map<std::string, std::vector<double>> values;
    int voiced = 0;

    void add(std::map<std::string, long long> v, long long spawnedNs)
    {
        for (const char* key : {"main", "application", "created", "exposed", "painted"}) {
            if (v.count(key))
                values[key].push_back(static_cast<double>(v[key] - spawnedNs) / 1e6);
        }
        for (const char* key : {"rss", "hwm", "speechrss", "speechhwm"}) {
            if (v.count(key))
                values[key].push_back(static_cast<double>(v[key]) / 1024.0);
        }
        voiced += v.count("voice") && v["voice"] == 1 ? 1 : 0;
    }
};

std::string cell(const std::vector<double>& values, int decimals)
{
    return values.empty() ? std::string("-") : bench::format(bench::statsOf(values), decimals);
}

void row(const char* label, const std::vector<double>& values, int decimals)
{
    std::printf("| %s | %s |\n", label, cell(values, decimals).c_str());
}

void row(const char* label, ChildFigures& first, ChildFigures& later, const char* key)
{
    std::printf("| %s | %s | %s |\n", label, cell(first.values[key], 1).c_str(),
                cell(later.values[key], 1).c_str());
}

int parent(const std::string& self, const fs::path& program)
{
    ChildFigures first, later;
    for (int i = 0; i < kChildRuns; ++i) {
        Folder folder;
        makeFolder(folder);
        long long spawned = 0;
        std::map<std::string, long long> v = runChild(self, folder, spawned);
        first.add(v, spawned);
        v = runChild(self, folder, spawned);
        later.add(v, spawned);
    }

    const bool lookForWindow = haveXdotool();
    std::vector<double> visible, programRss, programHwm, idleCpu;
    int endedOnTerm = 0;
    for (int i = 0; i < kProgramRuns; ++i) {
        const ProgramRun run = runProgram(program, lookForWindow);
        if (run.visibleMs)
            visible.push_back(*run.visibleMs);
        programRss.push_back(static_cast<double>(run.memory.rssKb) / 1024.0);
        programHwm.push_back(static_cast<double>(run.memory.hwmKb) / 1024.0);
        idleCpu.push_back(run.idleCpuPercent);
        endedOnTerm += run.endedOnTerm ? 1 : 0;
    }

    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::printf("Qt platform: %s; SDL audio driver: %s; a first start has no settings file, a later start "
                "finds the one the first wrote\n\n",
                platform != nullptr ? platform : "(Qt's default)", std::getenv("SDL_AUDIODRIVER"));
    std::printf("The program's start-up from the inside (%d runs of each; voice on in %d first and %d later "
                "starts), min / median / max\n\n",
                kChildRuns, first.voiced, later.voiced);
    std::printf("| from the process start to, ms | first start | later start |\n|---|---|---|\n");
    row("main() entered", first, later, "main");
    row("the application object made", first, later, "application");
    row("the windows created, start-up sequence done", first, later, "created");
    row("the main window exposed", first, later, "exposed");
    row("the main window's first paint", first, later, "painted");
    std::printf("\n| memory, MB | first start | later start |\n|---|---|---|\n");
    row("VmRSS 1 s after the window was shown", first, later, "rss");
    row("VmHWM then", first, later, "hwm");
    row("VmRSS after the first spoken word", first, later, "speechrss");
    row("VmHWM then", first, later, "speechhwm");

    std::printf("\nThe program itself, %s (%d runs), min / median / max\n\n", program.c_str(), kProgramRuns);
    std::printf("| | |\n|---|---|\n");
    if (lookForWindow)
        row("process start to its window visible (xdotool, polled), ms", visible, 0);
    row("VmRSS 1 s after start-up, MB", programRss, 1);
    row("VmHWM then, MB", programHwm, 1);
    row("processor use while idle, over 1 s, %", idleCpu, 1);
    std::printf("| ended within 3 s by SIGTERM | %d of %d runs |\n", endedOnTerm, kProgramRuns);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    try {
        if (argc == 3 && std::string(argv[1]) == "--child")
            return child(argc, argv, argv[2]);
        if (argc > 2) {
            std::fprintf(stderr, "usage: kalmira_startup_bench [PROGRAM]\n");
            return 2;
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        const fs::path self = fs::canonical("/proc/self/exe");
        const fs::path program = argc == 2 ? fs::path(argv[1]) : fs::path(KALMIRA_BUILD_DIR) / "kalmira";
        if (!fs::exists(program)) {
            std::fprintf(stderr, "kalmira_startup_bench: no program %s\n", program.c_str());
            return 2;
        }
        return parent(self.string(), fs::absolute(program));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kalmira_startup_bench: %s\n", e.what());
        return 1;
    }
}
