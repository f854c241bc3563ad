// kalmira_close_bench [PROGRAM...]: how long a program that prints in a loop
// takes to end when its window is closed, and how fast it prints meanwhile.
//
// The program itself (default: the one built beside this benchmark; more
// than one are measured side by side, runs alternating) runs under a private
// X server (Xvfb), as a user runs it, in a folder of its own with the data
// files and the voice off. For each loop it is started with the loop as its
// program, Start is typed (Ctrl+S, through xdotool), and after a second of
// printing the window gets the window manager's close (WM_DELETE_WINDOW,
// sent over xcb, as a window manager sends it): from that moment to the end
// of the process, polled every 0.2 ms. A program that has not ended after
// 5 s is killed and counted as such.
//
// Prints per second: the counting loop pokes the number of its hundreds of
// prints into memory, which the close saves in ram.dat; read back, over the
// time from Ctrl+S to the close. A window that answers no close cannot save
// it: for such a program, the finite loop of 200000 prints tells instead, by
// the time from Ctrl+S to the end of the process (the close, sent after a
// second, is answered once the run is over; waited for up to a minute).
//
// Needs Xvfb and xdotool (Debian packages xvfb, xdotool). Not a test: it
// prints figures and fails only when it cannot measure.

#include "BenchSupport.h"

#include "support/ChildProcess.h"

#include <xcb/xcb.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef KALMIRA_BUILD_DIR
#define KALMIRA_BUILD_DIR "."
#endif

namespace {

namespace fs = std::filesystem;
using kalmira::bench::Clock;
using kalmira::bench::msBetween;

constexpr int kRuns = 7;
constexpr auto kPrinting = std::chrono::seconds(1);
constexpr auto kGiveUp = std::chrono::seconds(5);
constexpr auto kGiveUpFinite = std::chrono::seconds(60);

struct Loop {
    const char* name;
    const char* source;
    bool counts;         // pokes its count of hundreds of prints into memory
    bool finite = false; // ends by itself: Ctrl+S to the end of the process is the figure
};

const Loop kLoops[] = {
    {"10 PRINT \"HELLO\": GOTO 10", "10 PRINT \"HELLO\": GOTO 10\n", false},
    {"10 PRINT \"x\";: GOTO 10", "10 PRINT \"x\";: GOTO 10\n", false},
    {"10 CLS: PRINT: GOTO 10", "10 CLS: PRINT: GOTO 10\n", false},
    {"10 DELAY 300: GOTO 10", "10 DELAY 300: GOTO 10\n", false},
    {"counting: 100 PRINTs, then POKE the count",
     "10 FOR I = 1 TO 100: PRINT \"HELLO\": NEXT\n"
     "20 N = N + 1: POKE 0, N - INT(N / 256) * 256: POKE 1, INT(N / 256) - INT(N / 65536) * 256\n"
     "30 POKE 2, INT(N / 65536): GOTO 10\n",
     true},
    {"200000 prints: FOR I = 1 TO 200000: PRINT \"HELLO\": NEXT",
     "10 FOR I = 1 TO 200000: PRINT \"HELLO\": NEXT\n", false, true},
};

std::string findProgram(const char* name)
{
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const fs::path path = fs::path(folder) / name;
        if (fs::exists(path))
            return path.string();
    }
    return {};
}

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The window manager's close of one window.
class Closer {
public:
    explicit Closer(const std::string& display)
    {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_))
            throw std::runtime_error("cannot connect to the X server " + display);
        protocols_ = atom("WM_PROTOCOLS");
        deleteWindow_ = atom("WM_DELETE_WINDOW");
    }
    ~Closer() { xcb_disconnect(connection_); }
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;

    void close(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols_;
        event.data.data32[0] = deleteWindow_;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        if (reply == nullptr)
            throw std::runtime_error(std::string("no atom ") + name);
        const xcb_atom_t value = reply->atom;
        std::free(reply);
        return value;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t protocols_ = 0;
    xcb_atom_t deleteWindow_ = 0;
};

struct Sample {
    std::optional<double> closeMs; // nothing: killed after kGiveUp
    std::optional<double> startToEndMs;
    std::optional<double> printsPerSecond;
};

