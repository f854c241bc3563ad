#pragma once

#include "basic/BasicSession.h"
#include "basic/CommandLine.h"
#include "basic/EditingLine.h"
#include "braille/BrailleLine.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

class QKeyEvent;

// The command line in the main window: outside a run the key handlers'
// key texts go to it, Home, End, Delete and F3 edit the line, and a line
// that runs (RUN, CONT, a statement) runs framed as Start frames a run. The
// history of lines lies beside the settings file, written once there is one.
namespace kalmira {

class CommandLineWiring {
public:
    // frame: how the window frames a run (menus off, data.dta, the runtime
    // reset, the run, menus on). changed: after every line, so that the
    // window's caption and its program follow LOAD, SAVE and NEW.
    CommandLineWiring(BasicSession::RunFrame frame, std::function<void()> changed);

    BasicSession& session() { return session_; }

    // A key text the handlers delivered outside a run. While no line is
    // being typed, the keys that only move (the arrows but Up, Backspace,
    // Esc, Enter) are left to the screen's review.
    void delivered(const std::string& keyText, bool control, bool namedByScreenReader = false);
    // Home, End, Delete, F3 of a key press outside a run; true when taken.
    bool editKey(const QKeyEvent& key);
    // A line is being typed: the arrows are the line's, not the review's.
    bool active() const { return line_.active(); }

    // What the braille display follows of the line, and its routing keys.
    EditedLine brailleView() const;
    void moveCursor(int at) { line_.moveCursor(static_cast<std::size_t>(std::max(at, 0))); }

    // Before typed changes are thrown away (Exit, close, Open, NEW, LOAD):
    // asks Save, Discard or Cancel; true to go on. Save without a file asks
    // for one.
    bool mayDiscard();

    // Start's choice: the program typed into memory runs, rather than its
    // file or the built-in game.
    bool runsInMemory(bool fileOpen) const;

    // The recovery file beside the settings file holds the program in memory
    // while it has unsaved changes, written after every change, so that a
    // crash or a kill loses nothing: the next start offers it back. A
    // normal end, a save or an open removes it.
    void keepRecovery();
    void offerRecovery();
    void forgetRecovery();

private:
    BasicSession session_;
    LineHistory history_;
    CommandLine line_;
    std::function<void()> changed_;
    std::uint64_t keptEdition_ = 0;
};

} // namespace kalmira
