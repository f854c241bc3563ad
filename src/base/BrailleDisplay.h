#pragma once

#include <cstdint>
#include <string>

// A refreshable braille display as the core sees it: a row of cells to
// write a text into and the keys the user presses on it. The platform's
// client implements it over BRLTTY; tests fake it. Everything here is
// called, and every key is reported, on the UI thread.
namespace kalmira {

// What a key of the display asks for, already told apart from the display's
// own key names by the client.
enum class BrailleCommand : std::uint8_t {
    Character, // a character typed on the braille keys; value: its code point
    Space,
    Enter,
    Backspace,
    Escape,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    LineUp,
    LineDown,
    Top,
    Bottom,
    PanLeft,
    PanRight,
    Route, // a routing key; value: the cell under it, 0 at the left
};

struct BrailleKey {
    BrailleCommand command = BrailleCommand::Character;
    std::uint32_t value = 0;
};

class BrailleDisplay {
public:
    virtual ~BrailleDisplay() = default;

    // The cells of the display while the program holds one; 0 while it does
    // not (no BRLTTY, not connected yet, a display of no cells, released).
    virtual int cells() const = 0;

    // Shows a Windows-1250 text of at most cells() characters, with the
    // cursor under the character at cursor (none when negative). Never
    // blocks and never raises: a refused write is the display's loss, not
    // the program's.
    virtual void write(const std::string& text, int cursor) = 0;
};

} // namespace kalmira
