#pragma once

#include <functional>
#include <string>

namespace kalmira {

class LineHistory;

// The line editor of INPUT and LINE INPUT: the command line's editing line
// (EditingLine.h) with its keys, its spoken feedback and its rows, read
// until Enter at the print position. Each typed character is echoed by
// echoMode (0 a click, 1 the character's name from the key echo table, 2
// each word when a blank or Enter ends it); the editing keys say what they
// reach or remove in every mode. Up and Down bring back the earlier answers
// in `answers` (none when null); the answer is kept there.
//
// It takes the keys typed for a line (runtime/Keys.h), so that a key typed
// ahead of it, or while an echo sounds, is kept, and one spent on silencing
// speech before the line began is not. The echo never holds a key back: the
// click plays on while the next key is taken, and a text that a key already
// typed would cut is not spoken. Waits for keys without using the
// processor; `poll` runs after every key and every wait and may throw to
// end the run. Returns the line, Windows-1250, at most maxLength
// characters; the print position is then at the start of the next row.
std::string editInputLine(std::size_t maxLength, const std::function<void()>& poll,
                          LineHistory* answers = nullptr);

} // namespace kalmira
