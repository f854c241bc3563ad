#include "basic/EditingLine.h"
#include "basic/BasicTexts.h"

#include "base/Cp1250.h"
#include "base/Host.h"
#include "files/SafeFile.h"
#include "keyboard/KeyboardFile.h"
#include "keyboard/KeyboardState.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "runtime/SoundCommands.h"
#include "texts/ResourceLocalizer.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace kalmira {

namespace {

// A history file holds no more than its lines at their longest.
constexpr std::size_t kMaxHistoryFileBytes = LineHistory::kHistorySize * (EditingLine::kMaxLength + 2);

bool isBlank(char c)
{
    return c == ' ';
}

std::string lineEndText()
{
    return basicText(BasicText::lineEnd);
}

std::string emptyLineText()
{
    return text(TextId::emptyLine);
}

} // namespace

void LineHistory::add(const std::string& line)
{
    if (line.empty() || (!lines_.empty() && lines_.back() == line))
        return;
    lines_.push_back(line.substr(0, longest_));
    while (lines_.size() > kHistorySize)
        lines_.pop_front();
}

LineHistory LineHistory::read(const std::filesystem::path& path)
{
    LineHistory h;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return h;
    // The end of a file too long for the history holds its newest lines.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff from =
        std::max<std::streamoff>(0, size - static_cast<std::streamoff>(kMaxHistoryFileBytes));
    in.seekg(from);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, size - from)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    std::string_view kept = bytes;
    if (from > 0) // the first line is cut
        kept.remove_prefix(kept.find('\n') == std::string_view::npos ? kept.size() : kept.find('\n') + 1);
    for (std::string& line : splitLines(kept)) {
        // Control characters cannot be typed into a line.
        line.erase(std::remove_if(line.begin(), line.end(),
                                  [](char c) { return static_cast<unsigned char>(c) < 32; }),
                   line.end());
        h.add(line);
    }
    return h;
}

bool LineHistory::save(const std::filesystem::path& path) const
{
    std::string bytes;
    for (const std::string& line : lines_)
        bytes += line + "\n";
    return replaceFile(path.string(), bytes);
}

void EditingLine::start(const std::string& text)
{
    text_.clear();
    for (const char ch : text)
        if (static_cast<unsigned char>(ch) >= 32 && text_.size() < maxLength_)
            text_.push_back(ch);
    cursor_ = text_.size();
    recalled_ = 0;
    typing_.clear();
}

LineKey lineKeyOf(char ch, bool control)
{
    const auto code = static_cast<unsigned char>(ch);
    switch (code) {
    case keycode::kEnter: return LineKey::enter;
    case keycode::kBackspace: return LineKey::backspace;
    case keycode::kEscape: return LineKey::clear;
    default: break;
    }
    if (!control)
        return code < 32 ? LineKey::none : LineKey::type;
    switch (code) {
    case keycode::kArrowLeft: return LineKey::left;
    case keycode::kArrowRight: return LineKey::right;
    case keycode::kCtrlLeft: return LineKey::wordLeft;
    case keycode::kCtrlRight: return LineKey::wordRight;
    case keycode::kArrowBase + keycode::kArrowUpBit: return LineKey::previous;
    case keycode::kArrowBase + keycode::kArrowDownBit: return LineKey::next;
    case keycode::kLineHome: return LineKey::home;
    case keycode::kLineEnd: return LineKey::end;
    case keycode::kLineDelete: return LineKey::deleteAtCursor;
    case keycode::kLineRead: return LineKey::readLine;
    default: break;
    }
    // The other control codes (F7, Shift+Backspace, the arrows held
    // together) type nothing; a character key's code below the arrows' is
    // its character.
    return code < 32 || code >= keycode::kArrowBase ? LineKey::none : LineKey::type;
}

bool EditingLine::type(char ch)
{
    if (static_cast<unsigned char>(ch) < 32 || text_.size() >= maxLength_)
        return false;
    text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(cursor_), ch);
    ++cursor_;
    return true;
}

