#pragma once

#include <cstddef>
#include <string>

namespace kalmira {

// The codes of the control keys as readKey hands them to a program, each the
// one character of its key text. The key handlers produce them; the programs
// compare against them.
namespace keycode {
constexpr unsigned char kBell = 7;            // F7
constexpr unsigned char kBackspace = 8;       // Backspace or F6
constexpr unsigned char kEnter = 13;          // Enter or F8
constexpr unsigned char kShiftBackspace = 25; // Shift with Backspace or F6
constexpr unsigned char kEscape = 27;
// An arrow key: the base plus a bit for each arrow held, plus Shift and Space.
constexpr unsigned char kArrowBase = 128;
constexpr unsigned char kArrowUpBit = 1, kArrowDownBit = 2, kArrowLeftBit = 4, kArrowRightBit = 8;
constexpr unsigned char kArrowShiftBit = 16, kArrowSpaceBit = 32;
constexpr unsigned char kArrowLeft = kArrowBase + kArrowLeftBit;   // 132, Left alone
constexpr unsigned char kArrowRight = kArrowBase + kArrowRightBit; // 136, Right alone
// Ctrl with Left or Right gives these in place of what the arrows made; they
// are also the codes of Up held with Left or Right.
constexpr unsigned char kCtrlLeft = 133;
constexpr unsigned char kCtrlRight = 137;
// The keys that only edit a typed line (Home, End, Delete, F3 to read the
// line): a program gets no key for them, so they go to the keys typed for a
// line and never to the slot. Their codes are control codes no key of the
// slot gives.
constexpr unsigned char kLineHome = 1;
constexpr unsigned char kLineEnd = 2;
constexpr unsigned char kLineDelete = 3;
constexpr unsigned char kLineRead = 4;
} // namespace keycode

// The key text of a code above.
inline std::string keyText(unsigned char code)
{
    return std::string(1, static_cast<char>(code));
}

// The text of the last key delivered and not yet read; one slot, not a queue.
// Filled by the main window's key handlers, emptied by readKey.
extern std::string keyBuffer;

// The keys on their way to a line of INPUT, in the order typed, beside the
// one-key slot: the slot is what a game polls, and keeps only the last key;
// a typed line must lose none. The key handlers put every key here that
// they deliver to the slot, except one spent on silencing speech or ending
// a sound's wait; a line takes them from the front. readKey's taking the
// slot consumes them all, as the slot's own rule drops all but the last; a
// run begins with none (resetRuntime), the slot with the key it holds.
struct TypedKey {
    std::string text;
    // A key that types no character (Enter, Backspace, Esc, an arrow, F7):
    // its text is a code, which for the arrows is also a letter's byte.
    bool control = false;
    // Typed on the keyboard beside a screen reader, whose key echo has named
    // it already: the characters echo leaves it to that voice, so that the
    // two never say the same key. A braille chord or a braille display's key
    // is named by the program alone.
    bool namedByScreenReader = false;
};

// Whether a screen reader runs while the keyboard's keys are typed; the
// window sets it before it hands a key on.
extern bool screenReaderNamesKeys;

// More than a paste of several lines; past it a key is dropped, so that a
// key held down in a program that never reads keys cannot fill memory.
constexpr std::size_t kMaxTypedKeys = 4096;

void queueTypedKey(const std::string& text, bool control, bool namedByScreenReader = false);
// The oldest key typed and not yet taken; false when there is none.
bool takeTypedKey(TypedKey& key);
bool typedKeysWaiting();
void clearTypedKeys();

// Whether a line of INPUT is being typed: every key then belongs to the
// line, also one that cuts the line's own echo short.
bool lineInputActive();
class LineInputScope {
public:
    LineInputScope();
    ~LineInputScope();
    LineInputScope(const LineInputScope&) = delete;
    LineInputScope& operator=(const LineInputScope&) = delete;
};

// Handles the waiting window messages, then returns the buffer's content and
// empties it, and with it the keys typed for a line. Never waits for a key:
// an empty text means that no key came. One call stands for a microsecond of
// the program's time: polls that run ahead of that pace sleep on the
// window's messages (PollPacer.h).
std::string readKey();

// The program spends time elsewhere: a print's speech, a tone, a click, a
// pause, a typed line. The next readKey begins a new schedule, so that the
// time is not made up by polls in a hurry and the wait lengthens the game's
// step as it always has.
void restartPollSchedule();

// The one-character text of the integer part of code, modulo 256.
std::string chr(double code);

} // namespace kalmira
