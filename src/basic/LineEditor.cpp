#include "basic/LineEditor.h"
#include "basic/EditingLine.h"

#include "base/Host.h"
#include "keyboard/KeyHandling.h"
#include "keyboard/KeyboardState.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "speech/Speech.h"

namespace kalmira {

std::string editInputLine(std::size_t maxLength, const std::function<void()>& poll, LineHistory* answers)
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
    EditingLine line(answers, maxLength);
    ShownLine shown;
    shown.begin();
    // What the line says is cut short by the next key, as speech is; a key
    // already typed cuts it before it begins.
    auto say = [](const std::string& text) {
        if (text.empty())
            return;
        host().processMessages();
        checkRunAborted();
        if (!typedKeysWaiting())
            speakWait(text);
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
        // A character key's text is one character, a braille table entry's
        // may be longer and is typed character by character.
        for (const char ch : key.text) {
            switch (const LineKey what = lineKeyOf(ch, key.control)) {
            case LineKey::none: break;
            case LineKey::enter: {
                say(line.enterEcho());
                shown.finish(line);
                return line.enter();
            }
            case LineKey::type: say(typeAndEcho(line, shown, ch, key.namedByScreenReader)); break;
            default: {
                const std::string said = line.apply(what);
                shown.show(line);
                say(said);
                break;
            }
            }
        }
    }
}

} // namespace kalmira