class Bench {
public:
    Bench()
    {
        xvfb_ = findProgram("Xvfb");
        xdotool_ = findProgram("xdotool");
        if (xvfb_.empty() || xdotool_.empty())
            throw std::runtime_error("Xvfb or xdotool is not installed (Debian packages xvfb, xdotool)");
        folder_ = fs::temp_directory_path() / ("kalmira-close-bench-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("no pipe");
        kalmira::test::ChildOptions options;
        options.keepFd = fds[1];
        xserver_ = kalmira::test::spawnChild(
            {xvfb_, "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
            (folder_ / "xvfb.log").string(), options);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
            throw std::runtime_error("Xvfb did not start");
        display_ = ":" + number;
        closer_.emplace(display_);
    }
    ~Bench()
    {
        closer_.reset();
        if (xserver_ > 0) {
            ::kill(xserver_, SIGTERM);
            ::waitpid(xserver_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    Sample measure(const std::string& program, const Loop& loop)
    {
        const fs::path work = folder_ / "work";
        fs::remove_all(work);
        fs::create_directories(work);
        for (const char* name : {"sounds.dat", "czech.kbt", "czech.kky", "english.kky", "slovak.kky"})
            fs::copy_file(fs::path(KALMIRA_BUILD_DIR) / name, work / name);
        fs::copy_file(program, work / "kalmira");
        writeFile(work / "kalmira.ini", "[environment]\r\nlanguage=2000\r\n[voice]\r\nvoiceallowed=0\r\n");
        writeFile(work / "loop.bas", loop.source);

        const pid_t pid = kalmira::test::spawnChild(
            {(work / "kalmira").string(), "loop.bas"}, (folder_ / "program.log").string(),
            {{"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy", "HOME=" + work.string(),
              "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"},
             work.string()});
        const std::string window = waitForWindow(pid);
        xdotool("windowfocus --sync " + window);
        xdotool("key --window " + window + " ctrl+s");
        const Clock::time_point started = Clock::now();
        std::this_thread::sleep_for(kPrinting);

        Sample sample;
        const Clock::time_point closed = Clock::now();
        closer_->close(static_cast<xcb_window_t>(std::stoul(window)));
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                const Clock::time_point end = Clock::now();
                sample.closeMs = msBetween(closed, end);
                sample.startToEndMs = msBetween(started, end);
                break;
            }
            if (Clock::now() - closed > (loop.finite ? kGiveUpFinite : kGiveUp)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (loop.counts && sample.closeMs) {
            std::ifstream ram(work / "ram.dat", std::ios::binary);
            unsigned char bytes[3] = {};
            if (ram.read(reinterpret_cast<char*>(bytes), 3)) {
                const double hundreds = bytes[0] + 256.0 * bytes[1] + 65536.0 * bytes[2];
                sample.printsPerSecond = hundreds * 100 / (msBetween(started, closed) / 1000);
            }
        }
        return sample;
    }

private:
    std::string xdotool(const std::string& args)
    {
        return run("DISPLAY=" + display_ + " " + xdotool_ + " " + args + " 2>/dev/null");
    }

    std::string waitForWindow(pid_t pid)
    {
        const Clock::time_point until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until) {
            std::istringstream found(xdotool("search --onlyvisible --pid " + std::to_string(pid) + " ."));
            std::string id;
            if (found >> id)
                return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        throw std::runtime_error("the program's window did not show");
    }

    std::string xvfb_, xdotool_, display_;
    fs::path folder_;
    pid_t xserver_ = -1;
    std::optional<Closer> closer_;
};

std::string figures(std::vector<double> values, int decimals)
{
    if (values.empty())
        return "-";
    return kalmira::bench::format(kalmira::bench::statsOf(std::move(values)), decimals);
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i)
        programs.push_back(fs::absolute(argv[i]).string());
    if (programs.empty())
        programs.push_back(KALMIRA_BUILD_DIR "/kalmira");
    try {
        Bench bench;
        std::printf("| program | loop | close to the end of the process, ms (min / median / max) | ended | "
                    "prints a second (min / median / max) |\n|---|---|---|---|---|\n");
        for (const Loop& loop : kLoops) {
            std::vector<std::vector<double>> closes(programs.size()), prints(programs.size());
            std::vector<std::vector<double>> runs(programs.size());
            std::vector<int> ended(programs.size(), 0);
            for (int r = 0; r < kRuns; ++r) {
                for (std::size_t p = 0; p < programs.size(); ++p) {
                    const Sample s = bench.measure(programs[p], loop);
                    if (s.closeMs) {
                        closes[p].push_back(*s.closeMs);
                        ++ended[p];
                    }
                    if (s.printsPerSecond)
                        prints[p].push_back(*s.printsPerSecond);
                    if (loop.finite && s.startToEndMs)
                        runs[p].push_back(*s.startToEndMs);
                }
            }
            for (std::size_t p = 0; p < programs.size(); ++p) {
                if (loop.finite) {
                    std::printf(
                        "| %s | `%s` | Ctrl+S to the end of the process (close sent after %lld ms): %s "
                        "| %d of %d | |\n",
                        programs[p].c_str(), loop.name,
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(kPrinting).count()),
                        figures(runs[p], 0).c_str(), ended[p], kRuns);
                    continue;
                }
                std::printf("| %s | `%s` | %s | %d of %d |%s|\n", programs[p].c_str(), loop.name,
                            figures(closes[p], 1).c_str(), ended[p], kRuns,
                            loop.counts ? (" " + figures(prints[p], 0) + " ").c_str() : " ");
            }
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kalmira_close_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
