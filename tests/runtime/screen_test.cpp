#include "runtime/Screen.h"
#include "runtime/Sound.h"
#include "support/FakeHost.h"

#include <gtest/gtest.h>

namespace kalmira {
namespace {

using test::FakeHost;

std::string padded(const std::string& text)
{
    return text + std::string(80 - text.size(), ' ');
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetScreenState(); }
    void at(int col, int row)
    {
        screenCursor.setCol(static_cast<std::uint8_t>(col));
        screenCursor.setRow(static_cast<std::uint8_t>(row));
    }
    FakeHost host;
};

struct WriteCase {
    const char* name;
    int col, row;
    std::string text;
    std::uint8_t endMode;
    int wantCol, wantRow;
};

TEST_F(ScreenTest, CursorAfterWriteFollowsWrapAndEndMode)
{
    const WriteCase cases[] = {
        {"100 chars wrap onto a second row", 0, 5, std::string(100, 'x'), 0, 0, 7},
        {"11 chars at column 75 continue on the next row", 75, 5, "ABCDEFGHIJK", 1, 6, 6},
        {"end mode 0 on row 23 scrolls", 0, 23, "bottom", 0, 0, 23},
        {"tab stop after one char skips one column", 0, 0, "A", 2, 2, 0},
        {"tab stop after three chars goes to 8", 0, 0, "ABC", 2, 8, 0},
        {"tab stop at a multiple of 8 stays", 8, 0, "ABCDEFGH", 2, 16, 0},
        {"tab stop from column 73 takes a new row", 0, 0, std::string(73, 'y'), 2, 0, 1},
        {"tab stop at column 72 goes to 72", 0, 0, std::string(70, 'y'), 2, 72, 0},
        {"end mode 1 may leave column 80", 0, 3, std::string(80, 'z'), 1, 80, 3},
        {"other end modes act as 1", 0, 0, "abc", 7, 3, 0},
        {"empty text with end mode 0 moves on", 10, 4, "", 0, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::resetScreenState();
        at(c.col, c.row);
        printEndMode = c.endMode;
        screenWrite(c.text);
        EXPECT_EQ(screenCursor.getCol(), c.wantCol);
        EXPECT_EQ(screenCursor.getRow(), c.wantRow);
    }
}

TEST_F(ScreenTest, HundredCharactersFillTwoRowsPaddedToEighty)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += static_cast<char>('a' + i % 26);
    at(0, 2);
    printText(text, 0);
    EXPECT_EQ(screenLines()[2], text.substr(0, 80));
    EXPECT_EQ(screenLines()[3], padded(text.substr(80)));
    EXPECT_EQ(screenLines()[4], "");
}

TEST_F(ScreenTest, WrapAtColumn75SplitsWithoutRegardToWords)
{
    at(0, 0);
    printText(std::string(75, '.'), 1);
    printText("hello world", 1);
    EXPECT_EQ(screenLines()[0], std::string(75, '.') + "hello");
    EXPECT_EQ(screenLines()[1], padded(" world"));
    EXPECT_EQ(screenCursor.getCol(), 6);
}

TEST_F(ScreenTest, PrintOnBottomRowScrollsByOne)
{
    for (int r = 0; r < kScreenRows - 1; ++r) {
        at(0, r);
        printEndMode = 1;
        screenWrite("row" + std::to_string(r));
    }
    at(0, 23);
    printText("last", 0);
    EXPECT_EQ(screenLines()[0], padded("row1"));
    EXPECT_EQ(screenLines()[21], padded("row22"));
    EXPECT_EQ(screenLines()[22], padded("last"));
    EXPECT_EQ(screenLines()[23], "");
    EXPECT_EQ(screenCursor.getRow(), 23);
    EXPECT_EQ(screenCursor.getCol(), 0);
}

TEST_F(ScreenTest, LongTextScrollsAsManyRowsAsItNeeds)
{
    at(0, 23);
    printText(std::string(200, 'q'), 1);
    EXPECT_EQ(screenLines()[21], std::string(80, 'q'));
    EXPECT_EQ(screenLines()[22], std::string(80, 'q'));
    EXPECT_EQ(screenLines()[23], padded(std::string(40, 'q')));
    EXPECT_EQ(screenCursor.getRow(), 23);
    EXPECT_EQ(screenCursor.getCol(), 40);
}

TEST_F(ScreenTest, WriteOverwritesOnlyItsColumns)
{
    at(0, 0);
    printText("0123456789", 1);
    at(3, 0);
    printText("ab", 1);
    EXPECT_EQ(screenLines()[0], padded("012ab56789"));
}

TEST_F(ScreenTest, NextWriteAfterColumn80StartsOnTheNextRow)
{
    at(0, 0);
    printText(std::string(80, 'a'), 1);
    printText("b", 1);
    EXPECT_EQ(screenLines()[0], std::string(80, 'a'));
    EXPECT_EQ(screenLines()[1], padded("b"));
    EXPECT_EQ(screenCursor.getCol(), 1);
}

TEST_F(ScreenTest, EmptyTextBlanksTheRowAndSpeaksNothing)
{
    at(0, 4);
    printText("", 0);
    EXPECT_EQ(screenLines()[4], std::string(80, ' '));
    EXPECT_TRUE(host.spoken.empty());
    EXPECT_EQ(screenCursor.getRow(), 5);
}

TEST_F(ScreenTest, LineBreaksInATextNeverChangeTheRowCount)
{
    at(0, 0);
    printText("one\r\ntwo\nthree", 0);
    EXPECT_EQ(screenLines().size(), 24u);
    EXPECT_EQ(screenLines()[0].size(), 80u);
    EXPECT_EQ(screenCursor.getRow(), 1);
}

struct SpeechCase {
    const char* name;
    std::string text;
    std::vector<int> pauses;
    std::string spoken;
};

TEST_F(ScreenTest, LeadingPunctuationPausesThenSpeaksTheRest)
{
    const SpeechCase cases[] = {
        {"three dots: 900 ms then the words", "...and then", {300, 300, 300}, "and then"},
        {"blank, question mark, x", " ?x", {300}, "x"},
        {"only blanks are spoken unchanged", "   ", {}, "   "},
        {"plain text keeps its leading blanks", "  hi", {}, "  hi"},
        {"punctuation later in the text is spoken", "a, b.", {}, "a, b."},
        {"all four marks pause", ".,;?go", {300, 300, 300, 300}, "go"},
        {"a colon does not pause", ":x", {}, ":x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.sleeps.clear();
        host.spoken.clear();
        host.clockMs = 0;
        printText(c.text, 0);
        EXPECT_EQ(host.sleeps, c.pauses);
        ASSERT_EQ(host.spoken.size(), 1u);
        EXPECT_EQ(host.spoken[0].text, c.spoken);
        int total = 0;
        for (int p : c.pauses)
            total += p;
        EXPECT_EQ(host.spoken[0].atMs, total) << "speech starts after the pauses";
    }
}

TEST_F(ScreenTest, PunctuationOnlyTextPausesAndSpeaksNothing)
{
    printText("..", 0);
    EXPECT_EQ(host.sleeps, (std::vector<int>{300, 300}));
    EXPECT_TRUE(host.spoken.empty());
}

TEST_F(ScreenTest, EachPrintIsOneUtteranceInOrder)
{
    printText("first ", 1);
    printText("second", 0);
    ASSERT_EQ(host.spoken.size(), 2u);
    EXPECT_EQ(host.spoken[0].text, "first ");
    EXPECT_EQ(host.spoken[1].text, "second");
    EXPECT_EQ(screenLines()[0], padded("first second"));
}

TEST_F(ScreenTest, ResetRuntimeKeepsTheRowAndResetsSoundDefaults)
{
    at(33, 9);
    lastTimbre = 7;
    lastDuration = 250;
    resetRuntime();
    EXPECT_EQ(screenCursor.getCol(), 0);
    EXPECT_EQ(screenCursor.getRow(), 9);
    EXPECT_EQ(lastTimbre, 1);
    EXPECT_EQ(lastDuration, 1);
}

TEST_F(ScreenTest, CzechLettersAreStoredAsSingleBytes)
{
    const std::string hotovo = "p\xF8\xEDli\x9A"; // příliš in Windows-1250
    printText(hotovo, 0);
    EXPECT_EQ(screenLines()[0].substr(0, 6), hotovo);
    EXPECT_EQ(screenLines()[0].size(), 80u);
}

} // namespace
} // namespace kalmira