std::string EditingLine::wordBeforeCursor() const
{
    std::size_t end = cursor_;
    while (end > 0 && isBlank(text_[end - 1]))
        --end;
    std::size_t start = end;
    while (start > 0 && !isBlank(text_[start - 1]))
        --start;
    return text_.substr(start, end - start);
}

std::string EditingLine::characterAtCursor() const
{
    return cursor_ < text_.size() ? echoName(text_[cursor_]) : lineEndText();
}

std::string EditingLine::wordAt(std::size_t at) const
{
    if (at >= text_.size())
        return lineEndText();
    if (isBlank(text_[at]))
        return echoName(text_[at]);
    std::size_t end = at;
    while (end < text_.size() && !isBlank(text_[end]))
        ++end;
    return text_.substr(at, end - at);
}

std::string EditingLine::left()
{
    if (cursor_ > 0)
        --cursor_;
    return characterAtCursor();
}

std::string EditingLine::right()
{
    if (cursor_ < text_.size())
        ++cursor_;
    return characterAtCursor();
}

std::string EditingLine::wordLeft()
{
    while (cursor_ > 0 && isBlank(text_[cursor_ - 1]))
        --cursor_;
    while (cursor_ > 0 && !isBlank(text_[cursor_ - 1]))
        --cursor_;
    return wordAt(cursor_);
}

std::string EditingLine::wordRight()
{
    while (cursor_ < text_.size() && !isBlank(text_[cursor_]))
        ++cursor_;
    while (cursor_ < text_.size() && isBlank(text_[cursor_]))
        ++cursor_;
    return wordAt(cursor_);
}

std::string EditingLine::home()
{
    cursor_ = 0;
    return text_.empty() ? emptyLineText() : characterAtCursor();
}

std::string EditingLine::end()
{
    cursor_ = text_.size();
    return lineEndText();
}

std::string EditingLine::moveTo(std::size_t at)
{
    cursor_ = std::min(at, text_.size());
    return characterAtCursor();
}

std::string EditingLine::backspace()
{
    if (cursor_ == 0)
        return {};
    const char removed = text_[cursor_ - 1];
    text_.erase(--cursor_, 1);
    return echoName(removed);
}

std::string EditingLine::deleteAtCursor()
{
    if (cursor_ >= text_.size())
        return {};
    const char removed = text_[cursor_];
    text_.erase(cursor_, 1);
    return echoName(removed);
}

std::string EditingLine::bring(const std::string& line)
{
    text_ = line.substr(0, maxLength_);
    cursor_ = text_.size();
    return readLine();
}

std::string EditingLine::previous()
{
    if (history_ == nullptr || recalled_ >= history_->lines().size())
        return {};
    if (recalled_ == 0)
        typing_ = text_;
    ++recalled_;
    return bring(history_->lines()[history_->lines().size() - recalled_]);
}

std::string EditingLine::next()
{
    if (history_ == nullptr || recalled_ == 0)
        return {};
    --recalled_;
    return bring(recalled_ == 0 ? typing_ : history_->lines()[history_->lines().size() - recalled_]);
}

std::string EditingLine::readLine() const
{
    return text_.empty() ? emptyLineText() : text_;
}

void EditingLine::clear()
{
    text_.clear();
    cursor_ = 0;
}

std::string EditingLine::enter()
{
    std::string line = std::move(text_);
    if (history_ != nullptr)
        history_->add(line);
    start();
    return line;
}

std::string EditingLine::apply(LineKey key)
{
    switch (key) {
    case LineKey::clear: clear(); return {};
    case LineKey::backspace: return backspace();
    case LineKey::deleteAtCursor: return deleteAtCursor();
    case LineKey::left: return left();
    case LineKey::right: return right();
    case LineKey::wordLeft: return wordLeft();
    case LineKey::wordRight: return wordRight();
    case LineKey::home: return home();
    case LineKey::end: return end();
    case LineKey::previous: return previous();
    case LineKey::next: return next();
    case LineKey::readLine: return readLine();
    case LineKey::none:
    case LineKey::type:
    case LineKey::enter: break;
    }
    return {};
}

