#pragma once

#include <QString>
#include <Qt>

class QKeyEvent;

// From Qt's key events to the virtual-key codes and characters the key
// handlers speak of.
namespace kalmira {

// The virtual-key code of the key: letters by the key that types them
// ('A'..'Z'), digits, the arrows, function keys, Space, Enter, Backspace,
// Esc, Tab, Shift, Ctrl, Alt and the editing keys; any other key that types
// something counts as a character key (a code of 32 or more); 0 for keys the
// handlers ignore.
int virtualKeyOf(const QKeyEvent& event);

// Shift, Alt and Ctrl as the handlers' shift state.
unsigned shiftStateOf(Qt::KeyboardModifiers modifiers);

// The character the key types, in Windows-1250: -1 when it types none. Ctrl
// with a letter gives 1..26.
int typedCharacterOf(const QKeyEvent& event);

} // namespace kalmira
