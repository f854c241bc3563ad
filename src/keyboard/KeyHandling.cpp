#include "keyboard/KeyHandling.h"

#include "keyboard/BrailleTable.h"
#include "keyboard/KeyboardState.h"
#include "base/Host.h"
#include "runtime/Keys.h"
#include "runtime/Sound.h"
#include "speech/Speech.h"

namespace kalmira {

std::string pendingKey;
std::string brailleChord;

namespace {
std::string code(int c) { return std::string(1, static_cast<char>(static_cast<unsigned char>(c))); }
} // namespace

int arrowCode(unsigned shift, const KeyWindow& window)
{
    int result = 128;
    if (window.isHeld(vk::Up))
        result += 1;
    if (window.isHeld(vk::Down))
        result += 2;
    if (window.isHeld(vk::Left))
        result += 4;
    if (window.isHeld(vk::Right))
        result += 8;
    if (shift & ssShift)
        result += 16;
    if (window.isHeld(vk::Space))
        result += 32;
    return result;
}

void FormKeyDown(int virtualKey, unsigned shift, KeyWindow& window)
{
    if (brailleKeys)
        brailleChord.clear();
    if (!window.keyPredatesSpeech())
        stopSpeech();
    if (soundWait) {
        soundWait = false;
        host().stopSoundTimer();
    }
    switch (virtualKey) {
    case vk::Back:
    case vk::F6:
        keyBuffer = code((shift & ssShift) ? 25 : 8);
        break;
    case vk::Return:
    case vk::F8:
        keyBuffer = code(13);
        break;
    case vk::Shift:
    case vk::Control:
    case vk::Menu:
        keyBuffer.clear();
        break;
    case vk::Escape:
        keyBuffer = code(27);
        break;
    case vk::Left:
    case vk::Up:
    case vk::Right:
    case vk::Down:
        keyBuffer = code(arrowCode(shift, window));
        break;
    case vk::F4:
        if (shift & ssAlt)
            window.altF4();
        break;
    case vk::F7:
        keyBuffer = code(7);
        break;
    default:
        break;
    }
    if (virtualKey == vk::Left && (shift & ssCtrl))
        keyBuffer = code(133);
    if (virtualKey == vk::Right && (shift & ssCtrl))
        keyBuffer = code(137);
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
    pendingKey.clear();
}

} // namespace kalmira
