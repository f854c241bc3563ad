// The program itself with a braille display: the built program runs in a
// folder of its own under a private X server, with BrlAPI pointed at a
// virtual display of BRLTTY's (support/VirtualBrailleDisplay.h). The test
// reads the display as a braille user would, types on its keys, and gives
// the window only the keys that have no place on a display (Start, F2),
// through xdotool. Each case skips, with the reason, where BRLTTY, Xvfb or
// xdotool is missing.

#include "support/ChildProcess.h"
#include "support/VirtualBrailleDisplay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef KALMIRA_BUILD_DIR
#define KALMIRA_BUILD_DIR "."
#endif

namespace {

namespace fs = std::filesystem;
using kalmira::test::VirtualBrailleDisplay;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Bounds, not timings: a passing case goes on as soon as what it waits for
// is there. Long enough for a loaded machine and for the program built with
// the address sanitizer, which takes several times as long to open its
// window; the client's retry after a lost connection is a few seconds.
constexpr Ms kShow(20000);
constexpr Ms kRetake(20000);
constexpr int kCells = 40;

std::string findProgram(const char* name)
{
    for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// A child process with the given environment added to the test's, in the
// given folder, its output in a file; a test that crashes takes it along.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& cwd,
            const std::string& logFile, int keepFd = -1)
{
    kalmira::test::ChildOptions options;
    options.env = env;
    options.cwd = cwd;
    options.keepFd = keepFd;
    return kalmira::test::spawnChild(args, logFile, options);
}

// Waits for a child at most `timeout`, then kills it. Its exit status, or
// -1 when it had to be killed.
int waitBounded(pid_t pid, Ms timeout)
{
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(Ms(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void endChild(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class BrailleSessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (VirtualBrailleDisplay::brlttyPath().empty())
            GTEST_SKIP() << "brltty is not installed (Debian package brltty)";
        xvfb_ = findProgram("Xvfb");
        xdotool_ = findProgram("xdotool");
        if (xvfb_.empty() || xdotool_.empty())
            GTEST_SKIP() << "Xvfb or xdotool is not installed (Debian packages xvfb, xdotool)";

        std::string pattern = (fs::temp_directory_path() / "kalmira-braille-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        for (const char* name :
             {"kalmira", "sounds.dat", "czech.kbt", "czech.kky", "english.kky", "slovak.kky"})
            fs::copy_file(fs::path(KALMIRA_BUILD_DIR) / name, fs::path(folder_) / name);
        // English, and the system voice off: the program speaks with its
        // own engine into SDL's dummy device.
        std::ofstream(folder_ + "/kalmira.ini")
            << "[environment]\r\nlanguage=2000\r\n[voice]\r\nvoiceallowed=0\r\n";
        startX();
        display = std::make_unique<VirtualBrailleDisplay>(kCells);
    }

    void TearDown() override
    {
        endChild(program_);
        display.reset();
        endChild(xserver_);
        endBus();
        if (!folder_.empty()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }

    // The first line a child writes to the pipe (its display number, its
    // bus address), within kShow; the pipe is closed after. Empty when none
    // came.
    static std::string readLineAndClose(int fd)
    {
        std::string line;
        const auto deadline = Clock::now() + kShow;
        char c = 0;
        while (Clock::now() < deadline) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0)
                continue;
            if (::read(fd, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        ::close(fd);
        return line;
    }

    // A display number of its own from the server itself, so that tests
    // running side by side never meet.
    void startX()
    {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        xserver_ = spawn(
            {xvfb_, "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
            {}, folder_, folder_ + "/xvfb.log", fds[1]);
        ::close(fds[1]);
        const std::string number = readLineAndClose(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start: " << readFile(folder_ + "/xvfb.log");
        xDisplay_ = ":" + number;
    }

    void writeProgram(const std::string& text) { std::ofstream(folder_ + "/test.bas") << text; }

    // A session bus of the test's own, for the program alone: the desktop's
    // accessibility status is served on it by the real service, started on
    // demand as on a desktop, with its files in the test's folder. Empty when
    // it runs, else why not.
    std::string startSessionBus()
    {
        const std::string daemon = findProgram("dbus-daemon");
        dbusSend_ = findProgram("dbus-send");
        if (daemon.empty() || dbusSend_.empty())
            return "dbus-daemon or dbus-send is not installed (Debian packages dbus-daemon, dbus-bin)";
        const std::string runtime = folder_ + "/run";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return "no pipe";
        kalmira::test::ChildOptions options;
        options.env = {"HOME=" + folder_, "XDG_RUNTIME_DIR=" + runtime, "GSETTINGS_BACKEND=memory"};
        options.cwd = folder_;
        options.keepFd = fds[1];
        options.endSignal = SIGTERM;
        bus_ = kalmira::test::spawnChild(
            {daemon, "--session", "--nofork", "--nopidfile", "--print-address=" + std::to_string(fds[1])},
            folder_ + "/dbus.log", options);
        ::close(fds[1]);
        const std::string address = readLineAndClose(fds[0]);
        if (address.empty())
            return "dbus-daemon did not start: " + readFile(folder_ + "/dbus.log");
        busAddress_ = address;
        extraEnv_.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
        return {};
    }

    // dbus-send on the test's bus; its output.
    std::string dbusSend(const std::vector<std::string>& args)
    {
        std::vector<std::string> command{dbusSend_, "--session", "--print-reply"};
        command.insert(command.end(), args.begin(), args.end());
        const std::string out = folder_ + "/dbus-send.out";
        fs::remove(out);
        waitBounded(spawn(command, {"DBUS_SESSION_BUS_ADDRESS=" + busAddress_}, folder_, out), kShow);
        return readFile(out);
    }

    // The service that ran with it goes when the bus does.
    void endBus()
    {
        if (bus_ <= 0)
            return;
        ::kill(bus_, SIGTERM);
        waitBounded(bus_, Ms(3000));
        bus_ = -1;
    }

    // Starts the program with test.bas opened and waits for its window.
    void launch()
    {
        std::vector<std::string> env{"DISPLAY=" + xDisplay_,
                                     "QT_QPA_PLATFORM=xcb",
                                     "SDL_AUDIODRIVER=dummy",
                                     "LC_ALL=C.UTF-8",
                                     "BRLAPI_HOST=" + display->brlapiHost(),
                                     "BRLAPI_AUTH=" + display->brlapiAuth(),
                                     "QT_ACCESSIBILITY=0"};
        // A home and XDG folders of its own, and without a bus of the
        // test's own none: the desktop's bus (or one the bus library would
        // start for the X display and leave running) is no part of the test.
        for (const char* name : {"home", "run"})
            fs::create_directories(folder_ + "/" + name);
        fs::permissions(folder_ + "/run", fs::perms::owner_all);
        env.insert(env.end(),
                   {"HOME=" + folder_ + "/home", "XDG_CONFIG_HOME=" + folder_ + "/home/.config",
                    "XDG_DATA_HOME=" + folder_ + "/home/.local/share",
                    "XDG_CACHE_HOME=" + folder_ + "/home/.cache", "XDG_RUNTIME_DIR=" + folder_ + "/run"});
        if (busAddress_.empty())
            env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder_ + "/no-session-bus");
        env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
        // In the sanitizer build: X11's keyboard library copies the server's
        // names with strndup and an exact length, names that end with no
        // zero; the strict string checks take that for a read past the end.
        // The program's own strings stay checked in every other test.
        if (const char* asan = std::getenv("ASAN_OPTIONS"); asan != nullptr && *asan != '\0')
            env.push_back(std::string("ASAN_OPTIONS=") + asan + ":strict_string_checks=0");
        program_ = spawn({folder_ + "/kalmira", "test.bas"}, env, folder_, folder_ + "/program.log");
        const std::vector<std::string> windows = waitForWindows(1);
        ASSERT_FALSE(windows.empty()) << "no window: " << readFile(folder_ + "/program.log");
        window_ = windows.front();
        xdotool({"windowfocus", "--sync", window_});
    }

    // The program's visible windows, once there are at least `count`.
    std::vector<std::string> waitForWindows(std::size_t count)
    {
        std::vector<std::string> windows;
        const auto deadline = Clock::now() + kShow;
        for (;;) {
            std::istringstream lines(
                xdotool({"search", "--onlyvisible", "--pid", std::to_string(program_), "."}));
            windows.clear();
            // Its warnings share the output: only the lines of digits are ids.
            for (std::string line; std::getline(lines, line);)
                if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                    windows.push_back(line);
            if (windows.size() >= count || Clock::now() > deadline)
                return windows;
            std::this_thread::sleep_for(Ms(50));
        }
    }

    std::string xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> command{xdotool_};
        command.insert(command.end(), args.begin(), args.end());
        const std::string out = folder_ + "/xdotool.out";
        fs::remove(out);
        waitBounded(spawn(command, {"DISPLAY=" + xDisplay_}, folder_, out), kShow);
        return readFile(out);
    }

    // A key on the window, as the user types it on the computer's keyboard.
    void typeOnWindow(const std::string& key) { xdotool({"key", "--delay", "40", key}); }

    bool shows(const std::string& part, Ms timeout = kShow) { return display->waitForText(part, timeout); }

    // Keys of the display at a person's pace: each once the one before has
    // shown its effect.
    void type(const std::vector<std::pair<const char*, const char*>>& keys)
    {
        for (const auto& [press, effect] : keys) {
            display->press(press);
            EXPECT_TRUE(shows(effect)) << press << ": " << state();
        }
    }

    // What a failing case tells: the display, the program's windows, its log.
    std::string state()
    {
        std::string windows;
        if (programRuns())
            for (const std::string& id : waitForWindows(0))
                windows += "[" + xdotool({"getwindowname", id}) + "] ";
        else
            windows = "none, the program ended with status " + std::to_string(programStatus_);
        return "display: [" + display->text() + "] cursor " + std::to_string(display->cursorCell()) +
               "\nwindows: " + windows + "\nprogram log:\n" + readFile(folder_ + "/program.log");
    }

    bool programRuns()
    {
        if (program_ > 0 && ::waitpid(program_, &programStatus_, WNOHANG) == program_)
            program_ = -1;
        return program_ > 0;
    }

    // Sends the signal to the program and waits for its end: its wait status.
    int signalProgram(int signalNumber)
    {
        ::kill(program_, signalNumber);
        int status = 0;
        ::waitpid(program_, &status, 0);
        program_ = -1;
        return status;
    }

    std::string fileOfTheRun(const std::string& name) const { return folder_ + "/" + name; }

    std::unique_ptr<VirtualBrailleDisplay> display;

private:
    std::string folder_;
    std::string xvfb_, xdotool_, xDisplay_, window_;
    std::string dbusSend_, busAddress_;
    std::vector<std::string> extraEnv_;
    pid_t xserver_ = -1;
    pid_t bus_ = -1;
    pid_t program_ = -1;
    int programStatus_ = 0;
};

// A run that prints and then waits for a key, so that the display stays on
// the run's row while the test reads it.
constexpr const char* kWaitForKey = "90 A$ = INKEY$: IF A$ = \"\" THEN 90\n";

TEST_F(BrailleSessionTest, APrintShowsWithTheCursorAtThePrintPosition)
{
    writeProgram(std::string("10 PRINT \"hello\";\n") + kWaitForKey);
    ASSERT_EQ(display->start(), "");
    launch();
    typeOnWindow("ctrl+s");
    ASSERT_TRUE(shows("hello")) << state();
    EXPECT_EQ(display->text().rfind("hello", 0), 0u) << state();
    EXPECT_TRUE(display->waitFor([&] { return display->cursorCell() == 5; }, kShow)) << state();
}

TEST_F(BrailleSessionTest, ALongRowPansToThePrintPosition)
{
    // The print position ends up beyond the display's width.
    writeProgram("10 PRINT \"" + std::string(50, 'x') + "tail\";\n" + kWaitForKey);
    ASSERT_EQ(display->start(), "");
    launch();
    typeOnWindow("ctrl+s");
    ASSERT_TRUE(shows("tail")) << state();
    const int tailEnd = static_cast<int>(display->text().find("tail")) + 4;
    EXPECT_TRUE(display->waitFor([&] { return display->cursorCell() == tailEnd; }, kShow)) << state();
}

TEST_F(BrailleSessionTest, ReviewKeysWalkTheRowsAfterARun)
{
    writeProgram("10 PRINT \"first row\"\n20 PRINT \"second " + std::string(40, '-') +
                 "end\"\n30 PRINT \"third row\"\n");
    ASSERT_EQ(display->start(), "");
    launch();
    typeOnWindow("ctrl+s");
    // With the voice off the run is over at once; the review takes over on
    // the empty row below its last print.
    std::this_thread::sleep_for(Ms(1000));

    const struct {
        const char* press;
        const char* shown;
    } steps[] = {
        {"TOP", "first row"},  {"LNDN", "second"}, {"FWINRT", "end"},     {"FWINLT", "second"},
        {"LNDN", "third row"}, {"LNUP", "second"}, {"LNUP", "first row"},
    };
    std::this_thread::sleep_for(Ms(500));
    for (const auto& step : steps) {
        SCOPED_TRACE(step.press);
        display->press(step.press);
        EXPECT_TRUE(shows(step.shown)) << state();
    }
    display->press("BOT");
    EXPECT_TRUE(display->waitFor(
        [&] {
            const std::string t = display->text();
            return t.find("row") == std::string::npos && t.find("second") == std::string::npos;
        },
        kShow))
        << "the last row is empty: " << state();
}

TEST_F(BrailleSessionTest, DotsAndEnterOfTheDisplayAnswerInput)
{
    writeProgram(std::string("10 INPUT \"name\"; N$\n20 PRINT \"got \"; N$; \".\";\n") + kWaitForKey);
    ASSERT_EQ(display->start(), "");
    launch();
    typeOnWindow("ctrl+s");
    ASSERT_TRUE(shows("name")) << state();
    // a, x (dots 1346), Backspace, b (dots 12), Enter.
    type({{"PASSDOTS 1", "name? a"},
          {"PASSDOTS 45", "name? ax"},
          {"KEY_BACKSPACE", "name? a "},
          {"PASSDOTS 3", "name? ab"},
          {"KEY_ENTER", "got ab."}});
}

TEST_F(BrailleSessionTest, TheAnswerOfF2IsAMessageOnTheDisplay)
{
    writeProgram("10 PRINT \"hello\"\n");
    ASSERT_EQ(display->start(), "");
    launch();
    // Once the program holds the display, BRLTTY's own text is gone.
    ASSERT_TRUE(
        display->waitFor([&] { return display->text().find("no screen") == std::string::npos; }, kShow))
        << state();
    typeOnWindow("F2");
    ASSERT_TRUE(shows(" - Classic")) << state();
    // A key of the display puts the message away.
    display->press("LNDN");
    EXPECT_TRUE(
        display->waitFor([&] { return display->text().find(" - Classic") == std::string::npos; }, kShow))
        << state();
}

TEST_F(BrailleSessionTest, BrlttyStoppedAndStartedAgainDuringARunIsTakenUpAgain)
{
    writeProgram(std::string("10 INPUT \"name\"; N$\n20 PRINT \"got \"; N$; \".\";\n") + kWaitForKey);
    ASSERT_EQ(display->start(), "");
    launch();
    typeOnWindow("ctrl+s");
    ASSERT_TRUE(shows("name")) << state();

    display->stop();
    ASSERT_EQ(display->start(), "");
    EXPECT_TRUE(shows("name", kRetake)) << "the run's row is back: " << state();
    type({{"PASSDOTS 1", "name? a"}, {"KEY_ENTER", "got a."}});
    EXPECT_TRUE(programRuns());
}

TEST_F(BrailleSessionTest, WithoutBrlttyTheProgramStartsAsBeforeAndTakesItLater)
{
    writeProgram(std::string("10 PRINT \"hello\";\n") + kWaitForKey);
    launch();
    typeOnWindow("ctrl+s");
    // Nothing to tell the user: no message box beside the main window.
    std::this_thread::sleep_for(Ms(1000));
    EXPECT_EQ(waitForWindows(1).size(), 1u) << state();
    EXPECT_TRUE(programRuns()) << state();

    ASSERT_EQ(display->start(), "");
    EXPECT_TRUE(shows("hello", kRetake)) << state();
}

// Logout and shutdown send SIGTERM, a closed terminal SIGHUP, Ctrl+C
// SIGINT: during a run each does what Exit does, the memory image saved.
TEST_F(BrailleSessionTest, ASignalToEndDuringARunSavesTheMemoryAsExitDoes)
{
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        std::filesystem::remove(fileOfTheRun("ram.dat"));
        writeProgram(std::string("10 POKE 5, 77\n20 PRINT \"running\";\n") + kWaitForKey);
        ASSERT_EQ(display->start(), "");
        launch();
        typeOnWindow("ctrl+s");
        ASSERT_TRUE(shows("running")) << state();
        const int status = signalProgram(signalNumber);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "wait status " << status;
        const std::string memory = readFile(fileOfTheRun("ram.dat"));
        ASSERT_EQ(memory.size(), 65536u);
        EXPECT_EQ(memory[5], char(77));
        display->stop();
    }
}

TEST_F(BrailleSessionTest, APanDuringARunOnlyLooksAndTheNextQuestionShows)
{
    writeProgram("10 PRINT \"first row\"\n20 A$ = INKEY$: IF A$ = \"\" THEN 20\n"
                 "30 INPUT \"name\"; N$\n40 PRINT \"got \"; N$; \".\";\n" +
                 std::string(kWaitForKey));
    ASSERT_EQ(display->start(), "");
    launch();
    typeOnWindow("ctrl+s");
    ASSERT_TRUE(shows("first row")) << state();
    // Looking right along the row: its empty end.
    display->press("FWINRT");
    ASSERT_TRUE(
        display->waitFor([&] { return display->text().find("first row") == std::string::npos; }, kShow))
        << state();
    // A key goes on to INPUT on a new row: its question is under the reader's
    // fingers, the cursor where the answer goes, and so is the answer.
    display->press("PASSDOTS 1");
    ASSERT_TRUE(shows("name? ")) << state();
    EXPECT_EQ(display->text().rfind("name? ", 0), 0u) << state();
    EXPECT_TRUE(display->waitFor([&] { return display->cursorCell() == 6; }, kShow)) << state();
    display->press("FWINRT");
    ASSERT_TRUE(display->waitFor([&] { return display->text().find("name?") == std::string::npos; }, kShow))
        << state();
    type({{"PASSDOTS 3", "name? b"}, {"KEY_ENTER", "got b."}});
}

TEST_F(BrailleSessionTest, ALongQuestionEndingPastTheDisplaysWidthShowsWhereItEnds)
{
    writeProgram("10 PRINT \"Welcome\"; TAB(41); \"Do you want instructions? Yes or no?\"\n" +
                 std::string(kWaitForKey));
    ASSERT_EQ(display->start(), "");
    launch();
    typeOnWindow("ctrl+s");
    ASSERT_TRUE(shows("Yes or no?")) << state();
    EXPECT_EQ(display->text().rfind("Do you want", 0), 0u) << "cells 41 to 80 of the row: " << state();
    // The row's start is a pan left away.
    display->press("FWINLT");
    EXPECT_TRUE(shows("Welcome")) << state();
}

TEST_F(BrailleSessionTest, ADisplayThatChangesItsWidthDuringARunIsDrawnAtTheNewWidth)
{
    writeProgram("10 PRINT \"hello\";\n20 A$ = INKEY$: IF A$ = \"\" THEN 20\n30 PRINT \" got \"; A$;\n" +
                 std::string(kWaitForKey));
    ASSERT_EQ(display->start(), "");
    launch();
    typeOnWindow("ctrl+s");
    ASSERT_TRUE(shows("hello")) << state();
    ASSERT_EQ(display->text().size(), static_cast<std::size_t>(kCells));

    display->resize(20);
    EXPECT_TRUE(display->waitFor(
        [&] { return display->text().size() == 20u && display->text().rfind("hello", 0) == 0; }, kShow))
        << state();
    EXPECT_TRUE(display->waitFor([&] { return display->cursorCell() == 5; }, kShow)) << state();
    // The same connection goes on: BRLTTY still runs and a key comes through
    // at once, its answer drawn at 20 cells.
    EXPECT_EQ(::waitpid(display->pid(), nullptr, WNOHANG), 0) << "BRLTTY ended: " << display->log();
    display->press("PASSDOTS 1");
    EXPECT_TRUE(shows("hello got a", Ms(5000))) << state();
    EXPECT_EQ(display->text().size(), 20u) << state();
    EXPECT_TRUE(programRuns()) << state();
}

TEST_F(BrailleSessionTest, AKeyPressedWhileTheReviewSaysLine1DoesItsOwnActionToo)
{
    writeProgram("10 FOR I = 1 TO 30: PRINT \"row\"; I: NEXT I\n");
    ASSERT_EQ(display->start(), "");
    launch();
    typeOnWindow("ctrl+s");
    // The run is over once "ready" shows below its last row.
    ASSERT_TRUE(shows("ready")) << state();
    std::this_thread::sleep_for(Ms(500));
    display->press("TOP");
    ASSERT_TRUE(shows("row 9 ")) << state();
    display->press("LNUP");
    ASSERT_TRUE(shows("line 1")) << state();
    // Bottom goes to the last row, empty below "ready", in one press.
    display->press("BOT");
    EXPECT_TRUE(
        display->waitFor([&] { return display->text().find_first_not_of(' ') == std::string::npos; }, kShow))
        << state();
    display->press("LNUP");
    EXPECT_TRUE(shows("ready")) << state();
    // "line 1" goes by itself, as every message does.
    display->press("TOP");
    ASSERT_TRUE(shows("row 9 ")) << state();
    display->press("LNUP");
    ASSERT_TRUE(shows("line 1")) << state();
    EXPECT_TRUE(shows("row 9 ", kShow)) << state();
}

TEST_F(BrailleSessionTest, TheDisplaysEscClearsTheLineOfInput)
{
    writeProgram(std::string("10 INPUT \"name\"; N$\n20 PRINT \"got \"; N$; \".\";\n") + kWaitForKey);
    ASSERT_EQ(display->start(), "");
    launch();
    typeOnWindow("ctrl+s");
    ASSERT_TRUE(shows("name")) << state();
    type({{"PASSDOTS 1", "name? a"}, {"PASSDOTS 3", "name? ab"}});
    display->press("KEY_ESCAPE");
    EXPECT_TRUE(
        display->waitFor([&] { return display->text().find("name? ab") == std::string::npos; }, kShow))
        << state();
    type({{"PASSDOTS 45", "name? x"}, {"KEY_ENTER", "got x."}});
}

TEST_F(BrailleSessionTest, ACommandTypedOnTheDisplayShowsWithItsCursorAndItsListingShows)
{
    // Outside a run: the program is in memory, and the display's keys type
    // the command line.
    writeProgram("10 PRINT \"first\"\n20 PRINT \"second\"\n");
    ASSERT_EQ(display->start(), "");
    launch();
    // Once the program holds the display, BRLTTY's own text is gone.
    ASSERT_TRUE(
        display->waitFor([&] { return display->text().find("no screen") == std::string::npos; }, kShow))
        << state();
    // l, i, s, t (dots 123, 24, 234, 2345).
    type({{"PASSDOTS 7", "l"}, {"PASSDOTS 10", "li"}, {"PASSDOTS 14", "lis"}, {"PASSDOTS 30", "list"}});
    const int start = static_cast<int>(display->text().find("list"));
    ASSERT_GE(start, 0) << state();
    EXPECT_TRUE(display->waitFor([&] { return display->cursorCell() == start + 4; }, kShow))
        << "the cursor after the line: " << state();
    // A routing key puts the line's cursor on the character under it.
    display->press("ROUTE " + std::to_string(start + 1));
    EXPECT_TRUE(display->waitFor([&] { return display->cursorCell() == start + 1; }, kShow)) << state();
    display->press("KEY_CURSOR_RIGHT");
    EXPECT_TRUE(display->waitFor([&] { return display->cursorCell() == start + 2; }, kShow))
        << "the arrows go on from the routed place: " << state();
    // Enter lists the program: its last line stays, the review goes on above.
    display->press("KEY_ENTER");
    EXPECT_TRUE(shows("20 PRINT \"second\"")) << state();
    display->press("LNUP");
    EXPECT_TRUE(shows("10 PRINT \"first\"")) << state();
}

TEST_F(BrailleSessionTest, AScreenReaderFlagLeftBehindDoesNotTakeTheDisplayAway)
{
    if (const std::string why = startSessionBus(); !why.empty())
        GTEST_SKIP() << why;
    // The desktop says a screen reader is on, as one that ended without
    // clearing it leaves it; none listens.
    dbusSend({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
              "string:org.a11y.Status", "string:ScreenReaderEnabled", "variant:boolean:true"});
    const std::string flag =
        dbusSend({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Get",
                  "string:org.a11y.Status", "string:ScreenReaderEnabled"});
    if (flag.find("boolean true") == std::string::npos)
        GTEST_SKIP() << "no accessibility status service on the bus (Debian package at-spi2-core): " << flag;

    writeProgram("10 PRINT \"hello\"\n");
    ASSERT_EQ(display->start(), "");
    launch();
    typeOnWindow("ctrl+s");
    ASSERT_TRUE(shows("ready")) << state();
    // The screen reader is looked at when the run ends and every two
    // seconds after: long enough for both.
    std::this_thread::sleep_for(Ms(5000));
    display->press("TOP");
    EXPECT_TRUE(shows("hello")) << "the review is the program's: " << state();
    const std::vector<std::string> texts = display->texts();
    const auto held = std::find_if(texts.begin(), texts.end(),
                                   [](const std::string& t) { return t.find("hello") != std::string::npos; });
    ASSERT_NE(held, texts.end());
    EXPECT_EQ(std::find_if(held, texts.end(),
                           [](const std::string& t) { return t.find("no screen") != std::string::npos; }),
              texts.end())
        << "BRLTTY had the display back: " << state();
}

} // namespace
