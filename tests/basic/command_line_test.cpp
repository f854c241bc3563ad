// The command line as the window drives it: key texts in, the line on the
// screen and its echo, Enter handing the line to the session.

#include "BasicRun.h"

#include "basic/CommandLine.h"
#include "keyboard/KeyboardState.h"

#include <gtest/gtest.h>

namespace kalmira {
namespace {

using test::BasicRun;

class CommandLineTest : public ::testing::Test {
protected:
    // The echo mode is a global that BasicRun does not reset, so the fixture sets the words echo
    // for each test and puts 1 back for the tests that follow.
    void SetUp() override { echoMode = 2; }
    void TearDown() override { echoMode = 1; }

    // Each character one key text; "\r" is Enter.
    void keys(const std::string& typed)
    {
        for (const char ch : typed)
            line.key(std::string(1, ch));
    }
    std::vector<std::string> saidSince(std::size_t from) const
    {
        // said() builds a new vector on each call, so one copy is held here and both iterators
        // come from it.
        const std::vector<std::string> all = run.said();
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }

    // The order of the members matters: the run resets the screen and the key state first, and the
    // line takes the session and the history, which must exist before it and outlive it.
    BasicRun run;
    BasicSession session;
    LineHistory history;
    CommandLine line{session, &history};
};

TEST_F(CommandLineTest, AProgramTypedListedAndRun)
{
    screenCursor.setRow(5);
    EXPECT_EQ(BasicRun::row(5), "") << "nothing is shown before the first key";
    keys("10 PRINT \"HI\"\r20 A=2\r30 PRINT A*3\r");
    EXPECT_EQ(run.said(),
              (std::vector<std::string>{"10", "PRINT", "\"HI\"", "20", "A=2", "30", "PRINT", "A*3"}))
        << "each word echoed, the last one at Enter";
    EXPECT_EQ(BasicRun::row(5), "10 PRINT \"HI\"");
    EXPECT_EQ(BasicRun::row(7), "30 PRINT A*3");
    const std::size_t before = run.host.spoken.size();
    keys("LIST\rRUN\r");
    // The rows follow from the start at row 5: three program lines on 5 to 7, LIST on 8, its
    // listing on 9 to 11, RUN on 12, its output on 13 and 14, "ready" on 15, and the cursor
    // waiting on 16.
    EXPECT_EQ(saidSince(before), (std::vector<std::string>{"LIST", "10 PRINT \"HI\"", "20 A=2",
                                                           "30 PRINT A*3", "RUN", "HI", "6", "ready"}));
    EXPECT_EQ(BasicRun::row(8), "LIST");
    EXPECT_EQ(BasicRun::row(12), "RUN");
    EXPECT_EQ(BasicRun::row(13), "HI");
    EXPECT_EQ(screenCursor.getRow(), 16);
    EXPECT_EQ(screenCursor.getCol(), 0);
}

TEST_F(CommandLineTest, TheCharactersEchoLeavesAKeyTheScreenReaderNamed)
{
    echoMode = 1;
    // The third argument marks a key the screen reader has already named: P goes into the line
    // unsaid, while 2 is both typed and said.
    line.key("P", false, true);
    line.key("2", false, false);
    EXPECT_EQ(run.said(), (std::vector<std::string>{"2"}));
    EXPECT_EQ(line.line().text(), "P2");
}

TEST_F(CommandLineTest, ArrowsMendTheLineBeforeEnter)
{
    const std::string left = keyText(keycode::kArrowLeft);
    keys("10 PRNT 1");
    line.key(left);
    line.key(left);
    line.key(left);
    std::size_t before = run.host.spoken.size();
    line.key(left);
    EXPECT_EQ(saidSince(before), std::vector<std::string>{"N"});
    keys("I");
    EXPECT_EQ(BasicRun::row(0), "10 PRINT 1");
    EXPECT_EQ(screenCursor.getCol(), 6);
    line.key(keyText(keycode::kCtrlLeft));
    before = run.host.spoken.size();
    line.edit(CommandLine::Edit::readLine);
    EXPECT_EQ(saidSince(before), std::vector<std::string>{"10 PRINT 1"});
    // Enter comes with the cursor still inside the line, and the whole line is stored, not just
    // the part before the cursor.
    keys("\r");
    EXPECT_EQ(session.program().text(10), "PRINT 1");
    EXPECT_EQ(BasicRun::row(0), "10 PRINT 1");
    // Up brings the line back, to be typed again.
    line.key(keyText(keycode::kArrowBase + keycode::kArrowUpBit));
    EXPECT_EQ(line.line().text(), "10 PRINT 1");
    EXPECT_EQ(BasicRun::row(1), "10 PRINT 1");
}

// The keys as INPUT takes them: the line's own codes for Home, End, Delete
// and F3, and the words echo says a word once however many blanks follow.
TEST_F(CommandLineTest, TakesTheKeysAsInputDoes)
{
    keys("PRINT  ");
    EXPECT_EQ(run.said(), std::vector<std::string>{"PRINT"}) << "the second blank ends no word";
    const std::size_t before = run.host.spoken.size();
    keys("1");
    line.key(keyText(keycode::kLineHome));
    line.key(keyText(keycode::kLineDelete));
    line.key(keyText(keycode::kLineEnd));
    line.key(keyText(keycode::kLineRead));
    // The 1 is missing here because the words echo waits for a word to end, and moving away with
    // Home does not say it.
    EXPECT_EQ(saidSince(before), (std::vector<std::string>{"P", "P", "the end of the line", "RINT  1"}));
}

TEST_F(CommandLineTest, AutoAndEditOfferTheirLineAtOnce)
{
    keys("10 PRINT 1\rEDIT 10\r");
    EXPECT_EQ(line.line().text(), "10 PRINT 1");
    EXPECT_EQ(run.said().back(), "10 PRINT 1");
    line.key(keyText(keycode::kBackspace));
    keys("2\r");
    EXPECT_EQ(session.program().text(10), "PRINT 2");

    keys("AUTO 100\r");
    EXPECT_EQ(line.line().text(), "100 ");
    keys("END\r");
    EXPECT_EQ(line.line().text(), "110 ");
    const std::size_t before = run.host.spoken.size();
    line.key(keyText(keycode::kEscape));
    EXPECT_FALSE(session.autoNumbering());
    EXPECT_EQ(saidSince(before), std::vector<std::string>{"automatic line numbers off"});
    EXPECT_EQ(session.program().text(100), "END");
}

} // namespace
} // namespace kalmira
