#include "basic/LineEditor.h"
#include "basic/EditingLine.h"

#include "base/Host.h"
#include "keyboard/KeyHandling.h"
#include "keyboard/KeyboardFile.h"
#include "keyboard/KeyboardState.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "runtime/SoundCommands.h"
#include "speech/Speech.h"

namespace kalmira {
namespace {

constexpr char kBackspace = static_cast<char>(keycode::kBackspace);
constexpr char kEnter = static_cast<char>(keycode::kEnter);
constexpr char kEscape = static_cast<char>(keycode::kEscape);
// The click of the sound bank that echoes a key in the sounds mode.
constexpr double kEchoClick = 15;

} // namespace

std::string editInputLine(std::size_t maxLength, const std::function<void()>& poll)
{
    // The line begins empty: a key pressed before it began (while the
    // program spoke, or the prompt) only silenced the speech. The handlers
    // have run for every key delivered so far: the window's messages were
    // handled by the prompt's speech, or are handled here.
    host().processMessages();
    checkRunAborted();
    forgetPendingKeys();
    // The command line's editing line: the same keys move, delete and say
    // alike, here without the history.
    EditingLine line;
    ShownLine shown;
    shown.begin();
    std::string word; // the word typed so far, for the words mode
    auto speakWord = [&word] {
        if (echoMode == 2 && !word.empty())
            speakWait(word);
        word.clear();
    };
    auto edited = [&](const std::string& said) {
        word.clear();
        shown.show(line);
        if (!said.empty())
            speakWait(said);
    };
    for (;;) {
        const std::string key = readKey();
        poll();
        if (key.empty()) {
            host().waitForMessages();
            checkRunAborted();
            poll();
            continue;
        }
        // A key text is one character; a longer one (a braille table entry)
        // is typed character by character.
        for (const char ch : key) {
            const auto code = static_cast<unsigned char>(ch);
            if (ch == kEnter) {
                speakWord();
                shown.finish(line);
                return line.enter();
            }
            if (ch == kBackspace) {
                // The last character, as before, unspoken: its echo said it.
                const bool atEnd = line.cursor() == line.text().size();
                const std::string said = line.backspace();
                if (atEnd) {
                    if (!word.empty())
                        word.pop_back();
                    shown.show(line);
                } else {
                    edited(said);
                }
                continue;
            }
            if (ch == kEscape) {
                line.clear();
                word.clear();
                shown.show(line);
                continue;
            }
            if (code == keycode::kArrowLeft) {
                edited(line.left());
                continue;
            }
            if (code == keycode::kArrowRight) {
                edited(line.right());
                continue;
            }
            if (code == keycode::kCtrlLeft) {
                edited(line.wordLeft());
                continue;
            }
            if (code == keycode::kCtrlRight) {
                edited(line.wordRight());
                continue;
            }
            // Up and Down: INPUT keeps no earlier lines.
            const bool upOrDown = code == keycode::kArrowBase + keycode::kArrowUpBit ||
                                  code == keycode::kArrowBase + keycode::kArrowDownBit;
            if (code < 32 || upOrDown || line.text().size() >= maxLength || !line.type(ch))
                continue;
            shown.show(line);
            if (echoMode == 0) {
                click(kEchoClick);
            } else if (echoMode == 1) {
                speakWait(echoName(ch));
            } else if (echoMode == 2) {
                if (ch == ' ')
                    speakWord();
                else
                    word.push_back(ch);
            }
        }
    }
}

} // namespace kalmira
