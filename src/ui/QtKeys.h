#pragma once

#include <QString>
#include <Qt>

class QKeyEvent;

// From Qt's key events to the virtual-key codes and characters the key
// handlers speak of.
namespace kalmira {

// The code of a physical key Qt has no name for (a vendor's extra key).
inline constexpr int kUnnamedKey = 0xFF;

// The virtual-key code of the key: letters by the key that types them
// ('A'..'Z'), digits, the arrows, function keys, Space, Enter, Backspace,
// Esc, Tab, Shift, Ctrl, Alt, the lock, system and editing keys; any other
// key that types something, and a dead accent key, counts as a character key
// (0xBA); any other physical key kUnnamedKey; 0 only for an event of no key.
int virtualKeyOf(const QKeyEvent& event);

// Shift, Alt and Ctrl as the handlers' shift state.
unsigned shiftStateOf(Qt::KeyboardModifiers modifiers);

// The character the key types, in Windows-1250: -1 when it types none. Ctrl
// with a letter gives 1..26; Alt with any key, Ctrl with a digit and Delete
// type none.
int typedCharacterOf(const QKeyEvent& event);

// Whether the key press asks a running BASIC program to break off: Ctrl with
// the Pause/Break key (under X11 the keysym Break, which Qt does not name),
// Ctrl with Cancel, and Ctrl+C, the classic interpreters' break key.
bool isBreakKey(const QKeyEvent& event);

} // namespace kalmira
