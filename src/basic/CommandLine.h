#pragma once

#include "basic/BasicSession.h"
#include "basic/EditingLine.h"

#include <cstdint>
#include <deque>
#include <string>

// The command line outside a run: the keys the window hands over edit a line
// at the print position, echoed as F1's mode says (a click, the character's
// name, or each word), and Enter gives the line to the session. Nothing is
// shown before the first key, so the screen stays as it was until the user
// types.
//
// A key that arrives while the line speaks (the handlers run inside the
// speech's wait) waits its turn: keys are taken in order, one at a time.
namespace kalmira {

class CommandLine {
public:
    // The keys that have no key text of their own.
    enum class Edit { home, end, deleteAtCursor, readLine };

    CommandLine(BasicSession& session, LineHistory* history);

    // A key text as the key handlers deliver it: typed characters, or with
    // control a key's code: Enter, Backspace, Esc, the arrows (Up and Down
    // bring back earlier lines, Ctrl with Left or Right moves by word). An
    // arrow's code is also a letter's byte: control tells them apart.
    // namedByScreenReader: a key of the keyboard that a screen reader's key
    // echo has named (see TypedKey).
    void key(const std::string& keyText, bool control = true, bool namedByScreenReader = false);
    void edit(Edit what);
    // A braille display's routing key on the line: the cursor to that place,
    // in turn with the keys before it.
    void moveCursor(std::size_t at);

    const EditingLine& line() const { return line_; }
    const ShownLine& shown() const { return shown_; }
    // A line is being typed (the first key has come).
    bool active() const { return active_; }
    // A key is being handled: its echo is said, or the line entered runs and
    // prints.
    bool busy() const { return busy_; }
    // Counts the keys handled, so that a display that looked away sees a new
    // one and shows the cursor again.
    std::uint64_t keysTaken() const { return keysTaken_; }

private:
    struct Pending {
        std::string keyText;
        int edit = -1;
        bool control = true;
        bool named = false; // by a screen reader's key echo
        std::size_t at = 0; // the routing key's place
    };
    static constexpr int kMoveCursor = 100; // an edit no key of the keyboard makes
    void drain();
    void take(const Pending& k);
    void typed(char ch, bool namedByScreenReader);
    void enter();
    void begin();
    void say(const std::string& cp1250);

    BasicSession& session_;
    EditingLine line_;
    ShownLine shown_;
    bool active_ = false;
    bool busy_ = false;
    std::uint64_t keysTaken_ = 0;
    std::deque<Pending> pending_;
};

} // namespace kalmira
