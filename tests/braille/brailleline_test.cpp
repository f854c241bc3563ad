#include "braille/BrailleLine.h"

#include "basic/BasicRun.h"
#include "basic/BasicSession.h"
#include "basic/CommandLine.h"
#include "keyboard/KeyHandling.h"
#include "keyboard/KeyboardFile.h"
#include "keyboard/KeyboardState.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "support/FakeHost.h"
#include "texts/ResourceLocalizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kalmira {
namespace {

// A display of a given width that keeps everything written to it.
class FakeDisplay final : public BrailleDisplay {
public:
    explicit FakeDisplay(int width) : width_(width) {}
    int cells() const override { return width_; }
    void write(const std::string& text, int cursor) override
    {
        EXPECT_LE(static_cast<int>(text.size()), width_);
        writes.push_back({text, cursor});
    }
    void setCells(int width) { width_ = width; }

    struct Write {
        std::string text;
        int cursor;
    };
    std::string text() const { return writes.empty() ? "<nothing>" : writes.back().text; }
    int cursor() const { return writes.empty() ? -2 : writes.back().cursor; }
    std::vector<Write> writes;

private:
    int width_;
};

std::string trimmed(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

BrailleKey key(BrailleCommand command, std::uint32_t value = 0)
{
    return {command, value};
}

class BrailleLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::resetScreenState();
        keyBuffer.clear();
        soundWait = false;
        languageBase = 2000;
    }
    void TearDown() override
    {
        languageBase = 1000;
        brailleKeys = false;
    }
    // Prints a row: the screen's own writer, then the refresh the window's
    // screen hook makes.
    void print(BrailleLine& line, const std::string& text, std::uint8_t endMode = 0)
    {
        printEndMode = endMode;
        screenWrite(text);
        line.refresh();
    }
    // 24 rows "r00 ...", each 80 columns, to review.
    void fillScreen()
    {
        for (int r = 0; r < kScreenRows; ++r) {
            std::string row = "r" + std::string(r < 10 ? "0" : "") + std::to_string(r);
            for (int c = static_cast<int>(row.size()); c < kScreenColumns; ++c)
                row += static_cast<char>('a' + c % 26);
            screenCursor.setRow(static_cast<std::uint8_t>(r));
            screenCursor.setCol(0);
            printEndMode = 1;
            screenWrite(row);
        }
        screenCursor.setRow(0);
        screenCursor.setCol(0);
    }
    test::FakeHost host;
    long long now() const { return host.clockMs; }
};

TEST_F(BrailleLineTest, DuringARunTheDisplayShowsThePrintRowPannedToThePrintPosition)
{
    // A row of 70 characters printed with the print position left after it
    // (mode 1), so that it sits at column 70.
    std::string row;
    for (int c = 0; c < 70; ++c)
        row += static_cast<char>('0' + c % 10);
    const struct Case {
        int width;
        int column; // the print position
        int offset; // first column shown
        int cursor;
    } cases[] = {
        {12, 0, 0, 0},
        {12, 11, 0, 11},
        {12, 12, 12, 0},
        {12, 70, 60, 10},
        {12, 79, 72, 7},
        {40, 39, 0, 39},
        {40, 40, 40, 0},
        {40, 70, 40, 30},
        {80, 0, 0, 0},
        {80, 79, 0, 79},
        // A full row leaves the position past its end: still on the last cell.
        {80, 80, 0, 79},
        {12, 80, 72, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", column " + std::to_string(c.column));
        test::resetScreenState();
        FakeDisplay display(c.width);
        BrailleLine line(display, [this] { return now(); });
        line.setRunning(true);
        screenCursor.setRow(5);
        print(line, row, 1);
        screenCursor.setCol(static_cast<std::uint8_t>(c.column));
        line.refresh();
        std::string expected =
            (row + std::string(80, ' '))
                .substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.width));
        EXPECT_EQ(display.text(), expected);
        EXPECT_EQ(display.cursor(), c.cursor);
    }
}

