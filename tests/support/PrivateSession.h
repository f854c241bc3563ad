#pragma once

#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// A desktop session of a test's own for the program it starts: a scratch
// home and XDG folders, and a D-Bus session bus that only the test's
// programs use. The program asks the session bus whether a screen reader
// runs, and would otherwise ask the developer's own desktop, where one may.
namespace kalmira::test {

class PrivateSession {
public:
    // Makes the folders under `folder` and starts the bus; error() says why
    // when there is no bus.
    explicit PrivateSession(const std::string& folder)
    {
        namespace fs = std::filesystem;
        const fs::path root = fs::path(folder) / "session";
        for (const char* name : {"home", "config", "data", "cache", "runtime"})
            fs::create_directories(root / name);
        // The base directory rules want the runtime folder the user's alone.
        ::chmod((root / "runtime").c_str(), 0700);
        env_ = {"HOME=" + (root / "home").string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
                "XDG_DATA_HOME=" + (root / "data").string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
                "XDG_RUNTIME_DIR=" + (root / "runtime").string()};

        const char* daemon = "/usr/bin/dbus-daemon";
        if (::access(daemon, X_OK) != 0) {
            error_ = "dbus-daemon is not installed (Debian package dbus-daemon)";
            return;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            error_ = "no pipe for the bus address";
            return;
        }
        ChildOptions options;
        options.env = env_;
        options.keepFd = fds[1];
        options.endSignal = SIGTERM;
        bus_ = spawnChild(
            {daemon, "--session", "--nofork", "--nopidfile", "--print-address=" + std::to_string(fds[1])},
            (root / "dbus.log").string(), options);
        ::close(fds[1]);
        std::string address;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd waiting{fds[0], POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0)
                continue;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            address += c;
        }
        ::close(fds[0]);
        if (address.empty()) {
            error_ = "dbus-daemon gave no address";
            return;
        }
        env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
    }

    ~PrivateSession()
    {
        if (bus_ > 0) {
            ::kill(bus_, SIGTERM);
            ::waitpid(bus_, nullptr, 0);
        }
    }

    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;

    const std::string& error() const { return error_; }
    // NAME=value for the program's environment.
    const std::vector<std::string>& env() const { return env_; }

private:
    std::vector<std::string> env_;
    std::string error_;
    pid_t bus_ = -1;
};

} // namespace kalmira::test
