#include "support/VirtualBrailleDisplay.h"

#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace kalmira::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Where BRLTTY serves BrlAPI's local sockets, one per server number; the
// number is the only part of the path a server can choose.
constexpr const char* kApiSocketFolder = "/var/lib/BrlAPI";

// Longer than the interval at which BRLTTY looks at its braille driver.
constexpr std::chrono::milliseconds kPressSpacing(60);

// The cursor as BRLTTY draws it by default: dots 7 and 8 under the cell.
constexpr std::uint8_t kCursorDots = 0xC0;

bool executable(const std::string& path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

// The characters of one quoted word of the driver's lines, without its
// quotes and escapes: `Visual "a \"b\" c"` gives `a "b" c`.
std::string unquote(const std::string& line, std::size_t from)
{
    std::string out;
    const std::size_t open = line.find('"', from);
    if (open == std::string::npos)
        return out;
    for (std::size_t i = open + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"')
            break;
        if (c == '\\' && i + 1 < line.size())
            out += line[++i];
        else
            out += c;
    }
    return out;
}

// "1|12| |78" as the driver writes cells: dots by number, cells by bars, a
// blank for a cell without dots.
std::vector<std::uint8_t> parseDots(const std::string& cells)
{
    std::vector<std::uint8_t> out(1, 0);
    for (const char c : cells) {
        if (c == '|')
            out.push_back(0);
        else if (c >= '1' && c <= '8')
            out.back() |= static_cast<std::uint8_t>(1u << (c - '1'));
    }
    return out;
}

bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string VirtualBrailleDisplay::brlttyPath()
{
    if (const char* path = std::getenv("PATH")) {
        std::stringstream folders(path);
        std::string folder;
        while (std::getline(folders, folder, ':'))
            if (!folder.empty() && executable(folder + "/brltty"))
                return folder + "/brltty";
    }
    // Debian installs it for the system, outside a user's PATH.
    for (const char* path : {"/usr/sbin/brltty", "/sbin/brltty", "/usr/bin/brltty"})
        if (executable(path))
            return path;
    return {};
}

VirtualBrailleDisplay::VirtualBrailleDisplay(int cells) : cells_(cells)
{
    std::string pattern = (fs::temp_directory_path() / "kalmira-vr-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr)
        folder_ = pattern;
    socketPath_ = folder_ + "/display";

    // A server number no other BRLTTY uses: its socket is not there. Tests
    // run side by side, so the number is drawn, not counted.
    std::mt19937 random(static_cast<unsigned>(::getpid()) ^
                        static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> numbers(100, 29999);
    do
        apiNumber_ = numbers(random);
    while (fs::exists(std::string(kApiSocketFolder) + "/" + std::to_string(apiNumber_)));

    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener_ >= 0 && !folder_.empty() && socketPath_.size() < sizeof address.sun_path) {
        std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0) {
            ::close(listener_);
            listener_ = -1;
        }
    }
}

VirtualBrailleDisplay::~VirtualBrailleDisplay()
{
    endBrltty();
    if (listener_ >= 0)
        ::close(listener_);
    // A BRLTTY that had to be killed leaves its BrlAPI socket behind.
    std::error_code ignored;
    fs::remove(std::string(kApiSocketFolder) + "/" + std::to_string(apiNumber_), ignored);
    if (!folder_.empty())
        fs::remove_all(folder_, ignored);
}

std::string VirtualBrailleDisplay::start(Ms timeout)
{
    if (running())
        return "BRLTTY runs already";
    if (listener_ < 0)
        return "cannot listen on a socket in " + fs::temp_directory_path().string();
    const std::string program = brlttyPath();
    if (program.empty())
        return "brltty is not installed";
    if (::access(kApiSocketFolder, W_OK) != 0)
        return std::string("BrlAPI's socket folder ") + kApiSocketFolder + " is missing or not writable";

    const std::string logFile = folder_ + "/brltty.log";
    // Everything BRLTTY would write or read of the machine's is redirected
    // into the folder: no settings of the user's, no system service touched.
    // The text table is fixed so that what a test types and reads does not
    // depend on the machine's language.
    std::vector<std::string> args = {program,
                                     "--no-daemon",
                                     "--standard-error",
                                     "--quiet",
                                     "--log-level=info",
                                     "--braille-driver=vr",
                                     "--braille-device=client:" + socketPath_,
                                     "--screen-driver=no",
                                     "--speech-driver=no",
                                     "--api-parameters=auth=none,host=:" + std::to_string(apiNumber_),
                                     "--pid-file=" + folder_ + "/brltty.pid",
                                     "--writable-directory=" + folder_,
                                     "--updatable-directory=" + folder_,
                                     "--configuration-file=/dev/null",
                                     "--preferences-file=" + folder_ + "/brltty.prefs",
                                     "--text-table=en-nabcc"};
    // A test that crashes takes its BRLTTY with it; SIGTERM lets it remove
    // its socket.
    ChildOptions options;
    options.endSignal = SIGTERM;
    const pid_t pid = spawnChild(args, logFile, options);
    if (pid < 0)
        return std::string("cannot start brltty: ") + std::strerror(errno);
    pid_ = pid;

    const auto deadline = Clock::now() + timeout;
    auto remainingMs = [&] {
        return static_cast<int>(
            std::max<long long>(0, std::chrono::duration_cast<Ms>(deadline - Clock::now()).count()));
    };
    pollfd waiting{listener_, POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&waiting, 1, std::min(remainingMs(), 100));
    while (ready == 0 && remainingMs() > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0);
    if (ready <= 0) {
        endBrltty();
        return "BRLTTY's driver did not connect\n" + log();
    }
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection_ < 0 || !writeAll(connection_, "cells " + std::to_string(cells_) + "\n")) {
        endBrltty();
        return "the driver's connection failed\n" + log();
    }
    {
        std::lock_guard lock(mutex_);
        text_.clear();
        dots_.clear();
    }
    reader_ = std::thread([this, fd = connection_] { readLines(fd); });

    // BrlAPI is served once its socket is there; a client that came earlier
    // would find no server and wait for its next try.
    const std::string apiSocket = std::string(kApiSocketFolder) + "/" + std::to_string(apiNumber_);
    while (!fs::exists(apiSocket)) {
        if (remainingMs() == 0 || ::waitpid(pid_, nullptr, WNOHANG) != 0) {
            endBrltty();
            return "BRLTTY serves no BrlAPI at " + apiSocket + "\n" + log();
        }
        std::this_thread::sleep_for(Ms(10));
    }
    // Its first write to the display tells that the core runs and reads the
    // display's keys; a key pressed before that waits in the socket.
    if (!waitFor([this] { return !text().empty(); }, Ms(remainingMs()))) {
        endBrltty();
        return "BRLTTY wrote nothing to the display\n" + log();
    }
    return {};
}