TEST_F(BrailleLineTest, EveryPrintAndScrollRewritesTheRowOfThePrintPosition)
{
    FakeDisplay display(20);
    BrailleLine line(display, [this] { return now(); });
    line.setRunning(true);
    print(line, "First");
    EXPECT_EQ(trimmed(display.text()), "First") << "a print that ends its row is read where it was printed";
    EXPECT_EQ(display.cursor(), -1) << "the position is on the next row, not shown";
    print(line, "Name? ", 1);
    EXPECT_EQ(display.text(), "Name?               ");
    EXPECT_EQ(display.cursor(), 6);
    // Filling the screen scrolls it: the display stays on the print
    // position's row, the last, with what was printed last.
    print(line, "");
    for (int i = 0; i < 30; ++i) {
        print(line, "line " + std::to_string(i), i == 29 ? 1 : 0);
        EXPECT_EQ(trimmed(display.text()), "line " + std::to_string(i));
    }
    EXPECT_EQ(screenCursor.getRow(), static_cast<std::uint8_t>(kScreenRows - 1));
    EXPECT_EQ(trimmed(display.text()), "line 29");
    EXPECT_EQ(display.cursor(), 7);
    // A refresh with nothing new writes nothing new.
    const std::size_t writes = display.writes.size();
    line.refresh();
    EXPECT_EQ(display.writes.size(), writes);
    // A reconnected display is written again even though nothing changed.
    line.displayChanged();
    EXPECT_EQ(display.writes.size(), writes + 1);
}

TEST_F(BrailleLineTest, ReviewWalksRowsAndPansAcrossThemShowingTheEnds)
{
    fillScreen();
    FakeDisplay display(40);
    BrailleLine line(display, [this] { return now(); });
    screenCursor.setRow(3);
    line.setRunning(false);
    EXPECT_EQ(display.text().substr(0, 3), "r03") << "the review starts at the row of the print position";
    // After a print that ended its row, at the row of that print.
    screenCursor.setRow(10);
    screenCursor.setCol(0);
    printEndMode = 1;
    screenWrite(std::string(kScreenColumns, ' '));
    screenCursor.setCol(0);
    line.setRunning(true);
    line.setRunning(false);
    EXPECT_EQ(line.reviewRow(), 9);
    screenCursor.setRow(3);
    line.setRunning(true);
    line.setRunning(false);

    using enum BrailleCommand;
    const struct Step {
        BrailleCommand command;
        int row;
        int offset;
        const char* shows; // the start of what the display shows
    } steps[] = {
        {LineDown, 4, 0, "r04"},
        {PanRight, 4, 40, "opqr"},
        {PanRight, 5, 0, "r05"},
        {PanLeft, 4, 40, "opqr"},
        {Top, 0, 0, "r00"},
        {LineUp, 0, 0, "line 1"},
        {PanLeft, 0, 0, "line 1"}, // the message goes, and the key meets the top again
        {Bottom, 23, 0, "r23"},
        {PanRight, 23, 40, "opqr"},
        {PanRight, 23, 40, "end of screen"},
        {LineDown, 23, 40, "end of screen"},
    };
    for (const Step& s : steps) {
        line.handleKey(key(s.command));
        SCOPED_TRACE("after command " + std::to_string(static_cast<int>(s.command)));
        EXPECT_EQ(line.reviewRow(), s.row);
        EXPECT_EQ(line.panOffset(), s.offset);
        EXPECT_EQ(display.text().substr(0, std::string(s.shows).size()), s.shows);
    }
    EXPECT_TRUE(host.spoken.empty()) << "moving through the screen makes no sound";
}

TEST_F(BrailleLineTest, NarrowDisplayPansInStepsOfItsWidth)
{
    fillScreen();
    FakeDisplay display(12);
    BrailleLine line(display, [this] { return now(); });
    line.setRunning(false);
    std::vector<int> offsets;
    for (int i = 0; i < 7; ++i) {
        line.handleKey(key(BrailleCommand::PanRight));
        offsets.push_back(line.panOffset());
    }
    EXPECT_EQ(offsets, (std::vector<int>{12, 24, 36, 48, 60, 72, 0}));
    EXPECT_EQ(line.reviewRow(), 1);
    EXPECT_EQ(display.text(), "r01defghijkl");
    line.handleKey(key(BrailleCommand::PanLeft));
    EXPECT_EQ(line.reviewRow(), 0);
    EXPECT_EQ(line.panOffset(), 72);
    EXPECT_EQ(display.text(), screenLines()[0].substr(72) + "    ");
}

