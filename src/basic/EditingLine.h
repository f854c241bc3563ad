#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

// The editing line the command line and INPUT share: a text with a cursor
// that moves by character and by word, and the lines entered before it.
// Every operation returns what it says (Windows-1250), empty for nothing, so
// that the caller speaks it, shows it and puts it on the braille display as
// its own prints are; the model speaks nothing itself.
namespace kalmira {

// The command line's longest line: three rows and more, as the classic ones
// took.
constexpr std::size_t kMaxLineLength = 255;

// The lines entered before, oldest first, the last kHistorySize of them.
class LineHistory {
public:
    static constexpr std::size_t kHistorySize = 100;

    // longest: what a kept line is cut to.
    explicit LineHistory(std::size_t longest = kMaxLineLength) : longest_(longest) {}

    const std::deque<std::string>& lines() const { return lines_; }
    // An empty line or the same as the last one is not kept again.
    void add(const std::string& line);

    // The history file: one line each, Windows-1250. A missing file is an
    // empty history; a longer or wider one than the history keeps gives its
    // last lines, each cut to the editing line's length. save() writes
    // through the safe replace; false when the system refused, and the old
    // file is whole.
    static LineHistory read(const std::filesystem::path& path);
    bool save(const std::filesystem::path& path) const;

private:
    std::deque<std::string> lines_;
    std::size_t longest_;
};

// What one character of a key text does to the line. A control key's text
// is its code; a typed character is typed, but the characters Ctrl+M, Ctrl+H
// and Ctrl+[ type are Enter, Backspace and Esc, as on a terminal.
enum class LineKey {
    none,
    type,
    enter,
    clear,
    backspace,
    deleteAtCursor,
    left,
    right,
    wordLeft,
    wordRight,
    home,
    end,
    previous,
    next,
    readLine
};
LineKey lineKeyOf(char ch, bool control);

class EditingLine {
public:
    static constexpr std::size_t kMaxLength = kMaxLineLength;

    // maxLength: the longest line, kMaxLength on the command line, INPUT's
    // own limit there.
    explicit EditingLine(LineHistory* history = nullptr, std::size_t maxLength = kMaxLength)
        : history_(history), maxLength_(maxLength)
    {
    }

    const std::string& text() const { return text_; }
    std::size_t cursor() const { return cursor_; }

    // A new line with the text in it, the cursor at its end (EDIT, AUTO).
    void start(const std::string& text = {});
    // Inserts at the cursor; false when the line is full or the character
    // is a control character.
    bool type(char ch);
    // The word that ends just before the cursor: the word echo's.
    std::string wordBeforeCursor() const;

    // Cursor keys: each says the character reached, or the word for the
    // word steps; at the line's end "the end of the line".
    std::string left();
    std::string right();
    std::string wordLeft();
    std::string wordRight();
    std::string home();
    std::string end();
    // A braille display's routing key: the cursor to a place in the line (its
    // end at most), saying the character reached as left() and right() do.
    std::string moveTo(std::size_t at);
    // Say what they removed.
    std::string backspace();
    std::string deleteAtCursor();
    // Earlier lines: each says the line it brings; down past the newest
    // brings back what was being typed.
    std::string previous();
    std::string next();
    // The whole line, or "empty line".
    std::string readLine() const;
    // Esc: an empty line.
    void clear();

    // Enter: the line, kept in the history; the editing line is empty again.
    std::string enter();

    // An editing key (not type, enter or none): what it says. Esc says
    // nothing.
    std::string apply(LineKey key);

    // What F1's echo says of a character just typed: its name in the
    // characters mode, in the words mode the word a blank ends; nothing in
    // the sounds mode, which clicks.
    std::string typedEcho(char ch, bool namedByScreenReader = false) const;
    // What the echo says at Enter: in the words mode the word the line ends
    // with, unless a blank already said it.
    std::string enterEcho() const;

private:
    std::string characterAtCursor() const;
    std::string wordAt(std::size_t at) const;
    std::string bring(const std::string& line);

    std::string text_;
    std::size_t cursor_ = 0;
    LineHistory* history_;
    std::size_t maxLength_;
    std::size_t recalled_ = 0; // how far back Up has gone; 0 for the line being typed
    std::string typing_;       // that line, while an earlier one is shown
};

// Where the line stands on the screen: from where it began at the print
// position, over as many rows as it needs, with the print position at its
// cursor. show() writes it after every change, from the first character
// that changed, so that typing at the end of a long line costs no more than
// at its start; the screen scrolls as prints do, and the line's start moves
// up with it, also off the top for a line longer than the screen.
class ShownLine {
public:
    // The line begins at the print position.
    void begin();
    void show(const EditingLine& line);
    // After Enter: the print position at the start of the row after it.
    void finish(const EditingLine& line);

    // Where the line begins now, for a braille display to find it.
    int row() const { return row_; }
    int column() const { return col_; }

private:
    int row_ = 0, col_ = 0; // row_ is above the screen once the start scrolled off
    std::string shown_;
};

// A typed character into the line and onto the screen, with its echo as
// echoMode has it: the sounds mode's click is played here, a spoken echo is
// returned for the caller to say (empty when there is nothing to say, or
// the line was full).
std::string typeAndEcho(EditingLine& line, ShownLine& shown, char ch, bool namedByScreenReader);

} // namespace kalmira
