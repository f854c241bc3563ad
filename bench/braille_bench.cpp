// kalmira_braille_bench: the braille display's delays and what it costs the
// game, in the real main window with a virtual display of BRLTTY's
// (tests/support/VirtualBrailleDisplay.h):
//
//   - from a print to the display's write: from the call of printText to
//     the moment the display's driver line carrying the text arrives at the
//     display (through the client's thread, BrlAPI, BRLTTY's core and its
//     Virtual driver);
//   - from a dot key on the display to the key slot: from the moment the
//     display sends the key to the moment the UI thread has put its
//     character in keyBuffer;
//   - from a key on the display to the command line's new line on it: outside
//     a run, from the moment the display sends a dot key (or Backspace) to
//     the moment a write showing the line with the character added (or
//     removed) and the cursor after it has arrived at the display, and the
//     program's part of it: from the line's change on the screen (the key
//     taken on the UI thread) to that write's arrival;
//   - the same from a key of the keyboard: from the moment its key events
//     (A or Backspace) are posted to the window, as the window system's
//     input arrives, to that write's arrival;
//   - the game's poll (readKey and its key checks) with the display
//     connected and held for a run, and with no BRLTTY while the client
//     keeps trying, measured side by side in one run.
//
// Not a test: it prints figures and fails only when it cannot measure.

#include "BenchSupport.h"
#include "WindowBench.h"

#include "base/Host.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "support/VirtualBrailleDisplay.h"
#include "ui/BrailleWiring.h"
#include "ui/MessageBoxes.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <brlapi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kalmira;
using bench::Clock;
using bench::msBetween;
using test::VirtualBrailleDisplay;

constexpr int kCells = 40;
constexpr int kWrites = 40;
constexpr int kKeys = 40;
constexpr int kRepeats = 15;
constexpr int kPollsPerRepeat = 100000;
constexpr auto kWait = std::chrono::seconds(5);
constexpr long kWaitMs = 5000;

