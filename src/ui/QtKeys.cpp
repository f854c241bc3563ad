#include "ui/QtKeys.h"

#include "base/Cp1250.h"
#include "keyboard/KeyHandling.h"

#include <QKeyEvent>

namespace kalmira {

int virtualKeyOf(const QKeyEvent& event)
{
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return vk::F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return vk::Back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return vk::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Shift: return vk::Shift;
    case Qt::Key_Control: return vk::Control;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return vk::Menu;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return 91;
    case Qt::Key_Super_R: return 92;
    case Qt::Key_Menu: return 93;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    default: break;
    }
    // Punctuation, national letters and the dead accent keys of national
    // layouts: a character key of its own.
    if (!event.text().isEmpty() || (key >= Qt::Key_Dead_Grave && key <= Qt::Key_Dead_Longsolidusoverlay))
        return 0xBA;
    // Every physical key has a code of 32 or more on the notetaker's
    // platform, so its release empties the key slot there; a key Qt cannot
    // name still comes with the window system's scan code.
    if (event.nativeScanCode() != 0 || (key != 0 && key != Qt::Key_unknown))
        return kUnnamedKey;
    return 0;
}

unsigned shiftStateOf(Qt::KeyboardModifiers modifiers)
{
    unsigned shift = 0;
    if (modifiers & Qt::ShiftModifier)
        shift |= ssShift;
    if (modifiers & Qt::AltModifier)
        shift |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        shift |= ssCtrl;
    return shift;
}

int typedCharacterOf(const QKeyEvent& event)
{
    const QString text = event.text();
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // On the notetaker's platform Alt with a key is a menu's key, never a
    // character, and Delete types nothing; X11 hands us their text anyway.
    if ((modifiers & Qt::AltModifier) || key == Qt::Key_Delete)
        return -1;
    if (modifiers & Qt::ControlModifier) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return 1 + (key - Qt::Key_A);
        // Ctrl types control characters only (Ctrl+[ is Esc); Ctrl with a
        // digit or a mark types nothing.
        if (text.isEmpty() || text.at(0).unicode() >= 32)
            return -1;
    }
    if (text.isEmpty())
        return -1;
    const int byte = unicodeToCp1250(text.at(0).unicode());
    return byte < 0 ? '?' : byte;
}

bool isBreakKey(const QKeyEvent& event)
{
    // X11's keysym Break: what Ctrl with the Pause key gives on a PC keyboard.
    constexpr quint32 kXkBreak = 0xFF6B;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (!(modifiers & Qt::ControlModifier) || (modifiers & Qt::AltModifier))
        return false;
    const int key = event.key();
    return key == Qt::Key_Pause || key == Qt::Key_Cancel || key == Qt::Key_C ||
           event.nativeVirtualKey() == kXkBreak;
}

} // namespace kalmira