TEST_F(BrailleLineTest, RoutingKeySaysTheCharacterUnderItAsTheEchoNamesIt)
{
    echoKeys.fill(echokeytype{});
    echoKeys[0] = {static_cast<std::uint8_t>(' '), "space"};
    screenCursor.setRow(2);
    printEndMode = 1;
    screenWrite("Hello world");
    FakeDisplay display(12);
    BrailleLine line(display, [this] { return now(); });
    line.setRunning(false);
    line.handleKey(key(BrailleCommand::Route, 1));
    line.handleKey(key(BrailleCommand::Route, 5));
    line.handleKey(key(BrailleCommand::Route, 12)); // past the display: no cell
    ASSERT_EQ(host.spoken.size(), 2u);
    EXPECT_EQ(host.spoken[0].text, "e");
    EXPECT_EQ(host.spoken[1].text, "space");
    EXPECT_EQ(host.stops, 2) << "each routing key first silences what is being said";
    echoKeys.fill(echokeytype{});
}

TEST_F(BrailleLineTest, MessageCoversTheRowUntilAKeyOrItsTimeIsOver)
{
    FakeDisplay display(12);
    BrailleLine line(display, [this] { return now(); });
    line.setRunning(true);
    print(line, "Score", 1);
    line.showMessage("Characters - Classic");
    EXPECT_EQ(display.text(), "Characters -");
    EXPECT_EQ(display.cursor(), -1);
    // A long message is read on with the pan keys, and reading keeps it.
    host.clockMs += kBrailleMessageMs - 1;
    line.handleKey(key(BrailleCommand::PanRight));
    EXPECT_EQ(display.text(), " Classic    ");
    host.clockMs += kBrailleMessageMs - 1;
    line.tick();
    EXPECT_TRUE(line.showsMessage());
    // Prints under the message wait for it to end; then the newest row shows.
    print(line, "!", 1);
    EXPECT_EQ(display.text(), " Classic    ");
    host.clockMs += 1;
    line.tick();
    EXPECT_FALSE(line.showsMessage());
    EXPECT_EQ(trimmed(display.text()), "Score!");
    EXPECT_EQ(display.cursor(), 6);

    // A key that types ends the message and still reaches the program.
    line.showMessage("Braille");
    line.handleKey(key(BrailleCommand::Character, 'x'));
    EXPECT_FALSE(line.showsMessage());
    EXPECT_EQ(keyBuffer, "x");
    // A navigation key only ends it.
    line.showMessage("Braille");
    keyBuffer.clear();
    line.handleKey(key(BrailleCommand::LineDown));
    EXPECT_FALSE(line.showsMessage());
    EXPECT_EQ(trimmed(display.text()), "Score!");
}

