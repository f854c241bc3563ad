#include "runtime/Screen.h"

#include "base/Host.h"
#include "runtime/Keys.h"
#include "runtime/Sound.h"
#include "speech/Speech.h"

namespace kalmira {

tscrcursor screenCursor;
std::uint8_t printEndMode = 0;

namespace {

ScreenLines rows;

void padRow(std::string& row)
{
    if (row.size() < kScreenColumns)
        row.append(kScreenColumns - row.size(), ' ');
}

// Row r += 1, column 0; past the bottom the screen scrolls by one row.
void advanceRow(int& c, int& r)
{
    c = 0;
    ++r;
    if (r > kScreenRows - 1) {
        r = kScreenRows - 1;
        for (int i = 0; i + 1 < kScreenRows; ++i)
            rows[i] = std::move(rows[i + 1]);
        rows[kScreenRows - 1].clear();
    }
}

void overwrite(int r, int c, const std::string& piece)
{
    std::string& row = rows[r];
    padRow(row);
    row.replace(static_cast<std::size_t>(c), piece.size(), piece);
}

bool isPausePunctuation(char ch)
{
    return ch == '.' || ch == ',' || ch == ';' || ch == '?';
}

} // namespace

const ScreenLines& screenLines()
{
    return rows;
}

void prepareScreen()
{
    for (auto& row : rows)
        row.clear();
    host().screenChanged();
}

void screenWrite(const std::string& text)
{
    int c = screenCursor.getCol();
    int r = screenCursor.getRow();
    std::string rest = text;
    // A row holds only what can be shown: a control character that comes
    // this far (a tab or CHR$(1) in a listed line, in the line an error
    // quotes, in a file's name) takes a blank's place.
    for (char& ch : rest)
        if (static_cast<unsigned char>(ch) < 32)
            ch = ' ';

    while (rest.size() + static_cast<std::size_t>(c) > kScreenColumns) {
        const std::size_t take = static_cast<std::size_t>(kScreenColumns - c);
        overwrite(r, c, rest.substr(0, take));
        rest.erase(0, take);
        advanceRow(c, r);
    }
    overwrite(r, c, rest);
    c += static_cast<int>(rest.size());
    screenCursor.setCol(static_cast<std::uint8_t>(c));
    screenCursor.setRow(static_cast<std::uint8_t>(r));

    switch (printEndMode) {
    case 0: advanceRow(c, r); break;
    case 2:
        if (c >= kLastTabColumn) {
            advanceRow(c, r);
        } else {
            const int t = c % kTabWidth;
            if (t == 1)
                c += 1;
            else if (t >= 2)
                c += kTabWidth - t;
        }
        break;
    default: break;
    }
    screenCursor.setCol(static_cast<std::uint8_t>(c));
    screenCursor.setRow(static_cast<std::uint8_t>(r));
    host().screenChanged();
}

void printText(const std::string& text, std::uint8_t endMode)
{
    restartPollSchedule();
    printEndMode = endMode;
    screenWrite(text);
    if (text.empty())
        return;

    std::size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32)
        ++start;
    if (start < text.size() && isPausePunctuation(text[start])) {
        // A text that opens with punctuation is heard after a pause for each
        // mark, as on the device, and without the marks.
        while (start < text.size() && isPausePunctuation(text[start])) {
            programSleep(300);
            ++start;
        }
        speakWait(text.substr(start));
    } else {
        speakWait(text);
    }
}

void beginOwnRow()
{
    if (screenCursor.getCol() == 0)
        return;
    printEndMode = 0;
    screenWrite(std::string());
}

void resetRuntime()
{
    lastTimbre = 1;
    lastDuration = 1;
    screenCursor.setCol(0);
    // Keys typed before the run began were typed for no line of it; the
    // slot keeps its key, which the game's first wait takes.
    clearTypedKeys();
    host().screenChanged();
}

} // namespace kalmira
