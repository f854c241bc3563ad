#pragma once

#include <functional>
#include <string>

namespace kalmira {

// The line editor of INPUT and LINE INPUT: reads keys until Enter, showing
// each typed character at the print position and echoing it by echoMode
// (0 a click, 1 the character's name from the key echo table, 2 each word
// when a blank or Enter ends it). Backspace removes the character before the
// cursor, Esc the whole line; Left, Right and Ctrl with them move the cursor
// and say what they reach, as the command line's editing line does. Keys pressed before the editor began are
// forgotten: they only silenced speech. Waits for keys without using the processor; `poll` runs after every
// wait and may throw to end the run. Returns the line, Windows-1250, at most maxLength characters (and at
// most the editing line's 255); the print position is then at the start of the next row.
std::string editInputLine(std::size_t maxLength, const std::function<void()>& poll);

} // namespace kalmira
