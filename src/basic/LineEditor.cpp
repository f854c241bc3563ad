#include "basic/LineEditor.h"

#include "base/Host.h"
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

void writeAtCursor(const std::string& text)
{
    printEndMode = 1;
    screenWrite(text);
}

// Steps the print position back over the last typed character and blanks it.
void eraseLast()
{
    int c = screenCursor.getCol();
    int r = screenCursor.getRow();
    if (c > 0) {
        --c;
    } else if (r > 0) {
        --r;
        c = kScreenColumns - 1;
    } else {
        return;
    }
    screenCursor.setCol(static_cast<std::uint8_t>(c));
    screenCursor.setRow(static_cast<std::uint8_t>(r));
    writeAtCursor(" ");
    screenCursor.setCol(static_cast<std::uint8_t>(c));
    screenCursor.setRow(static_cast<std::uint8_t>(r));
    host().screenChanged();
}

} // namespace

std::string editInputLine(std::size_t maxLength, const std::function<void()>& poll)
{
    std::string line;
    std::string word; // the word typed so far, for the words mode
    auto speakWord = [&word] {
        if (echoMode == 2 && !word.empty())
            speakWait(word);
        word.clear();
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
            if (ch == kEnter) {
                speakWord();
                printEndMode = 0;
                screenWrite("");
                return line;
            }
            if (ch == kBackspace) {
                if (!line.empty()) {
                    line.pop_back();
                    if (!word.empty())
                        word.pop_back();
                    eraseLast();
                }
                continue;
            }
            if (ch == kEscape) {
                while (!line.empty()) {
                    line.pop_back();
                    eraseLast();
                }
                word.clear();
                continue;
            }
            if (static_cast<unsigned char>(ch) < 32 || line.size() >= maxLength)
                continue;
            line.push_back(ch);
            writeAtCursor(std::string(1, ch));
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
