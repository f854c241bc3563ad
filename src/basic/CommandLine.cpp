#include "basic/CommandLine.h"

#include "keyboard/KeyboardFile.h"
#include "keyboard/KeyboardState.h"
#include "runtime/Keys.h"
#include "runtime/SoundCommands.h"
#include "speech/Speech.h"

namespace kalmira {

namespace {

// The click of the sound bank that echoes a key in the sounds mode, as
// INPUT's.
constexpr double kEchoClick = 15;

} // namespace

CommandLine::CommandLine(BasicSession& session, LineHistory* history) : session_(session), line_(history) {}

void CommandLine::key(const std::string& keyText, bool control)
{
    if (keyText.empty())
        return;
    pending_.push_back({keyText, -1, control});
    drain();
}

void CommandLine::edit(Edit what)
{
    pending_.push_back({{}, static_cast<int>(what)});
    drain();
}

void CommandLine::moveCursor(std::size_t at)
{
    pending_.push_back({{}, kMoveCursor, true, at});
    drain();
}

void CommandLine::drain()
{
    if (busy_)
        return;
    busy_ = true;
    struct Idle {
        bool& busy;
        ~Idle() { busy = false; }
    } idle{busy_};
    try {
        while (!pending_.empty()) {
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
    if (k.edit == kMoveCursor) {
        const std::string said = line_.moveTo(k.at);
        shown_.show(line_);
        say(said);
        return;
    }
    if (k.edit >= 0) {
        std::string said;
        switch (static_cast<Edit>(k.edit)) {
        case Edit::home: said = line_.home(); break;
        case Edit::end: said = line_.end(); break;
        case Edit::deleteAtCursor: said = line_.deleteAtCursor(); break;
        case Edit::readLine: said = line_.readLine(); break;
        }
        shown_.show(line_);
        say(said);
        return;
    }
    for (const char ch : k.keyText) {
        const auto code = static_cast<unsigned char>(ch);
        if (!k.control) {
            typed(ch);
            continue;
        }
        std::string said;
        switch (code) {
        case keycode::kEnter: enter(); continue;
        case keycode::kBackspace: said = line_.backspace(); break;
        case keycode::kEscape:
            line_.clear();
            if (session_.autoNumbering())
                session_.cancelAuto();
            break;
        case keycode::kArrowBase + keycode::kArrowUpBit: said = line_.previous(); break;
        case keycode::kArrowBase + keycode::kArrowDownBit: said = line_.next(); break;
        case keycode::kArrowLeft: said = line_.left(); break;
        case keycode::kArrowRight: said = line_.right(); break;
        case keycode::kCtrlLeft: said = line_.wordLeft(); break;
        case keycode::kCtrlRight: said = line_.wordRight(); break;
        default:
            if (code < 32)
                continue;
            typed(ch);
            continue;
        }
        shown_.show(line_);
        say(said);
    }
}

void CommandLine::typed(char ch)
{
    if (!line_.type(ch))
        return;
    shown_.show(line_);
    if (echoMode == 0)
        click(kEchoClick);
    else if (echoMode == 1)
        say(echoName(ch));
    else if (echoMode == 2 && ch == ' ')
        say(line_.wordBeforeCursor());
}

void CommandLine::enter()
{
    if (echoMode == 2 && line_.cursor() == line_.text().size() && !line_.text().empty() &&
        line_.text().back() != ' ')
        say(line_.wordBeforeCursor());
    shown_.finish(line_);
    const std::string typed = line_.enter();
    active_ = false;
    session_.enter(typed);
    // AUTO and EDIT hand the next line its beginning: shown and said at once.
    const std::string offered = session_.takeOffered();
    if (!offered.empty()) {
        begin();
        line_.start(offered);
        shown_.show(line_);
        say(line_.readLine());
    }
}

} // namespace kalmira
