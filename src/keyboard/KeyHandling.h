#pragma once

#include <string>

// The main window's key handling: every key silences speech and ends a
// sound's wait; keys reach the key slot as the running program expects them,
// typed characters at their release, control keys at their press, and six
// letter keys double as the dots of a braille cell.
namespace kalmira {

// Virtual-key codes of the keys the handlers name.
namespace vk {
constexpr int Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Menu = 18, Escape = 27, Space = 32;
constexpr int End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Delete = 46;
constexpr int F1 = 112, F2 = 113, F3 = 114, F4 = 115, F6 = 117, F7 = 118, F8 = 119;
// The dots 1 to 6 of the braille keyboard: F D S J K L.
constexpr int dotKeys[6] = {'F', 'D', 'S', 'J', 'K', 'L'};
} // namespace vk

// Modifiers held with a key.
enum ShiftState : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4 };

// What the handlers need of the window around them.
class KeyWindow {
public:
    virtual ~KeyWindow() = default;
    // Whether the key is down, in the key state of the event being handled.
    virtual bool isHeld(int virtualKey) const = 0;
    // Alt+F4: save the memory image, release the sound objects and end the
    // process at once.
    virtual void altF4() = 0;
    // The key event being handled happened before the text being spoken
    // began (a screen reader handed it on late): it must not cut that text.
    virtual bool keyPredatesSpeech() const { return false; }
};

// The character of the last key press, waiting for that key's release.
extern std::string pendingKey;
// The dots held at the last key press ("1".."123456"), " " for the space
// bar alone, or empty.
extern std::string brailleChord;

// Besides the key slot, every key goes to the keys typed for a line
// (runtime/Keys.h), in the order pressed: a control key at its press, a
// typed character at its press (so that keys a typist rolls over keep their
// order), a braille chord at its translation. A key whose press silenced
// speech or ended a sound's wait, outside a line being typed, is spent on
// that and goes only to the slot, where a game expects it. Home, End, Delete
// and F3, alone, go to the typed keys only (keycode::kLineHome and on).
void FormKeyDown(int virtualKey, unsigned shift, KeyWindow& window);
// ch: the typed character, Windows-1250.
void FormKeyPress(char ch, KeyWindow& window);
void FormKeyUp(int virtualKey, unsigned shift, KeyWindow& window);

// A key of another keyboard than the window's (the braille display's): it
// silences speech and ends a sound's wait as a key-down does, and its text
// reaches the key slot at once, whatever the six-key keyboard's state.
// control: a key that types no character (its text is a code).
void deliverKeyText(const std::string& keyText, bool control);

// 128 + 1 Up + 2 Down + 4 Left + 8 Right over the arrows held, + 16 with
// Shift, + 32 while Space is held.
int arrowCode(unsigned shift, const KeyWindow& window);

} // namespace kalmira
