#pragma once

#include <functional>
#include <string>

namespace kalmira {

// The line editor of INPUT and LINE INPUT: reads keys until Enter, showing
// each typed character at the print position and echoing it by echoMode
// (0 a click, 1 the character's name from the key echo table, 2 each word
// when a blank or Enter ends it). Backspace removes the last character, Esc
// the whole line. It takes the keys typed for a line (runtime/Keys.h), so
// that a key typed ahead of it, or while an echo sounds, is kept, and one
// spent on silencing speech before the line began is not. The echo never
// holds a key back: the click plays on while the next key is taken, and an
// echo that a key already typed would cut is not spoken. Waits for keys
// without using the processor; `poll` runs after every key and every wait
// and may throw to end the run. Returns the line,
// Windows-1250, at most maxLength characters; the print position is then at
// the start of the next row.
std::string editInputLine(std::size_t maxLength, const std::function<void()>& poll);

} // namespace kalmira
