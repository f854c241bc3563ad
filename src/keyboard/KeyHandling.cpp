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

// What every key-down does before its own part: a key answers speech and
// ends a sound's wait.
void interruptForKey(bool predatesSpeech)
{
    if (!predatesSpeech)
        stopSpeech();
    if (soundWait) {
        soundWait = false;
        host().stopSoundTimer();
    }
}

} // namespace

void deliverKeyText(const std::string& keyText)
{
    interruptForKey(false);
    keyBuffer = keyText;
}

void FormKeyDown(int virtualKey, unsigned shift, KeyWindow& window)
{
    if (brailleKeys)
        brailleChord.clear();
    interruptForKey(window.keyPredatesSpeech());
    switch (virtualKey) {
    case vk::Back:
    case vk::F6:
        keyBuffer = keyText((shift & ssShift) ? keycode::kShiftBackspace : keycode::kBackspace);
        break;
    case vk::Return:
    case vk::F8: keyBuffer = keyText(keycode::kEnter); break;
    case vk::Shift:
    case vk::Control:
    case vk::Menu: keyBuffer.clear(); break;
    case vk::Escape: keyBuffer = keyText(keycode::kEscape); break;
    case vk::Left:
    case vk::Up:
    case vk::Right:
    case vk::Down: keyBuffer = keyText(static_cast<unsigned char>(arrowCode(shift, window))); break;
    case vk::F4:
        if (shift & ssAlt)
            window.altF4();
        break;
    case vk::F7: keyBuffer = keyText(keycode::kBell); break;
    default: break;
    }
    if (virtualKey == vk::Left && (shift & ssCtrl))
        keyBuffer = keyText(keycode::kCtrlLeft);
    if (virtualKey == vk::Right && (shift & ssCtrl))
        keyBuffer = keyText(keycode::kCtrlRight);
}

void FormKeyPress(char ch, KeyWindow& window)
{
    pendingKey = std::string(1, ch);
    if (!brailleKeys)
        return;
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
        pendingKey = translateChord(brailleChord);
        brailleChord.clear();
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