TEST_F(BrailleLineTest, AKeyPressedUnderAMessageEndsItAndStillActs)
{
    fillScreen();
    using enum BrailleCommand;
    const struct Case {
        const char* name;
        int fromRow;
        BrailleCommand cover; // the key that brought the cover; LineDown: a message of the window's
        BrailleCommand pressed;
        int row;
        const char* shows;
    } cases[] = {
        {"bottom under line 1", 0, LineUp, Bottom, 23, "r23"},
        {"line down under line 1", 0, LineUp, LineDown, 1, "r01"},
        {"top under line 1", 0, LineUp, Top, 0, "r00"},
        {"line up under line 1", 0, LineUp, LineUp, 0, "line 1"},
        {"top under end of screen", 23, LineDown, Top, 0, "r00"},
        {"line up under end of screen", 23, LineDown, LineUp, 22, "r22"},
        {"pan right under end of screen", 23, LineDown, PanRight, 23, "opqr"},
        {"line down under a message", 5, Route, LineDown, 6, "r06"},
        {"line up under a message", 5, Route, LineUp, 4, "r04"},
        {"bottom under a message", 5, Route, Bottom, 23, "r23"},
        {"pan right under a message", 5, Route, PanRight, 5, "opqr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisplay display(40);
        BrailleLine line(display, [this] { return now(); });
        screenCursor.setRow(static_cast<std::uint8_t>(c.fromRow));
        screenCursor.setCol(0);
        line.setRunning(false);
        if (c.cover == Route)
            line.showMessage("Characters");
        else
            line.handleKey(key(c.cover));
        ASSERT_TRUE(line.showsMessage());
        line.handleKey(key(c.pressed));
        EXPECT_EQ(line.reviewRow(), c.row);
        EXPECT_EQ(display.text().substr(0, std::string(c.shows).size()), c.shows);
    }

    // The ends of the review go in the same time as every message.
    FakeDisplay display(40);
    BrailleLine line(display, [this] { return now(); });
    screenCursor.setRow(0);
    line.setRunning(false);
    line.handleKey(key(LineUp));
    host.clockMs += kBrailleMessageMs - 1;
    line.tick();
    EXPECT_EQ(display.text().substr(0, 6), "line 1");
    host.clockMs += 1;
    line.tick();
    EXPECT_EQ(display.text().substr(0, 3), "r00");
}

TEST_F(BrailleLineTest, APanDuringARunOnlyLooksUntilTheNextPrint)
{
    FakeDisplay display(40);
    BrailleLine line(display, [this] { return now(); });
    line.setRunning(true);
    print(line, "Score 10", 0);
    line.handleKey(key(BrailleCommand::PanRight));
    EXPECT_EQ(line.panOffset(), 40);
    // Redraws that are no print keep the pan: a message's end, a display
    // taken again.
    line.showMessage("Classic");
    host.clockMs += kBrailleMessageMs;
    line.tick();
    line.displayChanged();
    EXPECT_EQ(line.panOffset(), 40);
    EXPECT_EQ(trimmed(display.text()), "");
    // The next print (an INPUT's question on a new row) shows, with the
    // cursor where the answer goes.
    print(line, "Name? ", 1);
    EXPECT_EQ(trimmed(display.text()), "Name?");
    EXPECT_EQ(display.cursor(), 6);

    // Panned left off a long row, a print further along it and the echo of
    // a typed key come back into view.
    print(line, "", 0);
    print(line, std::string(50, 'x'), 1);
    line.handleKey(key(BrailleCommand::PanLeft));
    EXPECT_EQ(line.panOffset(), 0);
    print(line, "ab", 1);
    EXPECT_EQ(line.panOffset(), 40);
    EXPECT_EQ(display.text().substr(0, 12), "xxxxxxxxxxab");
    EXPECT_EQ(display.cursor(), 12);
    line.handleKey(key(BrailleCommand::PanLeft));
    screenCursor.setCol(46);
    line.refresh(); // a TAB back on the row
    EXPECT_EQ(line.panOffset(), 40);
    EXPECT_EQ(display.cursor(), 6);
    // Panning twice looks on from the first pan: the second is no print.
    line.handleKey(key(BrailleCommand::PanLeft));
    line.handleKey(key(BrailleCommand::PanRight));
    line.handleKey(key(BrailleCommand::PanRight));
    EXPECT_EQ(line.panOffset(), 40) << "the last window of an 80-column row on 40 cells";
    line.handleKey(key(BrailleCommand::PanLeft));
    EXPECT_EQ(line.panOffset(), 0);
}

TEST_F(BrailleLineTest, APrintThatEndsItsRowIsShownWhereItEnded)
{
    // A question printed after the first 40 columns of its row: cells 41 to 70.
    const std::string start = "Vitej ve hre" + std::string(28, ' ');
    const std::string question = "Chce\x9A instrukce? Ano, nebo ne?";
    const struct Case {
        int width;
        std::string text;
        int row;    // where the end of the print is read
        int offset; // first column shown
    } cases[] = {
        {40, start + question, 0, 40},
        {12, start + question, 0, 60},
        {80, start + question, 0, 0},
        {40, "short", 0, 0},
        // A print that wraps ends on its second row.
        {40, std::string(100, 'w'), 1, 0},
        {12, std::string(100, 'w'), 1, 12},
        {40, std::string(80, 'f'), 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", " + std::to_string(c.text.size()) +
                     " characters");
        test::resetScreenState();
        FakeDisplay display(c.width);
        BrailleLine line(display, [this] { return now(); });
        line.setRunning(true);
        print(line, c.text, 0);
        const std::string row = screenLines()[static_cast<std::size_t>(c.row)];
        EXPECT_EQ(display.text(),
                  row.substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.width)));
        EXPECT_EQ(display.cursor(), -1);
        // The review after the run starts at the same window.
        line.setRunning(false);
        EXPECT_EQ(line.reviewRow(), c.row);
        EXPECT_EQ(line.panOffset(), c.offset);
    }
}

