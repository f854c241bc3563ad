// The editing line of the command line and INPUT: what each key does to
// the line and what it says, the lines brought back, the line on the screen.

#include "BasicRun.h"

#include "basic/EditingLine.h"
#include "keyboard/KeyboardState.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace kalmira {
namespace {

using test::BasicRun;

// One key: a text to type, or an editing key by name.
std::string press(EditingLine& line, const std::string& key)
{
    // Names are matched first, so a case cannot type a text such as "End" or "Up" in one piece;
    // whatever matches no name is typed letter by letter.
    if (key == "Left")
        return line.left();
    if (key == "Right")
        return line.right();
    if (key == "Ctrl+Left")
        return line.wordLeft();
    if (key == "Ctrl+Right")
        return line.wordRight();
    if (key == "Home")
        return line.home();
    if (key == "End")
        return line.end();
    if (key == "Backspace")
        return line.backspace();
    if (key == "Delete")
        return line.deleteAtCursor();
    if (key == "Up")
        return line.previous();
    if (key == "Down")
        return line.next();
    if (key == "Read")
        return line.readLine();
    // Clearing the line says nothing, so the empty string stands for silence, as it does for
    // typing.
    if (key == "Esc") {
        line.clear();
        return {};
    }
    if (key == "Enter")
        return line.enter();
    // The result of type() is dropped: a character the line refuses shows up as missing from the
    // text the case expects.
    for (const char ch : key)
        line.type(ch);
    return {};
}

TEST(EditingLine, EachKeyChangesTheLineAndSaysWhatItReached)
{
    const struct {
        const char* name;
        std::vector<std::string> keys; // what the last one says is checked
        const char* text;
        std::size_t cursor;
        const char* said;
    } cases[] = {
        {"typing goes in at the cursor", {"PRNT", "Left", "Left", "I"}, "PRINT", 3, ""},
        {"Left says the character reached", {"AB", "Left"}, "AB", 1, "B"},
        {"Left at the start stays and says it again", {"AB", "Home", "Left"}, "AB", 0, "A"},
        {"Right at the end says the end", {"AB", "Left", "Right"}, "AB", 2, "the end of the line"},
        {"Home says the first character", {"AB", "Home"}, "AB", 0, "A"},
        {"Home on an empty line", {"Home"}, "", 0, "empty line"},
        {"End", {"AB", "Home", "End"}, "AB", 2, "the end of the line"},
        {"Ctrl+Left to the word's start, saying it",
         {"PRINT A1 + B", "Ctrl+Left", "Ctrl+Left", "Ctrl+Left"},
         "PRINT A1 + B",
         6,
         "A1"},
        {"Ctrl+Left from inside a word", {"GOTO 100", "Left", "Ctrl+Left"}, "GOTO 100", 5, "100"},
        {"Ctrl+Right to the next word", {"GOTO 100", "Home", "Ctrl+Right"}, "GOTO 100", 5, "100"},
        {"Ctrl+Right past the last word",
         {"GOTO 100", "Home", "Ctrl+Right", "Ctrl+Right"},
         "GOTO 100",
         8,
         "the end of the line"},
        {"Backspace says what it removed", {"ABC", "Left", "Backspace"}, "AC", 1, "B"},
        {"Backspace at the start removes nothing", {"AB", "Home", "Backspace"}, "AB", 0, ""},
        {"Delete says what it removed", {"ABC", "Home", "Delete"}, "BC", 0, "A"},
        {"Delete at the end removes nothing", {"AB", "Delete"}, "AB", 2, ""},
        {"one key reads the whole line", {"LIST 10-20", "Home", "Read"}, "LIST 10-20", 0, "LIST 10-20"},
        {"reading an empty line", {"Read"}, "", 0, "empty line"},
        {"Esc empties the line", {"ABC", "Esc"}, "", 0, ""},
        {"control characters are not typed",
         {"A\x07"
          "B"},
         "AB",
         2,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh run for each case selects the English messages that the expected texts such as
        // "empty line" are written in.
        BasicRun run;
        EditingLine line;
        std::string said;
        // Each key overwrites what the one before it said, so only the last key's words reach the
        // check.
        for (const std::string& key : c.keys)
            said = press(line, key);
        EXPECT_EQ(line.text(), c.text);
        EXPECT_EQ(line.cursor(), c.cursor);
        // The line speaks in code page 1250, so its words are converted before they are compared
        // with the table.
        EXPECT_EQ(cp1250ToUtf8(said), c.said);
    }
}

TEST(EditingLine, ALineHoldsAtMostItsLength)
{
    EditingLine line;
    // start() cuts a text that is too long instead of refusing it, while type() refuses the one
    // character too many and reports it by returning false.
    line.start(std::string(300, 'x'));
    EXPECT_EQ(line.text().size(), EditingLine::kMaxLength);
    EXPECT_FALSE(line.type('y'));
    // Deleting one character makes room for exactly one, and it may go in anywhere, here at the
    // front.
    line.home();
    line.deleteAtCursor();
    EXPECT_TRUE(line.type('y'));
    EXPECT_EQ(line.text().size(), EditingLine::kMaxLength);
}

TEST(EditingLine, UpAndDownBringBackEarlierLinesAndTheOneBeingTyped)
{
    BasicRun run;
    LineHistory history;
    EditingLine line(&history);
    // start() replaces the whole text and enter() hands it to the history. Of the five lines the
    // second LIST and the empty one are dropped, which leaves three.
    for (const char* typed : {"10 PRINT 1", "LIST", "LIST", "", "RUN"}) {
        line.start(typed);
        line.enter();
    }
    EXPECT_EQ(history.lines(), (std::deque<std::string>{"10 PRINT 1", "LIST", "RUN"}))
        << "an empty line or a repeat is not kept";
    // Enter has emptied the line, so this P is a new line not yet entered. The first Up must put
    // it aside, because Down past the newest entry brings it back.
    line.type('P');
    EXPECT_EQ(line.previous(), "RUN");
    // A line brought back has the cursor at its end, ready for more typing: RUN has three
    // characters.
    EXPECT_EQ(line.cursor(), 3u);
    EXPECT_EQ(line.previous(), "LIST");
    EXPECT_EQ(line.previous(), "10 PRINT 1");
    EXPECT_EQ(line.previous(), "") << "nothing older";
    EXPECT_EQ(line.text(), "10 PRINT 1");
    EXPECT_EQ(line.next(), "LIST");
    EXPECT_EQ(line.next(), "RUN");
    EXPECT_EQ(line.next(), "P");
    // With nothing newer, Down says nothing and leaves the text alone, just as Up does at the
    // oldest entry.
    EXPECT_EQ(line.next(), "");
    EXPECT_EQ(line.text(), "P");
}

TEST(LineHistory, KeepsTheLastHundredFromOneStartToTheNext)
{
    test::ScratchFolder folder("history");
    const auto path = folder / "kalmira.history";
    EXPECT_TRUE(LineHistory::read(path).lines().empty()) << "no file: no history";
    LineHistory history;
    // The byte above 127 at the end of each line shows that the history file keeps such bytes
    // unchanged.
    for (int i = 0; i < 150; ++i)
        history.add("PRINT " + std::to_string(i) + " \xE8");
    // Of the lines numbered 0 to 149 the last hundred stay, so the oldest one left is number 50.
    ASSERT_EQ(history.lines().size(), LineHistory::kHistorySize);
    ASSERT_TRUE(history.save(path));
    const LineHistory back = LineHistory::read(path);
    EXPECT_EQ(back.lines(), history.lines());
    EXPECT_EQ(back.lines().front(), "PRINT 50 \xE8");

    // A file from elsewhere: long, wide, with control characters.
    std::string foreign;
    for (int i = 0; i < 5000; ++i)
        foreign += "LINE " + std::to_string(i) + "\r\n";
    // One line wider than an editing line can hold, then one whose control characters must go
    // while its letters stay. With the 5000 before them, only the last hundred of these lines are
    // kept.
    foreign += std::string(1000, 'w') + "\n\x01\x02OK\n";
    test::writeWholeFile(path, foreign);
    const LineHistory read = LineHistory::read(path);
    // This must stop the test on failure, since the checks below count back from the end and would
    // index out of range in a short list.
    ASSERT_EQ(read.lines().size(), LineHistory::kHistorySize);
    EXPECT_EQ(read.lines().back(), "OK");
    EXPECT_EQ(read.lines()[read.lines().size() - 2], std::string(EditingLine::kMaxLength, 'w'));
    EXPECT_EQ(read.lines()[read.lines().size() - 3], "LINE 4999");
}

TEST(ShownLine, ALongLineGoesOnOnTheNextRowsAndTheScreenScrollsUnderIt)
{
    BasicRun run;
    screenCursor.setRow(22);
    screenCursor.setCol(10);
    EditingLine line;
    ShownLine shown;
    // begin() takes the cursor's present place as the start of the line, so the row and column
    // must be set before it. Everything shown later is laid out from there.
    shown.begin();
    line.start(std::string(75, 'a') + std::string(80, 'b'));
    shown.show(line);
    // 10 + 155 columns: rows 22, 23 and a third, so the screen scrolled once.
    EXPECT_EQ(BasicRun::row(21).substr(10), std::string(70, 'a'));
    // The 155 characters split as 70 in the 10 columns' remainder of the first row, 80 in the
    // second (5 a and 75 b) and 5 in the third.
    EXPECT_EQ(BasicRun::row(22), std::string(5, 'a') + std::string(75, 'b'));
    EXPECT_EQ(BasicRun::row(23), std::string(5, 'b'));
    EXPECT_EQ(screenCursor.getRow(), 23);
    EXPECT_EQ(screenCursor.getCol(), 5);

    // The line began on row 22, but its start moved up with the scrolled screen. The shown line
    // has to follow it, or Home would land one row too low.
    line.home();
    shown.show(line);
    EXPECT_EQ(screenCursor.getRow(), 21);
    EXPECT_EQ(screenCursor.getCol(), 10);

    // A shorter line blanks what the longer one showed.
    line.start("short");
    shown.show(line);
    EXPECT_EQ(BasicRun::row(21).substr(10), "short");
    EXPECT_EQ(BasicRun::row(22), "");
    EXPECT_EQ(screenCursor.getRow(), 21);
    // The start column 10 plus the five letters of "short".
    EXPECT_EQ(screenCursor.getCol(), 15);

    // Finishing leaves the cursor at the start of the row below the line, where the next output
    // goes.
    shown.finish(line);
    EXPECT_EQ(screenCursor.getRow(), 22);
    EXPECT_EQ(screenCursor.getCol(), 0);
}

TEST(ShownLine, ALineThatFillsItsRowLeavesTheCursorPastIt)
{
    BasicRun run;
    screenCursor.setRow(3);
    screenCursor.setCol(0);
    EditingLine line;
    ShownLine shown;
    shown.begin();
    line.start(std::string(80, 'x'));
    shown.show(line);
    // With the cursor at the end of a full row it stays at column 80, one past the last, so no
    // further row is begun until a character needs it.
    EXPECT_EQ(screenCursor.getRow(), 3);
    EXPECT_EQ(screenCursor.getCol(), 80);
    line.left();
    line.type('y'); // 81 characters: the cursor on the second row's first character
    // Left and Right bring the cursor back to 80, now with a character under it. 80 / 80 gives the
    // second row and column 0, not column 80 of the first row.
    line.left();
    line.right();
    shown.show(line);
    EXPECT_EQ(screenCursor.getRow(), 4);
    EXPECT_EQ(screenCursor.getCol(), 0);
}

// A line longer than the screen: its start scrolls off the top, and the rows
// shown keep its end, typed one key at a time as INPUT types it.
TEST(ShownLine, ALineLongerThanTheScreenKeepsItsEndInView)
{
    BasicRun run;
    screenCursor.setRow(0);
    screenCursor.setCol(2);
    // No history, and a limit of 5000 in place of the usual one, which would stop the typing long
    // before the screen is full.
    EditingLine line(nullptr, 5000);
    ShownLine shown;
    shown.begin();
    std::string typed;
    for (int i = 0; i < 2100; ++i) {
        // Repeating the alphabet makes a shifted row visible: 80 leaves 2 when divided by 26, so
        // each full row starts two letters further on than the one above.
        const char ch = static_cast<char>('a' + i % 26);
        typed.push_back(ch);
        line.type(ch);
        shown.show(line);
    }
    // 2 + 2100 columns: 26 rows and 22 columns, the last 24 rows of them
    // shown: the line's fourth row is the screen's first.
    EXPECT_EQ(screenCursor.getRow(), 23);
    EXPECT_EQ(screenCursor.getCol(), 22);
    EXPECT_EQ(BasicRun::row(23), typed.substr(2100 - 22));
    // Three of the 27 rows have scrolled off. The first row of the line held only 78 of its
    // characters because it began at column 2, so the fourth starts at character 3 * 80 - 2 = 238.
    EXPECT_EQ(BasicRun::row(0), typed.substr(3 * 80 - 2, 80));
    // A Backspace there blanks the last character; Home goes as near the
    // start as the screen still shows.
    line.backspace();
    shown.show(line);
    EXPECT_EQ(BasicRun::row(23), typed.substr(2100 - 22, 21));
    line.home();
    shown.show(line);
    // The true start of the line is above the screen, so the cursor stops at the top left corner
    // and the rows are not scrolled back.
    EXPECT_EQ(screenCursor.getRow(), 0);
    EXPECT_EQ(screenCursor.getCol(), 0);
    EXPECT_EQ(BasicRun::row(0), typed.substr(3 * 80 - 2, 80));
}

// INPUT and LINE INPUT edit their answer with the same keys, each saying
// what the command line says, in every echo mode; an arrow is never typed.
TEST(InputLine, EditsTheAnswerWithTheEditingLinesKeysAndSaysWhatTheyReach)
{
    using namespace keycode;
    // A null text selects the control code; a text is queued as one key for each character.
    struct Key {
        const char* typed;      // characters, or nullptr for the code
        unsigned char code = 0; // a control key
    };
    // In the Backspace case the echo says A, X, B as they are typed, Left says the B it reaches,
    // and the two Backspaces say X and A, leaving B. In the words case the second TWO comes from
    // Enter, which ends the last word.
    const struct {
        const char* name;
        int echo;
        std::vector<Key> keys; // Enter follows
        const char* answer;
        std::vector<std::string> said; // before the answer printed
    } cases[] = {
        {"Left says the character reached, the letter goes in at the cursor",
         0,
         {{"HLLO"}, {nullptr, kArrowLeft}, {nullptr, kArrowLeft}, {nullptr, kArrowLeft}, {"E"}},
         "HELLO",
         {"O", "L", "L"}},
        {"Ctrl+Left and Ctrl+Right say the word; Delete what it removed",
         0,
         {{"ONE TWO THREE"},
          {nullptr, kCtrlLeft},
          {nullptr, kCtrlLeft},
          {nullptr, kLineDelete},
          {nullptr, kLineDelete},
          {nullptr, kLineDelete},
          {nullptr, kLineDelete},
          {nullptr, kCtrlRight}},
         "ONE THREE",
         {"THREE", "TWO", "T", "W", "O", " ", "the end of the line"}},
        {"Home, End, Right at the end and F3",
         0,
         {{"BC"},
          {nullptr, kLineHome},
          {"A"},
          {nullptr, kLineEnd},
          {nullptr, kArrowRight},
          {nullptr, kLineRead}},
         "ABC",
         {"B", "the end of the line", "the end of the line", "ABC"}},
        {"Backspace says what it removed, also in the middle",
         1,
         {{"AXB"}, {nullptr, kArrowLeft}, {nullptr, kBackspace}, {nullptr, kBackspace}},
         "B",
         {"A", "X", "B", "B", "X", "A"}},
        {"the words mode says each word once and the edits as the others do",
         2,
         {{"ONE  TWO"}, {nullptr, kCtrlLeft}, {nullptr, kLineEnd}},
         "ONE  TWO",
         {"ONE", "TWO", "the end of the line", "TWO"}},
        {"Up and Down with no earlier answer, and the other control keys, type nothing",
         0,
         {{"A"},
          {nullptr, kArrowBase + kArrowUpBit},
          {nullptr, kArrowBase + kArrowDownBit},
          {nullptr, kArrowBase + kArrowUpBit + kArrowLeftBit + kArrowShiftBit},
          {nullptr, kBell},
          {"B"}},
         "AB",
         {}},
        {"Esc empties the line", 1, {{"AB"}, {nullptr, kEscape}, {"C"}}, "C", {"A", "B", "C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BasicRun run;
        // The setting is global and survives the run, so it is put back to 1 before any check can
        // leave the test early.
        echoMode = c.echo;
        for (const Key& k : c.keys) {
            if (k.typed != nullptr)
                run.type(k.typed);
            else
                run.press(k.code);
        }
        run.type("\r");
        // The brackets show exactly where the answer begins and ends, and make the printed line
        // differ from anything the keys said.
        run.run("10 LINE INPUT A$: PRINT \"[\" + A$ + \"]\"");
        echoMode = 1;
        std::vector<std::string> said = run.said();
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.back(), std::string("[") + c.answer + "]");
        // Without the printed line, what remains is only what the keys said.
        said.pop_back();
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(BasicRun::row(0), c.answer);
        EXPECT_EQ(BasicRun::row(1), std::string("[") + c.answer + "]");
    }
}

// Up and Down bring back the answers typed earlier in the same run, not the
// lines of the command line nor a run before; an answer keeps INPUT's
// length, longer than a command line's.
TEST(InputLine, UpAndDownBringBackTheRunsEarlierAnswers)
{
    using namespace keycode;
    const char* program = "10 LINE INPUT A$: LINE INPUT B$: PRINT A$ + \"|\" + B$: PRINT LEN(B$)";
    BasicRun run;
    echoMode = 0;
    const std::string longAnswer(300, 'x');
    // The first answer is longer than the command line's limit. Up brings it back for B$ in full,
    // and the added "!" makes 301 characters.
    run.type(longAnswer + "\r");
    run.press(kArrowBase + kArrowUpBit);
    run.type("!\r");
    run.run(program);
    std::vector<std::string> said = run.said();
    EXPECT_EQ(said, (std::vector<std::string>{longAnswer, longAnswer + "|" + longAnswer + "!", "301"}))
        << "Up read the answer it brought back";

    run.host.spoken.clear();
    // In the second run Up finds nothing and types nothing, so A$ is just NEXT, and the second
    // Enter answers B$ with an empty line of length 0.
    run.press(kArrowBase + kArrowUpBit);
    run.type("NEXT\r\r");
    run.run(program);
    said = run.said();
    echoMode = 1;
    EXPECT_EQ(said, (std::vector<std::string>{"NEXT|", "0"})) << "a run begins with no earlier answers";
}

} // namespace
} // namespace kalmira