std::string EditingLine::typedEcho(char ch, bool namedByScreenReader) const
{
    if (echoMode == 1)
        return namedByScreenReader ? std::string() : echoName(ch);
    // A blank after a blank ends no word.
    if (echoMode == 2 && isBlank(ch) && cursor_ >= 2 && !isBlank(text_[cursor_ - 2]))
        return wordBeforeCursor();
    return {};
}

std::string EditingLine::enterEcho() const
{
    if (echoMode == 2 && cursor_ == text_.size() && !text_.empty() && !isBlank(text_.back()))
        return wordBeforeCursor();
    return {};
}

void ShownLine::begin()
{
    row_ = screenCursor.getRow();
    col_ = screenCursor.getCol();
    shown_.clear();
}

namespace {

// Where a place in the line begun at row, col stands: its row, which may be
// above the screen or, for the place after a line that fills its last row,
// one below the rows shown, and its column.
void positionOf(int row, int col, std::size_t at, int& r, int& c)
{
    const long pos = col + static_cast<long>(at);
    r = row + static_cast<int>(pos / kScreenColumns);
    c = static_cast<int>(pos % kScreenColumns);
}

// The print position at a place in the line; atEnd for the place after its
// last character, which for a line that ends at the end of a row is past its
// last column, as a print leaves it.
void placeAt(int row, int col, std::size_t at, bool atEnd)
{
    int r = 0, c = 0;
    positionOf(row, col, at, r, c);
    if (c == 0 && (col > 0 || at > 0) && atEnd) {
        --r;
        c = kScreenColumns;
    }
    if (r < 0) { // scrolled off the top: the nearest place shown
        r = 0;
        c = 0;
    }
    r = std::min(r, kScreenRows - 1);
    screenCursor.setRow(static_cast<std::uint8_t>(r));
    screenCursor.setCol(static_cast<std::uint8_t>(c));
}

} // namespace

void ShownLine::show(const EditingLine& line)
{
    const std::string& text = line.text();
    // Only what changed is written again, and blanks over what a longer line
    // showed before.
    const std::size_t common = std::min(shown_.size(), text.size());
    std::size_t from = 0;
    // Typing at the end, the usual case, is found with one compare.
    if (std::memcmp(shown_.data(), text.data(), common) == 0)
        from = common;
    while (from < common && shown_[from] == text[from])
        ++from;
    std::string written = text.substr(from);
    if (shown_.size() > text.size())
        written.append(shown_.size() - text.size(), ' ');
    shown_.resize(from);
    shown_.append(text, from);
    // The part above the screen is gone with the rows that scrolled.
    const long firstShown = static_cast<long>(-row_) * kScreenColumns - col_;
    if (firstShown > static_cast<long>(from)) {
        const auto skip = static_cast<std::size_t>(firstShown) - from;
        written.erase(0, std::min(skip, written.size()));
        from = static_cast<std::size_t>(firstShown);
    }
    if (!written.empty()) {
        // A change that begins past the last row shown begins at the end of
        // that row, so that the print scrolls the screen.
        placeAt(row_, col_, from, true);
        const std::uint8_t savedMode = printEndMode;
        printEndMode = 1;
        screenWrite(written);
        printEndMode = savedMode;
        int lastRow = 0, lastCol = 0;
        positionOf(row_, col_, from + written.size() - 1, lastRow, lastCol);
        if (lastRow > kScreenRows - 1)
            row_ -= lastRow - (kScreenRows - 1); // the screen scrolled under the line
    }
    placeAt(row_, col_, line.cursor(), line.cursor() == text.size());
    host().screenChanged();
}

std::string typeAndEcho(EditingLine& line, ShownLine& shown, char ch, bool namedByScreenReader)
{
    // The click of the sound bank that echoes a key in the sounds mode.
    constexpr double kEchoClick = 15;
    if (!line.type(ch))
        return {};
    shown.show(line);
    if (echoMode != 0)
        return line.typedEcho(ch, namedByScreenReader);
    echoClick(kEchoClick);
    return {};
}

void ShownLine::finish(const EditingLine& line)
{
    placeAt(row_, col_, line.text().size(), true);
    printEndMode = 0;
    screenWrite("");
    host().screenChanged();
}

} // namespace kalmira
