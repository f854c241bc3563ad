#include "basic/LineEditor.h"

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
    // Every key is the line's from here on, also one that cuts its echo.
    const LineInputScope typing;
    // The handlers have run for every key delivered so far: the window's
    // messages were handled by the prompt's speech, or are handled here.
    // The slot's key was typed ahead and waits among the typed keys, or was
    // spent on silencing speech.
    host().processMessages();
    checkRunAborted();
    keyBuffer.clear();
    std::string line;
    std::string word; // the word typed so far, for the words mode
    // The echo of a key is cut short by the next key, as speech is; a key
    // already typed cuts it before it begins.
    auto keysAhead = [] {
        host().processMessages();
        checkRunAborted();
        return typedKeysWaiting();
    };
    auto speakWord = [&] {
        if (echoMode == 2 && !word.empty() && !keysAhead())
            speakWait(word);
        word.clear();
    };
    for (;;) {
        TypedKey key;
        if (!takeTypedKey(key)) {
            poll();
            host().waitForMessages();
            checkRunAborted();
            continue;
        }
        // The slot's copy of the key is taken with it.
        keyBuffer.clear();
        poll();
        // The arrows' codes are letters' bytes too: as keys they do not
        // type. A character key's text is one character, a braille table
        // entry's may be longer and is typed character by character.
        if (key.control && static_cast<unsigned char>(key.text.front()) >= keycode::kArrowBase)
            continue;
        for (const char ch : key.text) {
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
                echoClick(kEchoClick);
            } else if (echoMode == 1) {
                if (!keysAhead())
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