void VirtualBrailleDisplay::stop()
{
    endBrltty();
}

void VirtualBrailleDisplay::endBrltty()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + Ms(3000);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(Ms(10));
        }
        pid_ = -1;
    }
    if (connection_ >= 0)
        ::shutdown(connection_, SHUT_RDWR);
    if (reader_.joinable())
        reader_.join();
    if (connection_ >= 0) {
        ::close(connection_);
        connection_ = -1;
    }
}

void VirtualBrailleDisplay::readLines(int fd)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        // endBrltty() shuts the socket down, which ends this read.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            handleLine(line);
        }
    }
}

void VirtualBrailleDisplay::handleLine(const std::string& line)
{
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex_);
    if (line.rfind("Visual ", 0) == 0) {
        text_ = unquote(line, 7);
        texts_.push_back(text_);
        textTimes_.push_back(now);
    } else if (line.rfind("Braille ", 0) == 0) {
        dots_ = parseDots(unquote(line, 8));
    } else {
        return;
    }
    changed_.notify_all();
}

std::string VirtualBrailleDisplay::text() const
{
    std::lock_guard lock(mutex_);
    return text_;
}

std::vector<std::uint8_t> VirtualBrailleDisplay::dots() const
{
    std::lock_guard lock(mutex_);
    return dots_;
}

std::vector<std::string> VirtualBrailleDisplay::texts() const
{
    std::lock_guard lock(mutex_);
    return texts_;
}

std::chrono::steady_clock::time_point VirtualBrailleDisplay::firstShownAt(const std::string& part) const
{
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < texts_.size(); ++i)
        if (texts_[i].find(part) != std::string::npos)
            return textTimes_[i];
    return {};
}

int VirtualBrailleDisplay::cursorCell() const
{
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < dots_.size(); ++i)
        if ((dots_[i] & kCursorDots) == kCursorDots)
            return static_cast<int>(i);
    return -1;
}

void VirtualBrailleDisplay::press(const std::string& command)
{
    if (connection_ < 0)
        return;
    // BRLTTY's driver takes one line each time its socket turns readable; a
    // second line that arrived with the first would wait for the next key.
    // Apart by more than BRLTTY's reading interval, each line is read alone.
    const auto due = lastPress_ + kPressSpacing;
    if (Clock::now() < due)
        std::this_thread::sleep_until(due);
    writeAll(connection_, command + "\n");
    lastPress_ = Clock::now();
}

void VirtualBrailleDisplay::resize(int cells)
{
    cells_ = cells;
    press("cells " + std::to_string(cells));
}

bool VirtualBrailleDisplay::waitFor(const std::function<bool()>& shown, Ms timeout,
                                    const std::function<void()>& pump)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (shown())
            return true;
        if (Clock::now() >= deadline)
            return false;
        if (pump) {
            pump();
        } else {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, Ms(20));
        }
    }
}

bool VirtualBrailleDisplay::waitForText(const std::string& part, Ms timeout,
                                        const std::function<void()>& pump)
{
    return waitFor([&] { return text().find(part) != std::string::npos; }, timeout, pump);
}

std::string VirtualBrailleDisplay::log() const
{
    std::ifstream file(folder_ + "/brltty.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace kalmira::test
