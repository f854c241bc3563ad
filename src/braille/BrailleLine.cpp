#include "braille/BrailleLine.h"

#include "base/Cp1250.h"
#include "keyboard/KeyHandling.h"
#include "keyboard/KeyboardFile.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "speech/Speech.h"
#include "texts/ResourceLocalizer.h"
#include "texts/TextId.h"

#include <algorithm>

namespace kalmira {

namespace {

bool isBlankCell(char ch)
{
    return static_cast<unsigned char>(ch) <= ' ';
}

bool isBlank(const std::string& row)
{
    return std::all_of(row.begin(), row.end(), isBlankCell);
}

// The column of the last character a row shows, 0 for a blank row.
int lastShownColumn(const std::string& row)
{
    int column = std::min(static_cast<int>(row.size()), kScreenColumns) - 1;
    while (column > 0 && isBlankCell(row[static_cast<std::size_t>(column)]))
        --column;
    return std::max(column, 0);
}

} // namespace

std::string brailleKeyText(const BrailleKey& key)
{
    using enum BrailleCommand;
    switch (key.command) {
    case Character: {
        const int byte = key.value < 32 ? -1 : unicodeToCp1250(static_cast<char32_t>(key.value));
        return byte < 0 ? std::string() : std::string(1, static_cast<char>(byte));
    }
    case Space: return " ";
    case Enter: return keyText(keycode::kEnter);
    case Backspace: return keyText(keycode::kBackspace);
    case Escape: return keyText(keycode::kEscape);
    case ArrowLeft: return keyText(keycode::kArrowLeft);
    case ArrowRight: return keyText(keycode::kArrowRight);
    case ArrowUp: return keyText(keycode::kArrowBase + keycode::kArrowUpBit);
    case ArrowDown: return keyText(keycode::kArrowBase + keycode::kArrowDownBit);
    default: return {};
    }
}

BrailleLine::BrailleLine(BrailleDisplay& display, std::function<long long()> clock)
    : display_(display), clock_(std::move(clock))
{
}

void BrailleLine::setEnabled(bool enabled)
{
    enabled_ = enabled;
    message_.clear();
    displayChanged();
}

int BrailleLine::printedRow()
{
    const int row = std::clamp<int>(screenCursor.getRow(), 0, kScreenRows - 1);
    // A print that ended its row leaves the position at the start of the
    // next, still empty: the reader is reading what was just printed, which
    // is the row above.
    if (screenCursor.getCol() == 0 && row > 0 && isBlank(screenLines()[static_cast<std::size_t>(row)]))
        return row - 1;
    return row;
}

int BrailleLine::windowOfPrint(int width) const
{
    const int row = std::clamp<int>(screenCursor.getRow(), 0, kScreenRows - 1);
    const int shown = printedRow();
    // A print that ended its row is read where it ended, which is where the
    // question just spoken stands; otherwise at the print position (the
    // column after a full row still on its last cell).
    const int column = shown != row ? lastShownColumn(screenLines()[static_cast<std::size_t>(shown)])
                                    : std::min<int>(screenCursor.getCol(), kScreenColumns - 1);
    return column / width * width;
}

bool BrailleLine::screenMovedSincePan() const
{
    return screenCursor.getRow() != pannedRow_ || screenCursor.getCol() != pannedColumn_ ||
           screenLines() != pannedLines_;
}

void BrailleLine::setRunning(bool running)
{
    running_ = running;
    followCursor_ = true;
    waiting_.clear();
    if (!running) {
        // The review starts where the display showed last, where the user's
        // attention was.
        reviewRow_ = printedRow();
        offset_ = display_.cells() > 0 ? windowOfPrint(display_.cells()) : 0;
    }
    refresh();
}

void BrailleLine::setCommandLine(std::function<EditedLine()> state, std::function<void(int)> moveCursor)
{
    commandLine_ = std::move(state);
    moveCursor_ = std::move(moveCursor);
    lineInUse_ = false;
}

EditedLine BrailleLine::edited() const
{
    return commandLine_ ? commandLine_() : EditedLine{};
}

bool BrailleLine::commandLineInUse() const
{
    const EditedLine line = edited();
    return line.editing || line.busy;
}

void BrailleLine::noticeCommandLine(const EditedLine& line)
{
    const bool inUse = line.editing || line.busy;
    if (inUse == lineInUse_)
        return;
    lineInUse_ = inUse;
    followCursor_ = true;
    // As at the end of a run: the review starts where the display showed
    // last, on what the command printed.
    if (!inUse && !running_)
        reviewRow_ = shownRow_;
}

void BrailleLine::setScreenReaderRunning(bool running)
{
    if (screenReader_ == running)
        return;
    screenReader_ = running;
    displayChanged();
}

bool BrailleLine::wantsDisplay() const
{
    return enabled_ && (running_ || !screenReader_ || commandLineInUse());
}

void BrailleLine::displayChanged()
{
    shownValid_ = false;
    refresh();
}

void BrailleLine::write(std::string text, int cursor)
{
    if (shownValid_ && text == shownText_ && cursor == shownCursor_)
        return;
    shownText_ = text;
    shownCursor_ = cursor;
    shownValid_ = true;
    display_.write(text, cursor);
}

void BrailleLine::refresh()
{
    const int width = display_.cells();
    const EditedLine line = edited();
    noticeCommandLine(line);
    if (!wantsDisplay() || width <= 0)
        return;
    if (width != width_) {
        // A display that changed its width is drawn at the new one at once,
        // its windows laid out in steps of it.
        width_ = width;
        offset_ = std::min(offset_, kScreenColumns - 1) / width * width;
        messageOffset_ = messageOffset_ / width * width;
        shownValid_ = false;
    }
    if (!message_.empty()) {
        std::string part =
            message_.substr(static_cast<std::size_t>(messageOffset_), static_cast<std::size_t>(width));
        part.resize(static_cast<std::size_t>(width), ' ');
        write(std::move(part), -1);
        return;
    }
    if (!running_ && line.editing)
        return showEditedLine(line, width);
    int row = reviewRow_;
    int cursor = -1;
    // A command's prints show as a run's do.
    if (running_ || line.busy) {
        // A pan key only looks: the next print brings the print position
        // back, with what was just printed.
        if (!followCursor_ && screenMovedSincePan())
            followCursor_ = true;
        if (followCursor_)
            offset_ = windowOfPrint(width);
        row = std::clamp<int>(screenCursor.getRow(), 0, kScreenRows - 1);
        const int shown = printedRow();
        if (shown != row)
            return writeRow(shown, -1);
        const int column = std::min<int>(screenCursor.getCol(), kScreenColumns - 1);
        if (column >= offset_ && column < offset_ + width)
            cursor = column - offset_;
    }
    writeRow(row, cursor);
}

void BrailleLine::showEditedLine(const EditedLine& line, int width)
{
    // The place of the cursor on the screen; after a line that fills its row
    // that is where the next character goes, the start of the next row.
    const int at = line.row * kScreenColumns + line.column + std::clamp(line.cursor, 0, line.length);
    int cursorRow = at / kScreenColumns;
    int cursorColumn = at % kScreenColumns;
    if (cursorRow > kScreenRows - 1) {
        cursorRow = kScreenRows - 1;
        cursorColumn = kScreenColumns - 1;
    }
    cursorRow = std::max(cursorRow, 0);
    // The display's navigation keys only look: the next key the line takes,
    // or a print, brings its cursor back.
    if (!followCursor_ && (line.keys != pannedKeys_ || screenMovedSincePan()))
        followCursor_ = true;
    if (followCursor_) {
        reviewRow_ = cursorRow;
        offset_ = cursorColumn / width * width;
    }
    const bool inView = reviewRow_ == cursorRow && cursorColumn >= offset_ && cursorColumn < offset_ + width;
    writeRow(reviewRow_, inView ? cursorColumn - offset_ : -1);
}

void BrailleLine::lookAway()
{
    if (!followCursor_)
        return;
    followCursor_ = false;
    pannedLines_ = screenLines();
    pannedRow_ = screenCursor.getRow();
    pannedColumn_ = screenCursor.getCol();
    pannedKeys_ = edited().keys;
}

bool BrailleLine::routeToLine(int column)
{
    const EditedLine line = edited();
    if (!line.editing || !moveCursor_)
        return false;
    const int start = line.row * kScreenColumns + line.column;
    const int end = start + line.length;
    const int at = reviewRow_ * kScreenColumns + column;
    // The blanks after the line on its last row stand for its end, as the
    // End key's place.
    const int lastRow = end / kScreenColumns;
    if (at < start || (at > end && reviewRow_ != lastRow))
        return false;
    stopSpeech();
    moveCursor_(std::min(at, end) - start);
    return true;
}

void BrailleLine::writeRow(int row, int cursor)
{
    shownRow_ = row;
    const int width = display_.cells();
    std::string text = screenLines()[static_cast<std::size_t>(row)];
    text.resize(static_cast<std::size_t>(kScreenColumns), ' ');
    // A control character would reach the display as whatever the text
    // table makes of it; the screen shows it as a blank.
    for (char& ch : text)
        if (static_cast<unsigned char>(ch) < 32)
            ch = ' ';
    text = text.substr(static_cast<std::size_t>(std::min(offset_, kScreenColumns)),
                       static_cast<std::size_t>(width));
    text.resize(static_cast<std::size_t>(width), ' ');
    write(std::move(text), cursor);
}

void BrailleLine::showMessage(const std::string& text)
{
    if (!wantsDisplay() || text.empty())
        return;
    message_ = text;
    for (char& ch : message_)
        if (static_cast<unsigned char>(ch) < 32)
            ch = ' ';
    messageOffset_ = 0;
    messageUntilMs_ = clock_() + kBrailleMessageMs;
    refresh();
}

void BrailleLine::tick()
{
    if (!message_.empty() && clock_() >= messageUntilMs_) {
        message_.clear();
        refresh();
    }
}

void BrailleLine::handleKey(const BrailleKey& key)
{
    const BrailleCommand command = key.command;
    if (!message_.empty()) {
        const int width = std::max(display_.cells(), 1);
        const int length = static_cast<int>(message_.size());
        // A long message is read with the pan keys.
        if (command == BrailleCommand::PanRight && messageOffset_ + width < length) {
            messageOffset_ += width;
            messageUntilMs_ = clock_() + kBrailleMessageMs;
            refresh();
            return;
        }
        if (command == BrailleCommand::PanLeft && messageOffset_ > 0) {
            messageOffset_ = std::max(messageOffset_ - width, 0);
            messageUntilMs_ = clock_() + kBrailleMessageMs;
            refresh();
            return;
        }
        // Any other key puts the message away and does what it does: a key
        // that only cleared the cover would have to be pressed again, and
        // the user would not know it.
        message_.clear();
        act(key);
        refresh();
        return;
    }
    act(key);
}

void BrailleLine::act(const BrailleKey& key)
{
    const BrailleCommand command = key.command;
    const std::string typed = brailleKeyText(key);
    if (!typed.empty()) {
        const bool control = command != BrailleCommand::Character && command != BrailleCommand::Space;
        if (running_ && (!keyBuffer.empty() || !waiting_.empty())) {
            if (waiting_.size() < kMaxWaitingKeys)
                waiting_.push_back({typed, control});
            deliverWaitingKeys();
            return;
        }
        deliverKeyText(typed, control);
        return;
    }
    if (command == BrailleCommand::Character)
        return; // a character of no code page position types nothing
    const EditedLine line = edited();
    if (running_ || (line.busy && !line.editing)) {
        // The program's keys are its own; the pan keys only look along the
        // print row until the next print brings the print position back.
        if (command == BrailleCommand::PanLeft || command == BrailleCommand::PanRight) {
            panRow(command == BrailleCommand::PanRight);
            refresh();
        }
        return;
    }
    if (!wantsDisplay())
        return;
    if (line.editing && command != BrailleCommand::Route) {
        // Noted before the move: the window shown is the cursor's.
        refresh();
        lookAway();
    }
    navigate(key);
}

void BrailleLine::deliverWaitingKeys()
{
    while (!waiting_.empty() && (keyBuffer.empty() || lineInputActive())) {
        const WaitingKey next = waiting_.front();
        waiting_.pop_front();
        deliverKeyText(next.text, next.control);
    }
}

void BrailleLine::panRow(bool right)
{
    const int width = std::max(display_.cells(), 1);
    lookAway();
    if (right && offset_ + width < kScreenColumns)
        offset_ += width;
    else if (!right && offset_ > 0)
        offset_ = std::max(offset_ - width, 0);
}

void BrailleLine::atEnd(bool top)
{
    // The ends are shown, not sounded: the user may be reading in silence.
    if (top)
        showMessage(text(TextId::line) + " 1");
    else
        showMessage(text(TextId::endOfScreen));
}

void BrailleLine::navigate(const BrailleKey& key)
{
    const BrailleCommand command = key.command;
    const int width = std::max(display_.cells(), 1);
    const int lastPage = (kScreenColumns - 1) / width * width;
    switch (command) {
    case BrailleCommand::LineUp:
        if (reviewRow_ == 0)
            return atEnd(true);
        --reviewRow_;
        offset_ = 0;
        break;
    case BrailleCommand::LineDown:
        if (reviewRow_ == kScreenRows - 1)
            return atEnd(false);
        ++reviewRow_;
        offset_ = 0;
        break;
    case BrailleCommand::Top:
        reviewRow_ = 0;
        offset_ = 0;
        break;
    case BrailleCommand::Bottom:
        reviewRow_ = kScreenRows - 1;
        offset_ = 0;
        break;
    case BrailleCommand::PanRight:
        // Across the end of a row the review goes on at the next, as
        // reading does.
        if (offset_ < lastPage) {
            offset_ += width;
        } else if (reviewRow_ < kScreenRows - 1) {
            ++reviewRow_;
            offset_ = 0;
        } else {
            return atEnd(false);
        }
        break;
    case BrailleCommand::PanLeft:
        if (offset_ > 0) {
            offset_ = std::max(offset_ - width, 0);
        } else if (reviewRow_ > 0) {
            --reviewRow_;
            offset_ = lastPage;
        } else {
            return atEnd(true);
        }
        break;
    case BrailleCommand::Route: {
        if (key.value >= static_cast<std::uint32_t>(width))
            return;
        const int column = offset_ + static_cast<int>(key.value);
        if (column >= kScreenColumns || routeToLine(column))
            return;
        const std::string& row = screenLines()[static_cast<std::size_t>(reviewRow_)];
        const char ch =
            static_cast<std::size_t>(column) < row.size() ? row[static_cast<std::size_t>(column)] : ' ';
        stopSpeech();
        speakWait(echoName(ch));
        return;
    }
    default: return;
    }
    refresh();
}

} // namespace kalmira
