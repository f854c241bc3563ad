/*
 * Turns key presses into edits of one line and passes the finished line to the session. key, edit
 * and moveCursor each queue an entry and call drain, which hands the entries to take in order.
 * take opens a line if none is active, then changes the text, shows it and speaks the result.
 * Enter closes the line before the session runs it, and text the session offers opens the next
 * one.
 */
#include "basic/CommandLine.h"

#include "keyboard/KeyboardFile.h"
#include "keyboard/KeyboardState.h"
#include "runtime/Keys.h"
#include "speech/Speech.h"

namespace kalmira {

CommandLine::CommandLine(BasicSession& session, LineHistory* history) : session_(session), line_(history) {}

void CommandLine::key(const std::string& keyText, bool control, bool namedByScreenReader)
{
    if (keyText.empty())
        return;
    pending_.push_back({keyText, -1, control, namedByScreenReader});
    drain();
}

void CommandLine::edit(Edit what)
{
    pending_.push_back({{}, static_cast<int>(what)});
    drain();
}

void CommandLine::moveCursor(std::size_t at)
{
    pending_.push_back({{}, kMoveCursor, true, false, at});
    drain();
}

// A call made from inside take finds busy_ set and returns at once; the outer loop then picks up
// the entry it queued.
void CommandLine::drain()
{
    if (busy_)
        return;
    busy_ = true;
    // Clears busy_ on a throw too; otherwise every later key would be queued and never taken.
    struct Idle {
        bool& busy;
        ~Idle() { busy = false; }
    } idle{busy_};
    try {
        while (!pending_.empty()) {
            // Copied, because pop_front destroys the queued entry.
            const Pending next = pending_.front();
            pending_.pop_front();
            ++keysTaken_;
            take(next);
        }
    } catch (...) {
        // A run ended by the window's close: what was typed after it goes.
        pending_.clear();
        throw;
    }
}

void CommandLine::say(const std::string& cp1250)
{
    if (!cp1250.empty())
        speakWait(cp1250);
}

void CommandLine::begin()
{
    if (active_)
        return;
    active_ = true;
    line_.start();
    shown_.begin();
}

void CommandLine::take(const Pending& k)
{
    begin();
    // Tested before the general case: kMoveCursor is 100, so it would also pass edit >= 0, yet
    // matches no Edit.
    if (k.edit == kMoveCursor) {
        const std::string said = line_.moveTo(k.at);
        shown_.show(line_);
        say(said);
        return;
    }
    if (k.edit >= 0) {
        LineKey what = LineKey::none;
        switch (static_cast<Edit>(k.edit)) {
        case Edit::home: what = LineKey::home; break;
        case Edit::end: what = LineKey::end; break;
        case Edit::deleteAtCursor: what = LineKey::deleteAtCursor; break;
        case Edit::readLine: what = LineKey::readLine; break;
        }
        const std::string said = line_.apply(what);
        shown_.show(line_);
        say(said);
        return;
    }
    // The keys INPUT's line takes, alike.
    for (const char ch : k.keyText) {
        switch (const LineKey what = lineKeyOf(ch, k.control)) {
        case LineKey::none: break;
        case LineKey::type: typed(ch, k.named); break;
        case LineKey::enter: enter(); break;
        default: {
            const std::string said = line_.apply(what);
            if (what == LineKey::clear && session_.autoNumbering())
                session_.cancelAuto();
            shown_.show(line_);
            say(said);
            break;
        }
        }
    }
}

void CommandLine::typed(char ch, bool namedByScreenReader)
{
    say(typeAndEcho(line_, shown_, ch, namedByScreenReader));
}

void CommandLine::enter()
{
    say(line_.enterEcho());
    shown_.finish(line_);
    const std::string typed = line_.enter();
    // Cleared before the run, so that even if the session throws, the next key starts a fresh
    // line.
    active_ = false;
    session_.enter(typed);
    // AUTO and EDIT hand the next line its beginning: shown and said at once.
    const std::string offered = session_.takeOffered();
    if (!offered.empty()) {
        // Sets active_, so the next key's begin returns early and keeps the offered text.
        begin();
        line_.start(offered);
        shown_.show(line_);
        say(line_.readLine());
    }
}

} // namespace kalmira
