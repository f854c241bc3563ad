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

bool isBlank(const std::string& row)
{
    return std::all_of(row.begin(), row.end(), [](char ch) { return ch == ' ' || ch == '\0'; });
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

void BrailleLine::setRunning(bool running)
{
    running_ = running;
    followCursor_ = true;
    waiting_.clear();
    if (!running) {
        reviewRow_ = printedRow();
        offset_ = 0;
    }
    refresh();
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
    return enabled_ && (running_ || !screenReader_);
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
    if (!wantsDisplay() || width <= 0)
        return;
    if (!message_.empty()) {
        std::string part =
            message_.substr(static_cast<std::size_t>(messageOffset_), static_cast<std::size_t>(width));
        part.resize(static_cast<std::size_t>(width), ' ');
        write(std::move(part), -1);
        return;
    }
    int row = reviewRow_;
    int cursor = -1;
    if (running_) {
        row = std::clamp<int>(screenCursor.getRow(), 0, kScreenRows - 1);
        if (printedRow() != row) {
            if (followCursor_)
                offset_ = 0;
            return writeRow(row - 1, -1);
        }
        // The column after a full row is still shown on its last cell.
        const int column = std::min<int>(screenCursor.getCol(), kScreenColumns - 1);
        if (followCursor_)
            offset_ = column / width * width;
        if (column >= offset_ && column < offset_ + width)
            cursor = column - offset_;
    }
    writeRow(row, cursor);
}

void BrailleLine::writeRow(int row, int cursor)
{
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
    const bool pan = command == BrailleCommand::PanLeft || command == BrailleCommand::PanRight;
    const std::string typed = brailleKeyText(key);
    if (!message_.empty()) {
        const int width = std::max(display_.cells(), 1);
        const int length = static_cast<int>(message_.size());
        // A long message is read with the pan keys; past either end, or on
        // any other key, the row comes back.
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
        message_.clear();
        refresh();
        // A key that types is not lost to the message: a running program
        // waits for it.
        if (typed.empty())
            return;
    }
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
    if (running_) {
        // The program's keys are its own; the pan keys only look along the
        // print row until the next print brings the print position back.
        if (pan) {
            panRow(command == BrailleCommand::PanRight);
            refresh();
        }
        return;
    }
    if (!wantsDisplay())
        return;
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
    followCursor_ = false;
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
        if (column >= kScreenColumns)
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
