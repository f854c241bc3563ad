#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kalmira::test {

// A braille display for tests, made of BRLTTY itself: the test listens on a
// Unix socket, BRLTTY's Virtual driver (`vr`) connects to it as the display's
// driver, and whatever BRLTTY would show on a real display arrives here as
// lines of text. BRLTTY runs without a screen driver and without speech, and
// serves BrlAPI on a socket of its own with no authorization, so that a
// client pointed at brlapiHost() gets this display and no other.
//
// Every wait is bounded, and the destructor ends BRLTTY and removes what it
// created, so a failing test neither hangs nor leaves a server behind.
//
// Lines are read on a thread of the harness, so a test may wait here while
// the program under test runs in another process, or pump its own event
// loop through the wait's `pump` when the program runs in the test's thread.
class VirtualBrailleDisplay {
public:
    using Ms = std::chrono::milliseconds;

    // BRLTTY's program, or empty when it is not installed.
    static std::string brlttyPath();

    explicit VirtualBrailleDisplay(int cells = 40);
    ~VirtualBrailleDisplay();
    VirtualBrailleDisplay(const VirtualBrailleDisplay&) = delete;
    VirtualBrailleDisplay& operator=(const VirtualBrailleDisplay&) = delete;

    // Starts BRLTTY and waits until its driver has connected, taken the
    // display's size and BrlAPI's socket is there. Empty when it has, else
    // why not (with BRLTTY's log). May be called again after stop().
    std::string start(Ms timeout = Ms(8000));

    // Ends BRLTTY as a user stopping its service would (and kills it if it
    // does not end); the display keeps listening for the next start().
    void stop();

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // What a BrlAPI client reads from BRLAPI_HOST and BRLAPI_AUTH.
    std::string brlapiHost() const { return ":" + std::to_string(apiNumber_); }
    static std::string brlapiAuth() { return "none"; }

    // What the display shows: the characters BRLTTY sent for its cells
    // (UTF-8, one per cell, blanks kept) and the dots of each cell (bit 0 is
    // dot 1, ..., bit 7 dot 8).
    std::string text() const;
    std::vector<std::uint8_t> dots() const;
    // Every text shown since the start, oldest first, for what passed by.
    std::vector<std::string> texts() const;
    // When the first text containing `part` arrived here (on the steady
    // clock), for timing a write; the epoch when none has.
    std::chrono::steady_clock::time_point firstShownAt(const std::string& part) const;
    // The cell under which BRLTTY shows a cursor (dots 7 and 8), or -1.
    int cursorCell() const;
    int cells() const { return cells_; }

    // Presses a key of the display: a BRLTTY command as the `vr` driver
    // names it ("LNDN", "FWINRT", "ROUTE 3", "PASSDOTS 1", "KEY_ENTER").
    // Routing keys count as BRLTTY's command does, from 0, except that the
    // driver takes no "ROUTE 0": the leftmost cell cannot be routed to.
    // Typed dots are a mask, dot 1 = 1 up to dot 8 = 128; the space bar is
    // "PASSCHAR 32". Presses in a row are spaced so that BRLTTY reads each
    // on its own, as it would a person's.
    void press(const std::string& command);

    // The display changes its width while BRLTTY runs, as a display with a
    // split mode or another display plugged in does.
    void resize(int cells);

    // Waits until `shown` holds for the display's state, calling `pump`
    // (when given) between short sleeps. True when it held in time.
    bool waitFor(const std::function<bool()>& shown, Ms timeout, const std::function<void()>& pump = {});
    // Waits until the text shown contains `part`.
    bool waitForText(const std::string& part, Ms timeout, const std::function<void()>& pump = {});

    // BRLTTY's log so far, for the message of a failing test.
    std::string log() const;

private:
    void readLines(int fd);
    void handleLine(const std::string& line);
    void endBrltty();

    int cells_;
    std::string folder_;
    std::string socketPath_;
    int apiNumber_ = 0;
    int listener_ = -1;
    int connection_ = -1;
    pid_t pid_ = -1;
    std::thread reader_;
    std::chrono::steady_clock::time_point lastPress_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    std::vector<std::uint8_t> dots_;
    std::vector<std::string> texts_;
    std::vector<std::chrono::steady_clock::time_point> textTimes_;
};

} // namespace kalmira::test
