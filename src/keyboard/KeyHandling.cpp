#include "keyboard/KeyHandling.h"

#include "base/Host.h"
#include "keyboard/BrailleTable.h"
#include "keyboard/KeyboardState.h"
#include "runtime/Keys.h"
#include "runtime/Sound.h"
#include "speech/Speech.h"

namespace kalmira {

std::string pendingKey;
std::string brailleChord;

int arrowCode(unsigned shift, const KeyWindow& window)
{
    int result = keycode::kArrowBase;
    if (window.isHeld(vk::Up))
        result += keycode::kArrowUpBit;
    if (window.isHeld(vk::Down))
        result += keycode::kArrowDownBit;
    if (window.isHeld(vk::Left))
        result += keycode::kArrowLeftBit;
    if (window.isHeld(vk::Right))
        result += keycode::kArrowRightBit;
    if (shift & ssShift)
        result += keycode::kArrowShiftBit;
    if (window.isHeld(vk::Space))
        result += keycode::kArrowSpaceBit;
    return result;
}

namespace {

// Whether the last key press, and the chord being formed, were spent on
// silencing speech or ending a sound's wait.
bool pressSpent = false;
bool chordSpent = false;
// The last key press delivered a control code: the character the window
// system also gives it (Enter's carriage return) is not a second key.
bool pressWasControl = false;

// What every key-down does before its own part: a key answers speech and
// ends a sound's wait. True when the key was spent on that: it silenced
// something, and no line is being typed (a line's keys cut its own echo).
bool interruptForKey(bool predatesSpeech)
{
    bool silenced = !predatesSpeech && stopSpeech();
    if (soundWait) {
        soundWait = false;
        host().stopSoundTimer();
        silenced = true;
    }
    return silenced && !lineInputActive();
}

// A control key's code, into the slot and, unless spent, for a line.
void deliverControl(unsigned char code, bool spent)
{
    pressWasControl = true;
    keyBuffer = keyText(code);
    if (!spent)
        queueTypedKey(keyBuffer, true);
}

// A key that edits a typed line and gives a program nothing.
void deliverLineKey(unsigned char code, unsigned shift, bool spent)
{
    pressWasControl = true;
    if (shift == 0 && !spent)
        queueTypedKey(keyText(code), true);
}

} // namespace

void deliverKeyText(const std::string& keyText, bool control)
{
    const bool spent = interruptForKey(false);
    keyBuffer = keyText;
    if (!spent)
        queueTypedKey(keyText, control);
}

void FormKeyDown(int virtualKey, unsigned shift, KeyWindow& window)
{
    if (brailleKeys)
        brailleChord.clear();
    pressSpent = interruptForKey(window.keyPredatesSpeech());
    pressWasControl = false;
    if (brailleKeys)
        chordSpent = chordSpent || pressSpent;
    switch (virtualKey) {
    case vk::Back:
    case vk::F6:
        deliverControl((shift & ssShift) ? keycode::kShiftBackspace : keycode::kBackspace, pressSpent);
        break;
    case vk::Return:
    case vk::F8: deliverControl(keycode::kEnter, pressSpent); break;
    case vk::Shift:
    case vk::Control:
    case vk::Menu: keyBuffer.clear(); break;
    case vk::Escape: deliverControl(keycode::kEscape, pressSpent); break;
    case vk::Left:
    case vk::Up:
    case vk::Right:
    case vk::Down:
        if (!((shift & ssCtrl) && (virtualKey == vk::Left || virtualKey == vk::Right)))
            deliverControl(static_cast<unsigned char>(arrowCode(shift, window)), pressSpent);
        break;
    case vk::F4:
        if (shift & ssAlt)
            window.altF4();
        break;
    case vk::F7: deliverControl(keycode::kBell, pressSpent); break;
    case vk::Home: deliverLineKey(keycode::kLineHome, shift, pressSpent); break;
    case vk::End: deliverLineKey(keycode::kLineEnd, shift, pressSpent); break;
    case vk::Delete: deliverLineKey(keycode::kLineDelete, shift, pressSpent); break;
    case vk::F3: deliverLineKey(keycode::kLineRead, shift, pressSpent); break;
    default: break;
    }
    if (virtualKey == vk::Left && (shift & ssCtrl))
        deliverControl(keycode::kCtrlLeft, pressSpent);
    if (virtualKey == vk::Right && (shift & ssCtrl))
        deliverControl(keycode::kCtrlRight, pressSpent);
}

void FormKeyPress(char ch, KeyWindow& window)
{
    pendingKey = std::string(1, ch);
    if (!brailleKeys) {
        if (!pressSpent && !pressWasControl)
            queueTypedKey(pendingKey, false, screenReaderNamesKeys);
        return;
    }
    brailleChord.clear();
    // The chord grows as keys go down: the last press before the first
    // release decides it.
    for (int dot = 0; dot < 6; ++dot)
        if (window.isHeld(vk::dotKeys[dot]))
            brailleChord += static_cast<char>('1' + dot);
    if (brailleChord.empty()) {
        if (window.isHeld(vk::Space))
            brailleChord.assign(1, ' ');
        braillePrefix.clear();
    }
}

void FormKeyUp(int virtualKey, unsigned /*shift*/, KeyWindow& /*window*/)
{
    if (brailleKeys) {
        const bool chord = !brailleChord.empty();
        pendingKey = translateChord(brailleChord);
        brailleChord.clear();
        if (chord && !chordSpent)
            queueTypedKey(pendingKey, false);
        // The chord's keys go up one after the other; the next press begins
        // a new one.
        chordSpent = false;
    }
    if (virtualKey >= 32)
        keyBuffer = pendingKey;
    // A typist lets go of Shift (or Ctrl, or Alt Gr) a moment before the
    // letter it shifted; that release must not drop the letter still waiting
    // for its own key's release.
    const bool modifier = virtualKey == vk::Shift || virtualKey == vk::Control || virtualKey == vk::Menu;
    if (brailleKeys || !modifier)
        pendingKey.clear();
}

} // namespace kalmira
