#pragma once

#include <array>
#include <cstdint>
#include <string>

// The emulated text screen of the notetaker: 24 logical rows of 80 single-byte
// (Windows-1250) columns and the print position. The rows are the model; the
// main window's memo only shows them.
namespace kalmira {

constexpr int kScreenRows = 24;
constexpr int kScreenColumns = 80;

// The print position: plain object, no virtual operations.
class tscrcursor {
public:
    tscrcursor() = default;
    void setCol(std::uint8_t value) { col = value; }
    void setRow(std::uint8_t value) { row = value; }
    std::uint8_t getCol() const { return col; }
    std::uint8_t getRow() const { return row; }

private:
    std::uint8_t col = 0; // 0..80: column of the next write
    std::uint8_t row = 0; // 0..23
};

extern tscrcursor screenCursor;

// The tab stops of a print that ends in mode 2: every kTabWidth columns; a
// print that ends at kLastTabColumn or beyond goes on at the next row instead.
constexpr int kTabWidth = 8;
constexpr int kLastTabColumn = 73;

// How the current print ends: 0 new row, 1 stay, 2 next tab stop; other
// values act as 1.
extern std::uint8_t printEndMode;

using ScreenLines = std::array<std::string, kScreenRows>;

// Row 0 is the top. A row never written to is empty; a written row holds
// exactly 80 characters.
const ScreenLines& screenLines();

// Start-up: 24 empty rows. The cursor is left alone.
void prepareScreen();

// Places a text at the print position under printEndMode; no speech.
void screenWrite(const std::string& text);

// Writes the text and speaks it; returns when the speech has ended.
void printText(const std::string& text, std::uint8_t endMode);

// A message on a row of its own (an error, "ready"): a print that stayed on
// its row (PRINT "X";) has that row ended first.
void beginOwnRow();

// Before each run: the sound defaults back to 1 and the column to 0. The row
// stays, so a run continues where the previous one ended.
void resetRuntime();

} // namespace kalmira