void pumpFor(std::chrono::milliseconds span)
{
    const Clock::time_point until = Clock::now() + span;
    while (Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Pumps the UI thread's events as the program's waits do until `done`.
bool pumpUntil(const std::function<bool()>& done)
{
    const Clock::time_point deadline = Clock::now() + kWait;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// One print after another, each timed to its arrival
// on the display. Between prints the display is left quiet for a moment, as
// between two spoken prints.
std::vector<double> timePrints(VirtualBrailleDisplay& display)
{
    std::vector<double> ms;
    for (int i = 0; i < kWrites; ++i) {
        // At the start of a row, staying there: the display shows the row
        // of the print position with the whole text in view.
        const std::string text = "print " + std::to_string(i) + " of the bench";
        screenCursor.setRow(static_cast<std::uint8_t>(i % kScreenRows));
        screenCursor.setCol(0);
        pumpFor(std::chrono::milliseconds(30));
        const Clock::time_point from = Clock::now();
        printText(text, 1);
        if (!pumpUntil([&] { return display.firstShownAt(text) != Clock::time_point{}; }))
            throw std::runtime_error("a print never reached the display; it shows [" + display.text() + "]");
        ms.push_back(msBetween(from, display.firstShownAt(text)));
    }
    return ms;
}

// Dots 1 (a) and 1-2 (b) by turns, each timed from the display's send to the
// key slot.
std::vector<double> timeDotKeys(VirtualBrailleDisplay& display)
{
    std::vector<double> ms;
    for (int i = 0; i < kKeys; ++i) {
        keyBuffer.clear();
        pumpFor(std::chrono::milliseconds(20));
        const Clock::time_point from = Clock::now();
        display.press(i % 2 == 0 ? "PASSDOTS 1" : "PASSDOTS 3");
        if (!pumpUntil([] { return !keyBuffer.empty(); }))
            throw std::runtime_error("a dot key never reached the key slot");
        ms.push_back(msBetween(from, Clock::now()));
        if (keyBuffer != (i % 2 == 0 ? "a" : "b"))
            throw std::runtime_error("a dot key typed [" + keyBuffer + "]");
    }
    keyBuffer.clear();
    return ms;
}

// Outside a run: a (a dot key, or A) and Backspace by turns on the command
// line, each timed from its sending to the display showing the line with
// its cursor moved. The line is empty before and after.
struct LineKeyFigures {
    std::vector<double> fromKey, fromScreen;
};

LineKeyFigures timeCommandLineKeys(VirtualBrailleDisplay& display,
                                   const std::function<void(bool typing)>& send)
{
    const int start = display.cursorCell();
    if (start < 0 || start + 1 >= kCells)
        throw std::runtime_error("the command line's cursor is not on the display: [" + display.text() + "]");
    const int row = screenCursor.getRow();
    const int column = screenCursor.getCol();
    const auto screenShows = [&](char ch) {
        const std::string& line = screenLines()[static_cast<std::size_t>(row)];
        const char at =
            static_cast<std::size_t>(column) < line.size() ? line[static_cast<std::size_t>(column)] : ' ';
        return at == ch;
    };
    LineKeyFigures f;
    for (int i = 0; i < kKeys; ++i) {
        pumpFor(std::chrono::milliseconds(20));
        const bool typing = i % 2 == 0;
        const int cursor = typing ? start + 1 : start;
        const Clock::time_point from = Clock::now();
        send(typing);
        Clock::time_point onScreen{};
        if (!pumpUntil([&] {
                if (onScreen == Clock::time_point{} && screenShows(typing ? 'a' : ' '))
                    onScreen = Clock::now();
                const std::string shown = display.text();
                return display.cursorCell() == cursor && static_cast<int>(shown.size()) > start &&
                       shown[static_cast<std::size_t>(start)] == (typing ? 'a' : ' ');
            }))
            throw std::runtime_error("a key never reached the command line's line on the display: [" +
                                     display.text() + "]");
        const Clock::time_point shown = Clock::now();
        f.fromKey.push_back(msBetween(from, shown));
        f.fromScreen.push_back(msBetween(onScreen == Clock::time_point{} ? shown : onScreen, shown));
    }
    return f;
}

// The same two paths with BrlAPI's own client library in place of the
// program: what BRLTTY and its driver take by themselves, for comparison.
struct BareFigures {
    std::vector<double> writes, keys;
};

BareFigures timeBareClient(VirtualBrailleDisplay& display)
{
    brlapi_handle_t* handle = static_cast<brlapi_handle_t*>(std::malloc(brlapi_getHandleSize()));
    if (brlapi__openConnection(handle, nullptr, nullptr) < 0) {
        std::free(handle);
        throw std::runtime_error("BrlAPI's own client cannot connect");
    }
    BareFigures f;
    if (brlapi__enterTtyModeWithPath(handle, nullptr, 0, nullptr) >= 0) {
        for (int i = 0; i < kWrites; ++i) {
            const std::string text = "bare " + std::to_string(i) + " of the bench";
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            const Clock::time_point from = Clock::now();
            brlapi__writeText(handle, 0, text.c_str());
            if (!display.waitForText(text, kWait))
                break;
            f.writes.push_back(msBetween(from, display.firstShownAt(text)));
        }
        for (int i = 0; i < kKeys; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const Clock::time_point from = Clock::now();
            display.press("PASSDOTS 1");
            brlapi_keyCode_t code = 0;
            if (brlapi__readKeyWithTimeout(handle, static_cast<int>(kWaitMs), &code) != 1)
                break;
            f.keys.push_back(msBetween(from, Clock::now()));
        }
    }
    brlapi__closeConnection(handle);
    std::free(handle);
    if (static_cast<int>(f.writes.size()) != kWrites || static_cast<int>(f.keys.size()) != kKeys)
        throw std::runtime_error("BrlAPI's own client lost a write or a key");
    return f;
}

// The checks of one idle poll of the game, as poll_bench makes them.
bool gamePoll()
{
    const std::string key = readKey();
    return key == "d" || key == "D" || key == "q" || key == "Q" || key == "p" || key == "P" || key == " " ||
           key == chr(136) || key == chr(137) || key == chr(133) || key == chr(132);
}

// Nanoseconds a call, once per repeat.
bench::Stats timePerCall(const std::function<void()>& call)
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
    return bench::statsOf(ns);
}

// The game's poll beside a bare pump of the event loop: what the poll costs
// beyond Qt's own work, under the same load.
struct PollFigures {
    bench::Stats pump, poll;
};

PollFigures timePolls()
{
    PollFigures f;
    f.pump = timePerCall([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    f.poll = timePerCall([] { (void)gamePoll(); });
    return f;
}

int run()
{
    if (VirtualBrailleDisplay::brlttyPath().empty())
        throw std::runtime_error("brltty is not installed (Debian package brltty)");
    VirtualBrailleDisplay display(kCells);
    // The client reads where its server is when it connects.
    ::setenv("BRLAPI_HOST", display.brlapiHost().c_str(), 1);
    ::setenv("BRLAPI_AUTH", VirtualBrailleDisplay::brlapiAuth().c_str(), 1);
    const std::string failure = display.start();
    if (!failure.empty())
        throw std::runtime_error(failure);

    const BareFigures bare = timeBareClient(display);

    // The program's folder, as poll_bench makes it. Voice off: a print
    // writes the screen and is not spoken.
    QTemporaryDir folder;
    const QString program = bench::prepareProgramFolder(folder, 2000, "kalmira_braille_bench");

    createWindows(program);
    Form1->show();
    // The display is the program's once BRLTTY's own text is gone.
    if (!pumpUntil([&] { return display.text().find("no screen") == std::string::npos; }))
        throw std::runtime_error("the program never took the display: " + display.log());
    // As during a run: the display follows the print position and its keys
    // type into the key slot.
    Form1->braille().setRunning(true);
    pumpFor(std::chrono::milliseconds(300));

    const std::vector<double> prints = timePrints(display);
    const std::vector<double> keys = timeDotKeys(display);
    pumpFor(std::chrono::milliseconds(300));
    const PollFigures connected = timePolls();

    display.stop();
    pumpFor(std::chrono::milliseconds(300));
    const PollFigures absent = timePolls();
    if (Form1->braille().cells() != 0)
        throw std::runtime_error("the client did not notice that BRLTTY stopped");

    // And connected again, to show that the first figure did not drift.
    const std::string again = display.start();
    if (!again.empty())
        throw std::runtime_error(again);
    if (!pumpUntil([] { return Form1->braille().cells() == kCells; }))
        throw std::runtime_error("the client did not take BRLTTY up again");
    pumpFor(std::chrono::milliseconds(300));
    const PollFigures reconnected = timePolls();

    Form1->braille().setRunning(false);
    // Esc empties the line the key slot's figures left.
    display.press("KEY_ESCAPE");
    pumpFor(std::chrono::milliseconds(300));
    const LineKeyFigures lineKeys = timeCommandLineKeys(
        display, [&](bool typing) { display.press(typing ? "PASSDOTS 1" : "KEY_BACKSPACE"); });
    // The keyboard's keys reach the screen's text, where the focus is.
    Form1->activateWindow();
    Form1->printmemo->setFocus();
    pumpFor(std::chrono::milliseconds(300));
    QObject* keyTarget = bench::keyTargetOf(*Form1, *Form1->printmemo);
    if (keyTarget == nullptr)
        throw std::runtime_error("the screen does not have the focus");
    const LineKeyFigures keyboardKeys = timeCommandLineKeys(display, [&](bool typing) {
        const int key = typing ? Qt::Key_A : Qt::Key_Backspace;
        const QString text = typing ? QStringLiteral("a") : QStringLiteral("\b");
        QCoreApplication::postEvent(keyTarget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(keyTarget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    });
    destroyWindows();
    QDir::setCurrent(QDir::tempPath());

    std::printf("Qt platform: %s; a display of %d cells; ms, min / median / max\n\n",
                QGuiApplication::platformName().toUtf8().constData(), kCells);
    std::printf("| path | ms |\n|---|---|\n");
    std::printf("| print to the display's write (%d prints) | %s |\n", kWrites,
                bench::format(bench::statsOf(prints), 2).c_str());
    std::printf("| BrlAPI's own client: write to the display's write | %s |\n",
                bench::format(bench::statsOf(bare.writes), 2).c_str());
    std::printf("| dot key on the display to the key slot (%d keys) | %s |\n", kKeys,
                bench::format(bench::statsOf(keys), 2).c_str());
    std::printf("| BrlAPI's own client: dot key to its read | %s |\n",
                bench::format(bench::statsOf(bare.keys), 2).c_str());
    std::printf("| key on the display to the command line's new line on it (%d keys) | %s |\n", kKeys,
                bench::format(bench::statsOf(lineKeys.fromKey), 2).c_str());
    std::printf("| the same from the key taken (the line changed on the screen) | %s |\n",
                bench::format(bench::statsOf(lineKeys.fromScreen), 2).c_str());
    std::printf("| key of the keyboard to the command line's new line on the display (%d keys) | %s |\n",
                kKeys, bench::format(bench::statsOf(keyboardKeys.fromKey), 2).c_str());
    std::printf("| the same from the key taken (the line changed on the screen) | %s |\n",
                bench::format(bench::statsOf(keyboardKeys.fromScreen), 2).c_str());
    std::printf("\nThe game's poll (readKey and its key checks) beside a bare pump of the event loop, %d "
                "repeats of %d calls, ns a call\n\n",
                kRepeats, kPollsPerRepeat);
    std::printf("| braille display | bare pump, ns | game poll, ns |\n|---|---|---|\n");
    const auto pollRow = [](const char* state, const PollFigures& f) {
        std::printf("| %s | %s | %s |\n", state, bench::format(f.pump, 0).c_str(),
                    bench::format(f.poll, 0).c_str());
    };
    pollRow("connected, held for a run", connected);
    pollRow("no BRLTTY, the client retrying", absent);
    pollRow("connected again", reconnected);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    return kalmira::bench::runWindowBench(argc, argv, "kalmira_braille_bench", run);
}