TEST_F(BrailleLineTest, ADisplayThatChangesItsWidthIsDrawnAtTheNewOneAtOnce)
{
    FakeDisplay display(40);
    BrailleLine line(display, [this] { return now(); });
    line.setRunning(true);
    print(line, "abcdefghijklmnopqrstuvwxyz", 1);
    EXPECT_EQ(display.cursor(), 26);
    display.setCells(20);
    line.displayChanged();
    EXPECT_EQ(display.text(), "uvwxyz              ");
    EXPECT_EQ(display.cursor(), 6);
    // Grown again, even by a refresh that no report preceded.
    display.setCells(80);
    line.refresh();
    EXPECT_EQ(trimmed(display.text()), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(display.text().size(), 80u);

    // The review keeps its place, in windows of the new width.
    fillScreen();
    display.setCells(40);
    line.setRunning(false);
    line.handleKey(key(BrailleCommand::PanRight));
    EXPECT_EQ(line.panOffset(), 40);
    display.setCells(12);
    line.displayChanged();
    EXPECT_EQ(line.panOffset(), 36);
    EXPECT_EQ(display.text(), screenLines()[0].substr(36, 12));
    // A message is redrawn at the new width too.
    line.showMessage("Characters - Classic");
    display.setCells(20);
    line.displayChanged();
    EXPECT_EQ(display.text(), "Characters - Classic");
}

TEST_F(BrailleLineTest, KeyTextsAreTheCodesOfTheKeyboardsKeys)
{
    using enum BrailleCommand;
    const struct Case {
        BrailleKey key;
        std::string text;
    } cases[] = {
        {{Character, 'a'}, "a"},
        {{Character, U'\u010D'}, "\xE8"}, // č, as the code page holds it
        {{Character, U'\u4E00'}, ""},     // not in the code page: types nothing
        {{Character, 7}, ""},             // a control character is no typed character
        {{Space}, " "},
        {{Enter}, "\x0D"},
        {{Backspace}, "\x08"},
        {{Escape}, "\x1B"},
        {{ArrowUp}, keyText(129)},
        {{ArrowDown}, keyText(130)},
        {{ArrowLeft}, keyText(132)},
        {{ArrowRight}, keyText(136)},
        {{LineUp}, ""},
        {{PanRight}, ""},
        {{Route, 3}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("command " + std::to_string(static_cast<int>(c.key.command)) + " value " +
                     std::to_string(c.key.value));
        EXPECT_EQ(brailleKeyText(c.key), c.text);
    }
}

TEST_F(BrailleLineTest, DisplayKeysSilenceSpeechAndEndASoundWaitWithEitherKeyboard)
{
    FakeDisplay display(40);
    BrailleLine line(display, [this] { return now(); });
    line.setRunning(true);
    for (const bool sixKeys : {false, true}) {
        SCOPED_TRACE(sixKeys ? "six-key keyboard on" : "six-key keyboard off");
        brailleKeys = sixKeys;
        keyBuffer.clear();
        soundWait = true;
        const int stops = host.stops;
        const int timerStops = host.timerStops;
        line.handleKey(key(BrailleCommand::Character, 'k'));
        EXPECT_EQ(keyBuffer, "k");
        EXPECT_EQ(host.stops, stops + 1);
        EXPECT_FALSE(soundWait);
        EXPECT_EQ(host.timerStops, timerStops + 1);
    }
    // A character the program cannot take is no key at all: speech goes on.
    keyBuffer.clear();
    const int stops = host.stops;
    line.handleKey(key(BrailleCommand::Character, U'\u4E00'));
    EXPECT_EQ(keyBuffer, "");
    EXPECT_EQ(host.stops, stops);
}

TEST_F(BrailleLineTest, KeysThatComeTogetherWaitForTheKeySlotDuringARun)
{
    FakeDisplay display(40);
    BrailleLine line(display, [this] { return now(); });
    line.setRunning(true);
    line.handleKey(key(BrailleCommand::Character, 'h'));
    line.handleKey(key(BrailleCommand::Character, 'i'));
    line.handleKey(key(BrailleCommand::Enter));
    std::string read;
    for (int i = 0; i < 5; ++i) {
        read += readKey();
        line.deliverWaitingKeys();
    }
    EXPECT_EQ(read, "hi\r");
    EXPECT_FALSE(line.hasWaitingKeys());

    // Keys still waiting when a line of INPUT is being typed were typed
    // ahead of it: they reach the line at once, in order, with the keys
    // that come while it is typed.
    clearTypedKeys();
    line.handleKey(key(BrailleCommand::Character, 'a'));
    line.handleKey(key(BrailleCommand::Character, 'b'));
    line.handleKey(key(BrailleCommand::ArrowLeft));
    EXPECT_TRUE(line.hasWaitingKeys());
    {
        const LineInputScope typing;
        line.deliverWaitingKeys();
        EXPECT_FALSE(line.hasWaitingKeys());
        line.handleKey(key(BrailleCommand::Character, 'c'));
        EXPECT_FALSE(line.hasWaitingKeys());
    }
    std::string typed;
    for (TypedKey k; takeTypedKey(k);)
        typed += (k.control ? "<" : "") + k.text;
    EXPECT_EQ(typed, "ab<\x84"
                     "c");
    keyBuffer.clear();

    // A program that reads no key does not make them pile up without end,
    // and what waits is dropped with the run.
    for (int i = 0; i < 100; ++i)
        line.handleKey(key(BrailleCommand::Character, 'x'));
    EXPECT_TRUE(line.hasWaitingKeys());
    keyBuffer.clear();
    int delivered = 0;
    while (line.hasWaitingKeys()) {
        line.deliverWaitingKeys();
        delivered += keyBuffer.empty() ? 0 : 1;
        keyBuffer.clear();
    }
    EXPECT_EQ(delivered, static_cast<int>(BrailleLine::kMaxWaitingKeys));
    line.handleKey(key(BrailleCommand::Character, 'x'));
    line.handleKey(key(BrailleCommand::Character, 'y'));
    line.setRunning(false);
    EXPECT_FALSE(line.hasWaitingKeys());
    // Outside a run a key replaces the one before, as the keyboard's do.
    line.handleKey(key(BrailleCommand::Character, 'z'));
    EXPECT_EQ(keyBuffer, "z");
    EXPECT_FALSE(line.hasWaitingKeys());
}

TEST_F(BrailleLineTest, InputTakesTheDisplaysCharactersAndItsEnterWithTheEcho)
{
    using enum BrailleCommand;
    const struct Case {
        const char* name;
        std::vector<BrailleKey> keys;
        const char* reply;
        const char* echoed; // one key the character echo says
    } cases[] = {
        {"characters and Enter", {key(Character, 'h'), key(Character, 'i'), key(Enter)}, "Hi hi", "h"},
        // The display's Esc clears the line as the keyboard's does.
        {"Esc",
         {key(Character, 'a'), key(Character, 'b'), key(Character, 'c'), key(Escape), key(Character, 'x'),
          key(Enter)},
         "Hi x",
         "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::resetScreenState();
        test::BasicRun run;
        FakeDisplay display(40);
        BrailleLine line(display, [this] { return now(); });
        line.setRunning(true);
        echoMode = 1;
        echoKeys.fill(echokeytype{});
        // The display's keys come as posted calls, as the client posts them.
        std::size_t next = 0;
        run.host.onWait = [&] {
            if (next == c.keys.size())
                return false;
            const BrailleKey pressed = c.keys[next++];
            run.host.postToUiThread([&line, pressed] { line.handleKey(pressed); });
            return run.host.runPosted();
        };
        run.run("10 LINE INPUT \"Name? \"; A$: PRINT \"Hi \"; A$");
        line.refresh();
        EXPECT_EQ(trimmed(screenLines()[1]), c.reply);
        EXPECT_EQ(trimmed(display.text()), c.reply);
        const auto said = run.said();
        EXPECT_NE(std::find(said.begin(), said.end(), c.echoed), said.end())
            << "the character echo says typed keys";
    }
    echoMode = 1;
}

TEST_F(BrailleLineTest, BesideAScreenReaderTheReviewIsLeftToIt)
{
    fillScreen();
    FakeDisplay display(40);
    BrailleLine line(display, [this] { return now(); });
    line.setScreenReaderRunning(true);
    line.setRunning(false);
    EXPECT_FALSE(line.wantsDisplay());
    line.handleKey(key(BrailleCommand::LineDown));
    line.showMessage("Characters");
    EXPECT_TRUE(display.writes.empty());
    EXPECT_EQ(line.reviewRow(), 0);
    // During a run the display is the program's, as its speech is.
    line.setRunning(true);
    EXPECT_TRUE(line.wantsDisplay());
    EXPECT_EQ(display.text().substr(0, 3), "r00");
    // Without one, the review is the program's.
    line.setRunning(false);
    line.setScreenReaderRunning(false);
    EXPECT_TRUE(line.wantsDisplay());
    line.setEnabled(false);
    EXPECT_FALSE(line.wantsDisplay());
}

TEST_F(BrailleLineTest, DisplayOfNoCellsIsNeverWritten)
{
    FakeDisplay display(0);
    BrailleLine line(display, [this] { return now(); });
    line.setRunning(true);
    print(line, "Hello");
    line.showMessage("Characters");
    line.handleKey(key(BrailleCommand::PanRight));
    line.setRunning(false);
    line.handleKey(key(BrailleCommand::PanRight));
    line.handleKey(key(BrailleCommand::Route, 0));
    EXPECT_TRUE(display.writes.empty());
    // It grows cells when a display is plugged in: the next refresh shows.
    display.setCells(12);
    line.displayChanged();
    EXPECT_EQ(display.writes.size(), 1u);
}

// The command line outside a run, as the window wires it: the display's
// typing keys reach the line through the typed-key queue, every screen change
// refreshes the display, and the display follows what the line reports.
class CommandLineBrailleTest : public ::testing::Test {
protected:
    CommandLineBrailleTest()
    {
        echoMode = 1;
        echoKeys.fill(echokeytype{});
        braille.setCommandLine(
            [this] {
                EditedLine view;
                view.editing = command.active();
                view.busy = command.busy();
                view.row = command.shown().row();
                view.column = command.shown().column();
                view.length = static_cast<int>(command.line().text().size());
                view.cursor = static_cast<int>(command.line().cursor());
                view.keys = command.keysTaken();
                return view;
            },
            [this](int at) { command.moveCursor(static_cast<std::size_t>(at)); });
        run.host.onScreenChanged = [this] { braille.refresh(); };
    }
    ~CommandLineBrailleTest() override { run.host.onScreenChanged = {}; }

    // A key of the display, then what the window does with the keys it typed.
    void press(const BrailleKey& k)
    {
        {
            const LineInputScope typing;
            braille.handleKey(k);
        }
        TypedKey typed;
        while (takeTypedKey(typed))
            command.key(typed.text, typed.control);
        braille.refresh();
    }
    void type(const std::string& text)
    {
        for (const char ch : text)
            press(ch == '\r'  ? key(BrailleCommand::Enter)
                  : ch == ' ' ? key(BrailleCommand::Space)
                              : key(BrailleCommand::Character, static_cast<unsigned char>(ch)));
    }
    // What the keyboard's keys give the command line.
    void keyboard(int code) { command.key(keyText(code)); }

    test::BasicRun run;
    FakeDisplay display{20};
    BrailleLine braille{display, [this] { return static_cast<long long>(run.host.clockMs); }};
    BasicSession session;
    LineHistory history;
    CommandLine command{session, &history};
};

TEST_F(CommandLineBrailleTest, ALineTypedOnTheDisplayShowsWithItsCursorWindowedToIt)
{
    screenCursor.setRow(3);
    braille.refresh();
    EXPECT_EQ(trimmed(display.text()), "") << "nothing typed: the review row, row 0";
    EXPECT_EQ(display.cursor(), -1);
    type("10 PRINT 1");
    EXPECT_EQ(trimmed(display.text()), "10 PRINT 1");
    EXPECT_EQ(display.cursor(), 10) << "after the last character";
    for (int i = 0; i < 3; ++i)
        press(key(BrailleCommand::ArrowLeft));
    EXPECT_EQ(display.cursor(), 7);
    EXPECT_EQ(command.line().cursor(), 7u);

    // A line over two rows: the window holds the cursor, the pan keys read
    // the rest and the next key brings the cursor back.
    type(std::string(75, 'x'));
    EXPECT_EQ(command.line().text().size(), 85u);
    EXPECT_EQ(display.cursor(), 2) << "row 4, column 2 (82 = 80 + 2)";
    EXPECT_EQ(display.text().substr(0, 2), "xx");
    press(key(BrailleCommand::PanLeft));
    EXPECT_EQ(display.cursor(), -1) << "row 3's last window: no cursor";
    EXPECT_EQ(trimmed(display.text()), "xxxxxxxxxxxxxxxxxxxx");
    for (int i = 0; i < 3; ++i)
        press(key(BrailleCommand::PanLeft));
    EXPECT_EQ(display.text(), "10 PRINxxxxxxxxxxxxx") << "the line's start, 4 windows back";
    press(key(BrailleCommand::Character, 'y'));
    EXPECT_EQ(display.cursor(), 3) << "a key brings the cursor's window back";
    EXPECT_EQ(display.text().substr(0, 4), "xxyT");

    // Enter: the line's fault is printed and shows where it ended, and the
    // review goes on from the row shown last.
    type("\r");
    EXPECT_FALSE(braille.commandLineInUse());
    EXPECT_EQ(trimmed(display.text()), "opped at 1") << "\"...; reading stopped at 1\" on row 6";
    EXPECT_EQ(braille.reviewRow(), 6);
    press(key(BrailleCommand::LineUp));
    EXPECT_EQ(display.text(), "Syntax error in line");
}

TEST_F(CommandLineBrailleTest, RoutingKeysPutTheCursorOnTheCharacterAndSayIt)
{
    type("10 PRINT \"HI\"");
    const struct Case {
        std::uint32_t cell;
        std::size_t cursor;
        std::string said;
    } cases[] = {
        {3, 3, "P"},
        {0, 0, "1"},
        {11, 11, "I"},
        {12, 12, "\""},
        {17, 13, "the end of the line"}, // a blank after the line: its end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        const std::size_t before = run.host.spoken.size();
        press(key(BrailleCommand::Route, c.cell));
        EXPECT_EQ(command.line().cursor(), c.cursor);
        EXPECT_EQ(display.cursor(), static_cast<int>(c.cursor));
        ASSERT_GT(run.host.spoken.size(), before);
        EXPECT_EQ(run.said().back(), c.said);
    }
    press(key(BrailleCommand::Route, 3));
    type("!");
    EXPECT_EQ(command.line().text(), "10 !PRINT \"HI\"") << "typing goes on at the routed place";
}

TEST_F(CommandLineBrailleTest, ACommandsPrintsShowAsARunsDoAndTheReviewStartsThere)
{
    type("10 PRINT 1\r20 PRINT 2\r30 END\r");
    display.writes.clear();
    std::vector<std::string> shownWhileListing;
    run.host.onScreenChanged = [&] {
        braille.refresh();
        shownWhileListing.push_back(trimmed(display.text()));
    };
    type("LIST\r");
    for (const char* listed : {"10 PRINT 1", "20 PRINT 2", "30 END"})
        EXPECT_NE(std::find(shownWhileListing.begin(), shownWhileListing.end(), listed),
                  shownWhileListing.end())
            << listed << " shows as it is printed";
    EXPECT_EQ(trimmed(display.text()), "30 END") << "the last line printed stays";
    press(key(BrailleCommand::LineUp));
    EXPECT_EQ(trimmed(display.text()), "20 PRINT 2") << "the review goes on from there";
}

TEST_F(CommandLineBrailleTest, ALineOfferedByEditShowsAtOnceAndFollowsAWidthChange)
{
    type("10 PRINT 12345\rEDIT 10\r");
    ASSERT_TRUE(command.active());
    EXPECT_EQ(braille.reviewRow(), 2) << "the offered line, below EDIT's";
    EXPECT_EQ(trimmed(display.text()), "10 PRINT 12345");
    EXPECT_EQ(display.cursor(), 14);
    display.setCells(8);
    braille.displayChanged();
    EXPECT_EQ(display.text(), " 12345  ") << "the window of the cursor at the new width";
    EXPECT_EQ(display.cursor(), 6);
}

TEST_F(CommandLineBrailleTest, MessagesCoverTheLineAndAKeyUnderOneStillEdits)
{
    type("AB");
    braille.showMessage("echo: characters");
    EXPECT_EQ(trimmed(display.text()), "echo: characters");
    type("C");
    EXPECT_EQ(command.line().text(), "ABC") << "the key under the message typed";
    EXPECT_EQ(trimmed(display.text()), "ABC");
    EXPECT_EQ(display.cursor(), 3);
}

TEST_F(CommandLineBrailleTest, BesideAScreenReaderTheDisplayIsTheProgramsWhileTheLineIsInUse)
{
    braille.setScreenReaderRunning(true);
    EXPECT_FALSE(braille.wantsDisplay()) << "nothing typed: the screen reader's";
    type("PRINT");
    EXPECT_TRUE(braille.wantsDisplay());
    EXPECT_EQ(trimmed(display.text()), "PRINT");
    keyboard(keycode::kEscape);
    EXPECT_TRUE(braille.wantsDisplay()) << "an empty line is still being edited";
    command.key(keyText(keycode::kEnter));
    braille.refresh();
    EXPECT_FALSE(braille.wantsDisplay()) << "the line entered and done: given back";
}

} // namespace
} // namespace kalmira
