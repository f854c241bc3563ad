#pragma once

#include "base/BrailleDisplay.h"
#include "runtime/Screen.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

// What the braille display shows and what its keys do. During a run it
// follows the print position; while the command line is in use (a line
// typed or offered, the command entered printing) it follows the line's
// cursor and then the command's prints; otherwise it is the user's window on
// the screen, moved with the display's own navigation keys. Messages (the
// answers of F1, F2 and Ctrl+B, the message and error boxes) cover the row
// for a while, as do "line 1" and "end of screen" at the ends of the review.
// Runs on the UI thread, like the screen it reads.
namespace kalmira {

// How long a message (and "line 1", "end of screen") stays when no key of the
// display ends it earlier.
inline constexpr int kBrailleMessageMs = 4000;

// The command line as the display follows it; the window fills it in from
// its own.
struct EditedLine {
    bool editing = false; // a line is being typed, or AUTO or EDIT offers one
    bool busy = false;    // a key is being handled: its echo, or the line entered running
    int row = 0;          // where the line begins on the screen
    int column = 0;
    int length = 0;
    int cursor = 0;         // in the line, 0 to length
    std::uint64_t keys = 0; // the keys handled so far
};

class BrailleLine {
public:
    // clock: milliseconds on any monotonic clock; the expiry of a message is
    // measured on it.
    BrailleLine(BrailleDisplay& display, std::function<long long()> clock);

    // The menu's "Braille display" mark: off, nothing is written.
    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }

    // A run starts or ends. At the end the review starts at the row the
    // display showed last, where the user's attention was.
    void setRunning(bool running);

    // The command line: what it is doing now, and how a routing key puts its
    // cursor on a place of the line. While it is in use the program speaks
    // it itself and the display is the program's, as during a run; when it
    // is done (the command entered ended and nothing is offered) the review
    // starts at the row the display showed last.
    void setCommandLine(std::function<EditedLine()> state, std::function<void(int)> moveCursor);
    bool commandLineInUse() const;

    // A screen reader reviews the screen itself and writes its own braille:
    // outside a run and the command line's use the display is left to it.
    void setScreenReaderRunning(bool running);

    // Whether the display should be held for the program now; the client
    // takes it or lets it go accordingly.
    bool wantsDisplay() const;

    // The screen changed (a print, a wrap, a scroll, a clear): the row is
    // rewritten where it differs from what the display shows. During a run a
    // change of the screen since a pan key looked away is a print, and the
    // display follows the print position again.
    void refresh();

    // The display was (re)connected or changed its width: whatever it shows
    // is unknown, so it is written again at once, at the width it has now.
    void displayChanged();

    // Shows a Windows-1250 message in place of the row until a key of the
    // display or kBrailleMessageMs pass; a message replaces an older one.
    // Outside a run with a screen reader the display is not ours and the
    // message is not shown.
    void showMessage(const std::string& text);
    bool showsMessage() const { return !message_.empty(); }
    const std::string& message() const { return message_; }

    // Ends a message whose time is over; the UI calls it from a timer.
    void tick();

    // A key of the display, on the UI thread. Keys that type reach the key
    // slot as typed keys do; navigation keys move the review. A key pressed
    // while a message covers the row ends it and still does what it does,
    // except the pan keys, which first read a long message to its end.
    void handleKey(const BrailleKey& key);

    // BRLTTY may hand on several keys at once, faster than a program reads
    // its one key slot. During a run a typing key that finds the slot still
    // full waits for it to be read, in order, up to kMaxWaitingKeys; the UI
    // calls deliverWaitingKeys while hasWaitingKeys. While a line of INPUT
    // is typed, which takes every key in order, none waits: the keys still
    // waiting go to the line at once, and so does every new one.
    static constexpr std::size_t kMaxWaitingKeys = 64;
    bool hasWaitingKeys() const { return !waiting_.empty(); }
    void deliverWaitingKeys();

    int reviewRow() const { return reviewRow_; }
    int panOffset() const { return offset_; }

private:
    void act(const BrailleKey& key);
    void navigate(const BrailleKey& key);
    void atEnd(bool top);
    void panRow(bool right);
    static int printedRow();
    int windowOfPrint(int width) const;
    bool screenMovedSincePan() const;
    EditedLine edited() const;
    void noticeCommandLine(const EditedLine& line);
    void showEditedLine(const EditedLine& line, int width);
    void lookAway();
    bool routeToLine(int column);
    void writeRow(int row, int cursor);
    void write(std::string text, int cursor);

    BrailleDisplay& display_;
    std::function<long long()> clock_;
    bool enabled_ = true;
    bool running_ = false;
    bool screenReader_ = false;
    int reviewRow_ = 0;
    int offset_ = 0;           // first column shown
    bool followCursor_ = true; // a run's pan keys leave the print position until the next print
    // The screen as a run's pan key found it: any change of it is a print.
    ScreenLines pannedLines_{};
    int pannedRow_ = 0;
    int pannedColumn_ = 0;
    std::uint64_t pannedKeys_ = 0; // the command line's keys then: a new one brings its cursor back
    std::function<EditedLine()> commandLine_;
    std::function<void(int)> moveCursor_;
    bool lineInUse_ = false;
    int shownRow_ = 0; // the row the display showed last
    int width_ = 0;    // the width the offsets were laid out for
    struct WaitingKey {
        std::string text;
        bool control; // types no character: its text is a code
    };
    std::deque<WaitingKey> waiting_;
    std::string message_;
    int messageOffset_ = 0;
    long long messageUntilMs_ = 0;
    std::string shownText_; // what the display was last given
    int shownCursor_ = -1;
    bool shownValid_ = false;
};

// The key text a typing key of the display gives, as the key handlers give
// it for the keyboard's keys; empty for a navigation key and for a character
// the code page lacks.
std::string brailleKeyText(const BrailleKey& key);

} // namespace kalmira
