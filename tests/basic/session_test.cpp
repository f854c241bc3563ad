// The command line: typed lines change the program in memory, commands act
// on it, statements run at once; what each does is printed and spoken.

#include "BasicRun.h"

#include "basic/BasicSession.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kalmira {
namespace {

namespace fs = std::filesystem;
using test::BasicRun;

// The program as LIST shows it, UTF-8.
std::vector<std::string> listing(const BasicSession& s)
{
    std::vector<std::string> out;
    // Lines come in the order the program keeps them. The session holds its text in CP1250, so
    // each line is turned into UTF-8 here to compare with the UTF-8 literals of this file.
    for (const StoredLine& l : s.program().lines())
        out.push_back(cp1250ToUtf8(StoredProgram::listed(l)));
    return out;
}

// Types the lines (UTF-8) one after the other; what the last one said.
std::vector<std::string> typeLines(BasicRun& run, BasicSession& s, const std::vector<std::string>& lines)
{
    // Overwritten before each line, so after the loop it marks where the last line's words begin.
    // With no lines it stays 0, and everything said so far is returned.
    std::size_t before = 0;
    for (const std::string& line : lines) {
        before = run.host.spoken.size();
        // The session takes CP1250, as the keyboard side would give it: "Č" goes in as the single
        // byte C8, not as its two UTF-8 bytes.
        s.enter(utf8ToCp1250(line));
    }
    // An index counted in host.spoken is used below on said(), so the two must match entry for
    // entry. A said() that joined or dropped entries would shift the slice.
    const std::vector<std::string> said = run.said();
    return {said.begin() + static_cast<std::ptrdiff_t>(before), said.end()};
}

// Each row types its lines into a new session. The words of the last line and the program left
// behind are compared, so the earlier lines only prepare the state and what they say goes
// unchecked.
TEST(Session, EachLineChangesTheProgramAndSaysWhatItDid)
{
    const struct {
        const char* name;
        std::vector<std::string> typed; // the last line's words are checked
        // The listing after the last line, in number order whatever the order of typing. Lines
        // with a syntax error belong here too, since they are kept.
        std::vector<std::string> program;
        // An empty list is a claim as well: the last line must say nothing. A numbered line that
        // reads well is silent, while a statement that prints nothing says "ready".
        std::vector<std::string> said;
    } cases[] = {
        {"a numbered line is kept silently", {"10 PRINT \"HI\""}, {"10 PRINT \"HI\""}, {}},
        {"lines keep the order of their numbers",
         {"20 B=2", "10 A=1", "15 C=3"},
         {"10 A=1", "15 C=3", "20 B=2"},
         {}},
        {"a line typed again replaces it", {"10 A=1", "10  print a"}, {"10 print a"}, {}},
        {"a number alone removes its line", {"10 A=1", "20 B=2", "10"}, {"20 B=2"}, {"line 10 deleted"}},
        {"a number alone of no line", {"20 B=2", "10"}, {"20 B=2"}, {"Undefined line number: 10"}},
        {"a line that cannot be read is kept and its fault said",
         {"10 IF A > THEN 200"},
         {"10 IF A > THEN 200"},
         {"Syntax error in line 10: IF A > THEN 200; reading stopped at THEN"}},
        {"a fault only the rest decides waits for the run", {"10 PRINT FNA(1)"}, {"10 PRINT FNA(1)"}, {}},
        {"a jump to a line not typed yet waits for the run",
         {"10 GOSUB 100: ON A GOTO 10, 20: IF A THEN 30 ELSE 40"},
         {"10 GOSUB 100: ON A GOTO 10, 20: IF A THEN 30 ELSE 40"},
         {}},
        {"a line with a jump still says its own fault",
         {"10 GOTO 100: PRINT )"},
         {"10 GOTO 100: PRINT )"},
         {"Syntax error in line 10: GOTO 100: PRINT ); reading stopped at )"}},
        {"a line number out of range", {"70000 PRINT"}, {}, {"Bad line number: 70000 PRINT"}},
        {"DELETE of a range",
         {"10 A=1", "20 B=2", "30 C=3", "DELETE 10-20"},
         {"30 C=3"},
         {"lines deleted: 2"}},
        {"DELETE to the end", {"10 A=1", "20 B=2", "30 C=3", "delete 20-"}, {"10 A=1"}, {"lines deleted: 2"}},
        {"DELETE from the start",
         {"10 A=1", "20 B=2", "30 C=3", "DELETE -25"},
         {"30 C=3"},
         {"lines deleted: 2"}},
        {"DELETE of one line", {"10 A=1", "20 B=2", "DELETE 20"}, {"10 A=1"}, {"line 20 deleted"}},
        {"DELETE of no lines", {"10 A=1", "DELETE 50-60"}, {"10 A=1"}, {"No lines in that range"}},
        {"DELETE without a range", {"10 A=1", "DELETE"}, {"10 A=1"}, {"Syntax error: DELETE"}},
        {"LIST", {"20 B=2", "10 A=1", "LIST"}, {"10 A=1", "20 B=2"}, {"10 A=1", "20 B=2"}},
        {"LIST of a range",
         {"10 A", "20 B", "30 C", "40 D", "LIST 20-30"},
         {"10 A", "20 B", "30 C", "40 D"},
         {"20 B", "30 C"}},
        {"LIST to the end", {"10 A", "20 B", "30 C", "LIST 30-"}, {"10 A", "20 B", "30 C"}, {"30 C"}},
        {"LIST from the start",
         {"10 A", "20 B", "30 C", "LIST -20"},
         {"10 A", "20 B", "30 C"},
         {"10 A", "20 B"}},
        {"LIST of one line", {"10 A", "20 B", "list 20"}, {"10 A", "20 B"}, {"20 B"}},
        {"LIST of no lines", {"10 A", "LIST 100-200"}, {"10 A"}, {"No lines in that range"}},
        {"LIST of an empty program", {"LIST"}, {}, {"The program is empty"}},
        {"LIST of a range backwards", {"10 A", "LIST 30-20"}, {"10 A"}, {"Syntax error: LIST 30-20"}},
        {"NEW", {"10 A=1", "NEW"}, {}, {"new program"}},
        {"a statement runs at once", {"PRINT 2+2"}, {}, {"4"}},
        {"a statement that cannot run by itself",
         {"10 PRINT", "WHILE 1"},
         {"10 PRINT"},
         {"WHILE without WEND: WHILE 1"}},
        {"statements share a line", {"A=5: PRINT A*2"}, {}, {"10"}},
        {"a statement that prints nothing says it is done", {"A=5"}, {}, {"ready"}},
        {"a variable may be named as a command", {"LIST=5: PRINT LIST"}, {}, {"5"}},
        {"a statement's error names no line", {"RETURN"}, {}, {"RETURN without GOSUB: RETURN"}},
        {"a statement that cannot be read",
         {"PRINT (1"},
         {},
         {"Syntax error: PRINT (1; reading stopped at the end of the line"}},
        {"a statement jumps into the program", {"10 PRINT \"X\"", "GOTO 10"}, {"10 PRINT \"X\""}, {"X"}},
        {"RUN", {"10 PRINT 1", "20 PRINT 2", "RUN"}, {"10 PRINT 1", "20 PRINT 2"}, {"1", "2", "ready"}},
        {"RUN from a line",
         {"10 PRINT 1", "20 PRINT 2", "RUN 20"},
         {"10 PRINT 1", "20 PRINT 2"},
         {"2", "ready"}},
        {"RUN from a missing line",
         {"10 PRINT 1", "RUN 50"},
         {"10 PRINT 1"},
         {"Undefined line number: RUN 50"}},
        {"RUN of an empty program", {"RUN"}, {}, {"The program is empty"}},
        {"a run-time error names its line",
         {"10 RETURN", "RUN"},
         {"10 RETURN"},
         {"RETURN without GOSUB in line 10: RETURN"}},
        {"a kept fault fails when the run reaches it",
         {"10 PRINT 1", "20 PRINT (", "RUN"},
         {"10 PRINT 1", "20 PRINT ("},
         {"1", "Syntax error in line 20: PRINT (; reading stopped at the end of the line"}},
        {"a run keeps its variables for the statements after it",
         {"10 A=7", "RUN", "PRINT A"},
         {"10 A=7"},
         {"7"}},
        {"changing a line keeps the variables",
         {"10 A=7", "RUN", "20 B=1", "PRINT A"},
         {"10 A=7", "20 B=1"},
         {"7"}},
        {"RUN starts with every variable zero", {"10 PRINT A", "A=3", "RUN"}, {"10 PRINT A"}, {"0", "ready"}},
        {"NEW forgets the variables", {"A=3", "NEW", "PRINT A"}, {}, {"0"}},
        {"STOP says where it stopped",
         {"10 A=1", "20 STOP", "30 PRINT A", "RUN"},
         {"10 A=1", "20 STOP", "30 PRINT A"},
         {"Break in line 20: STOP"}},
        {"CONT goes on after STOP with the variables as changed",
         {"10 A=1", "20 STOP", "30 PRINT A+1", "RUN", "A=5", "CONT"},
         {"10 A=1", "20 STOP", "30 PRINT A+1"},
         {"6", "ready"}},
        {"CONT inside a loop and a subroutine",
         {"10 GOSUB 100", "20 PRINT \"back\"", "30 END", "100 FOR I=1 TO 2", "110 STOP", "120 NEXT",
          "130 RETURN", "RUN", "CONT", "CONT"},
         {"10 GOSUB 100", "20 PRINT \"back\"", "30 END", "100 FOR I=1 TO 2", "110 STOP", "120 NEXT",
          "130 RETURN"},
         {"back", "ready"}},
        {"CONT with nowhere to go on from", {"CONT"}, {}, {"Can't continue"}},
        {"CONT after the program was changed",
         {"10 STOP", "20 PRINT 1", "RUN", "20 PRINT 2", "CONT"},
         {"10 STOP", "20 PRINT 2"},
         {"Can't continue"}},
        {"CONT after the run ended", {"10 PRINT 1", "RUN", "CONT"}, {"10 PRINT 1"}, {"Can't continue"}},
        {"RENUM", {"5 GOTO 7", "7 END", "RENUM"}, {"10 GOTO 20", "20 END"}, {"lines renumbered"}},
        {"SAVE of a program never saved",
         {"10 END", "SAVE"},
         {"10 END"},
         {"The program has no name yet; save it with SAVE and a name in quotes"}},
        {"LOAD without a name", {"LOAD"}, {}, {"Syntax error: LOAD"}},
        {"a command with words after it", {"NEW 10"}, {}, {"Syntax error: NEW 10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that no program, variable or CONT position of one case
        // reaches the next.
        BasicRun run;
        BasicSession session;
        // This check does the typing, so it has to come before the listing is compared.
        EXPECT_EQ(typeLines(run, session, c.typed), c.said);
        EXPECT_EQ(listing(session), c.program);
    }
}

// Rows are counted from the first output: typed numbered lines print nothing, so LIST fills rows 0
// and 1, and the run begins on row 2. A run that ends in an error prints the error in place of
// "ready".
TEST(Session, WhatALineDoesIsPrintedOnTheScreenAsSpoken)
{
    BasicRun run;
    BasicSession session;
    typeLines(run, session, {"10 PRINT \"HI\"", "20 RETURN", "LIST", "RUN"});
    EXPECT_EQ(BasicRun::row(0), "10 PRINT \"HI\"");
    EXPECT_EQ(BasicRun::row(1), "20 RETURN");
    EXPECT_EQ(BasicRun::row(2), "HI");
    EXPECT_EQ(BasicRun::row(3), "RETURN without GOSUB in line 20: RETURN");
    // Each message closes its row, so after four rows the cursor waits at the start of the fifth.
    EXPECT_EQ(screenCursor.getRow(), 4);
    EXPECT_EQ(screenCursor.getCol(), 0);
}

// A run or a statement that ends within a row leaves what follows (its
// error, "ready", the next typed line) to the next row.
TEST(Session, WhatFollowsARowLeftOpenBeginsOnTheNextRow)
{
    BasicRun run;
    BasicSession session;
    // The semicolons leave the rows open. The second RUN prints X and Z on one row, "XZ", before
    // RETURN fails and its error takes the next row. The last statement prints Y and gets no
    // "ready", because it printed something.
    typeLines(run, session, {"10 PRINT \"X\";", "RUN", "20 PRINT \"Z\";: RETURN", "RUN", "PRINT \"Y\";"});
    EXPECT_EQ(BasicRun::row(0), "X");
    EXPECT_EQ(BasicRun::row(1), "ready");
    EXPECT_EQ(BasicRun::row(2), "XZ");
    EXPECT_EQ(BasicRun::row(3), "RETURN without GOSUB in line 20: PRINT \"Z\";: RETURN");
    EXPECT_EQ(BasicRun::row(4), "Y");
    // The open row of a statement typed without a number is closed too: Y stands on row 4 and the
    // cursor is on row 5.
    EXPECT_EQ(screenCursor.getRow(), 5);
    EXPECT_EQ(screenCursor.getCol(), 0);
}

TEST(Session, ChangedFollowsTheLinesUntilTheyAreSavedOrThrownAway)
{
    BasicRun run;
    BasicSession session;
    const std::uint64_t start = session.edition();
    EXPECT_FALSE(session.changed());
    session.enter("10 A=1");
    EXPECT_TRUE(session.changed());
    // Only growth is checked, not by how much: the edition is a mark to compare with an earlier
    // one, not a count of edits.
    EXPECT_GT(session.edition(), start);
    session.enter("PRINT 1"); // runs, changes nothing
    session.enter("LIST");
    // Read just before RUN, so the next check compares the edition on both sides of the run alone.
    const std::uint64_t afterLine = session.edition();
    session.enter("RUN");
    EXPECT_EQ(session.edition(), afterLine);
    // No confirmDiscard is set in this test, so NEW throws the changed line away without asking.
    session.enter("NEW");
    // An empty program has nothing to save, so changed() falls back to false. The edition still
    // grows, because the lines are no longer those seen before; the two must not be derived from
    // each other.
    EXPECT_FALSE(session.changed());
    EXPECT_GT(session.edition(), afterLine);
}

TEST(Session, AutoOffersTheNextNumberUntilAnEmptyLine)
{
    BasicRun run;
    BasicSession session;
    // The first number is the start and the second the step: 100, then 105, then 110. The offer
    // ends in a blank so that the text can be typed straight after it.
    session.enter("AUTO 100,5");
    EXPECT_TRUE(session.autoNumbering());
    EXPECT_EQ(session.takeOffered(), "100 ");
    EXPECT_EQ(session.takeOffered(), "") << "an offer is taken once";
    session.enter("100 A=1");
    EXPECT_EQ(session.takeOffered(), "105 ");
    session.enter("105 B=2");
    EXPECT_EQ(session.takeOffered(), "110 ");
    const std::size_t before = run.host.spoken.size();
    session.enter("110 "); // the offered number, nothing typed after it
    EXPECT_FALSE(session.autoNumbering());
    EXPECT_EQ(session.takeOffered(), "");
    const std::vector<std::string> said = run.said();
    EXPECT_EQ(std::vector<std::string>(said.begin() + static_cast<std::ptrdiff_t>(before), said.end()),
              std::vector<std::string>{"automatic line numbers off"});
    EXPECT_EQ(listing(session), (std::vector<std::string>{"100 A=1", "105 B=2"}));

    session.enter("AUTO");
    EXPECT_EQ(session.takeOffered(), "10 ");
    session.cancelAuto(); // Esc
    EXPECT_FALSE(session.autoNumbering());
    session.enter("AUTO 65530,10");
    // The next number would be 65530 + 10 = 65540, above the last allowed 65535, so AUTO ends by
    // itself once this line is entered. The offer was not taken first, which entering a line does
    // not need.
    session.enter("65530 END");
    EXPECT_FALSE(session.autoNumbering()) << "no number past 65535 is offered";
}

TEST(Session, EditOffersTheLineAsListed)
{
    BasicRun run;
    BasicSession session;
    typeLines(run, session, {"10 PRINT \"Čau\"", "20 END"});
    // EDIT says nothing when it succeeds: its whole result is the offered text, still in CP1250,
    // which the next check takes and converts.
    EXPECT_EQ(typeLines(run, session, {"EDIT 10"}), std::vector<std::string>{});
    EXPECT_EQ(cp1250ToUtf8(session.takeOffered()), "10 PRINT \"Čau\"");
    EXPECT_EQ(typeLines(run, session, {"EDIT 15"}),
              std::vector<std::string>{"Undefined line number: EDIT 15"});
    EXPECT_EQ(session.takeOffered(), "");
}

TEST(Session, EscAndCtrlBreakEndAListing)
{
    for (const bool useBreak : {false, true}) {
        SCOPED_TRACE(useBreak ? "Ctrl+Break" : "Esc");
        BasicRun run;
        BasicSession session;
        typeLines(run, session, {"10 A", "20 B", "30 C", "40 D"});
        int pumps = 0;
        // Set only after the four lines are typed, so the count starts with LIST. The second pump
        // brings the key or the break, and by then two of the four lines must be out.
        run.host.onPump = [&] {
            if (++pumps == 2) {
                if (useBreak)
                    breakRequested = true;
                else
                    keyBuffer = "\x1b";
            }
        };
        EXPECT_EQ(typeLines(run, session, {"LIST"}), (std::vector<std::string>{"10 A", "20 B"}));
        // The listing has to use up the request. One left standing would break the next run, which
        // has nothing to do with this listing.
        EXPECT_FALSE(breakRequested);
        EXPECT_EQ(keyBuffer, "") << "the key that ended the listing does nothing else";
    }
}

TEST(Session, CtrlBreakStopsARunThatContCanGoOnWith)
{
    BasicRun run;
    BasicSession session;
    typeLines(run, session, {"10 N=N+1: IF S=0 THEN 10", "20 PRINT N>0"});
    int pumps = 0;
    run.host.onPump = [&] {
        if (++pumps == 3)
            breakRequested = true;
    };
    const std::vector<std::string> broken = typeLines(run, session, {"RUN"});
    // An ASSERT, because the next line reads broken[0], which an empty list does not have.
    ASSERT_EQ(broken.size(), 1u) << ::testing::PrintToString(broken);
    EXPECT_EQ(broken[0], "Break in line 10: N=N+1: IF S=0 THEN 10");
    run.host.onPump = nullptr;
    EXPECT_EQ(typeLines(run, session, {"S=1", "CONT"}), (std::vector<std::string>{"-1", "ready"}));
}

// Runs each test with an empty scratch folder as the current folder, so that names such as "game"
// in SAVE and LOAD lead there. GoogleTest builds a new fixture for each test, so program and files
// start afresh.
class SessionFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The current folder belongs to the whole process, so it is remembered here and put back
        // for the tests that follow.
        keptFolder = fs::current_path();
        fs::current_path(folder.path());
    }
    // Runs before the members are destroyed, so the process has left the scratch folder by the
    // time its object goes. GoogleTest calls it after a failed assertion too.
    void TearDown() override { fs::current_path(keptFolder); }

    test::ScratchFolder folder{"session"};
    fs::path keptFolder;
    BasicRun run;
    BasicSession session;
};

TEST_F(SessionFiles, SaveWritesTheFileAsOpenReadsItAndLoadBringsItBack)
{
    typeLines(run, session, {"10 PRINT \"Čau\"", "20 GOTO 10"});
    // A name without an ending gets ".bas", and the answer names the file as written. LOAD
    // "game.bas" further down shows that an ending already there is not doubled.
    EXPECT_EQ(typeLines(run, session, {"SAVE \"game\""}), std::vector<std::string>{"saved game.bas"});
    // On disk the text is CP1250 with CR LF after each line, the last included. The literal is
    // split after \xC8 because the "a" that follows is a hex digit and would be read as part of
    // the escape.
    EXPECT_EQ(test::readWholeFile(folder / "game.bas"), "10 PRINT \"\xC8"
                                                        "au\"\r\n20 GOTO 10\r\n");
    EXPECT_FALSE(session.changed());
    EXPECT_EQ(session.path(), folder / "game.bas");

    // Empties the program first, so the lines listed after LOAD can only have come from the file.
    typeLines(run, session, {"NEW"});
    EXPECT_EQ(typeLines(run, session, {"LOAD \"game.bas\""}), std::vector<std::string>{"loaded game.bas"});
    EXPECT_EQ(listing(session), (std::vector<std::string>{"10 PRINT \"Čau\"", "20 GOTO 10"}));
    EXPECT_FALSE(session.changed());

    // SAVE without a name writes the program's own file.
    typeLines(run, session, {"20 END", "SAVE"});
    EXPECT_EQ(test::readWholeFile(folder / "game.bas"), "10 PRINT \"\xC8"
                                                        "au\"\r\n20 END\r\n");
}

TEST_F(SessionFiles, AFileInUtf8WithLinesWithoutNumbersIsKeptAsRead)
{
    // The file starts with a UTF-8 byte order mark, ends its lines with LF alone, and has an
    // indented line without a number and an empty one. The indent and the empty line are dropped;
    // the line without a number stays without one.
    test::writeWholeFile(folder / "old.bas", "\xEF\xBB\xBF"
                                             "10 PRINT \"Čau\"\n  PRINT 2\n\n20 END\n");
    typeLines(run, session, {"LOAD \"old\""});
    EXPECT_EQ(listing(session), (std::vector<std::string>{"10 PRINT \"Čau\"", "PRINT 2", "20 END"}));
    EXPECT_EQ(typeLines(run, session, {"LIST 10"}),
              (std::vector<std::string>{"10 PRINT \"Čau\"", "PRINT 2"}));
    EXPECT_EQ(typeLines(run, session, {"RUN"}), (std::vector<std::string>{"Čau", "2", "ready"}));
}

TEST_F(SessionFiles, AFailedLoadOrSaveLeavesEverythingAsItWas)
{
    // The numbers in a file must rise. Typed lines are sorted into place, but a 10 after a 20 in a
    // file refuses the load, and the error names the line that broke the order.
    test::writeWholeFile(folder / "bad.bas", "20 END\n10 END\n");
    typeLines(run, session, {"10 A=1"});
    EXPECT_EQ(typeLines(run, session, {"LOAD \"bad\""}),
              std::vector<std::string>{"Bad line number in line 10: END"});
    EXPECT_EQ(typeLines(run, session, {"LOAD \"none\""}),
              std::vector<std::string>{"Unable to read " + (folder / "none.bas").string()});
    // The folder does not exist, so the file cannot be made. The message gives the full path with
    // the ending added, not the name as typed.
    EXPECT_EQ(typeLines(run, session, {"SAVE \"nofolder/x\""}),
              std::vector<std::string>{"Unable to write the file " + (folder / "nofolder/x.bas").string()});
    EXPECT_EQ(listing(session), std::vector<std::string>{"10 A=1"});
    EXPECT_TRUE(session.changed());
    // A failed SAVE must not give the program its name: otherwise a later plain SAVE would aim at
    // a file that was never written.
    EXPECT_TRUE(session.path().empty());
}

// A file may hold control characters in its lines: LIST shows them, and an
// error quotes them, as blanks; the screen never holds one (a screen reader
// and the braille display read its rows).
TEST_F(SessionFiles, ControlCharactersOfALoadedLineNeverReachTheScreen)
{
    test::writeWholeFile(folder / "ctl.bas", "10 PRINT \"\x01\";1/0\r\n20 PRINT \"a\tb\"\r\n");
    typeLines(run, session, {"LOAD \"ctl\"", "LIST", "RUN"});
    EXPECT_EQ(BasicRun::row(1), "10 PRINT \" \";1/0");
    EXPECT_EQ(BasicRun::row(2), "20 PRINT \"a b\"");
    EXPECT_EQ(BasicRun::row(3), "Division by zero in line 10: PRINT \" \";1/0");
    for (const std::string& row : screenLines())
        for (const char c : row)
            EXPECT_GE(static_cast<unsigned char>(c), 32) << row;
}

TEST_F(SessionFiles, UnsavedChangesAreAskedAboutBeforeNewAndLoad)
{
    test::writeWholeFile(folder / "other.bas", "10 END\n");
    int asked = 0;
    bool answer = false;
    // The session calls this before it drops unsaved lines; true lets it go on, false keeps the
    // program. It counts the calls, so the test also sees when no question was put.
    session.confirmDiscard = [&] {
        ++asked;
        return answer;
    };
    // Both commands are answered with no: two questions, and the line is still there.
    typeLines(run, session, {"10 A=1", "NEW", "LOAD \"other\""});
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(listing(session), std::vector<std::string>{"10 A=1"});
    answer = true;
    // LOAD asks once, since 10 A=1 is unsaved. NEW then finds a program just read from its file
    // and does not ask, so the count goes from 2 to 3 and no further.
    typeLines(run, session, {"LOAD \"other\"", "NEW"});
    EXPECT_EQ(asked, 3) << "a program just loaded has nothing to lose";
    EXPECT_TRUE(session.program().empty());
}

TEST_F(SessionFiles, FilesListsTheProgramsOfTheProgramsFolder)
{
    EXPECT_EQ(typeLines(run, session, {"FILES"}),
              std::vector<std::string>{"No programs in " + folder.path().string()});
    test::writeWholeFile(folder / "b.bas", "10 END\n");
    test::writeWholeFile(folder / "A.BAS", "10 END\n");
    test::writeWholeFile(folder / "notes.txt", "");
    // A folder whose name ends like a program's must not be listed. The ending itself counts in
    // either case, as A.BAS shows, and notes.txt is left out.
    fs::create_directory(folder / "dir.bas");
    EXPECT_EQ(typeLines(run, session, {"FILES"}), (std::vector<std::string>{"A.BAS", "b.bas"}));
}

TEST(Renum, EveryReferenceFollowsItsLine)
{
    const struct {
        const char* name;
        std::vector<std::string> program;
        std::string command;
        // Only the digits of a reference change, and the spacing around them stays: THEN3ELSE2
        // becomes THEN30ELSE20. Digits in texts, comments and DATA are not references, and a jump
        // to a missing line, such as GOTO 99, keeps its number.
        std::vector<std::string> renumbered;
    } cases[] = {
        {"every kind of reference",
         {"1 GOSUB 3: GOTO 2", "2 IF A THEN 3 ELSE 1", "3 ON K GOTO 1, 2,3: ON K GO SUB 2",
          "4 RESTORE 2: IF A GOTO 4", "5 IF A THEN3ELSE2"},
         "RENUM",
         {"10 GOSUB 30: GOTO 20", "20 IF A THEN 30 ELSE 10", "30 ON K GOTO 10, 20,30: ON K GO SUB 20",
          "40 RESTORE 20: IF A GOTO 40", "50 IF A THEN30ELSE20"}},
        {"a missing line, texts, comments and data stay",
         {"1 GOTO 99: PRINT \"GOTO 2\"", "2 DATA 1, 2: REM GOTO 1", "3 PRINT 2 ' GOTO 2", "4 X = 1 + 2"},
         "RENUM",
         {"10 GOTO 99: PRINT \"GOTO 2\"", "20 DATA 1, 2: REM GOTO 1", "30 PRINT 2 ' GOTO 2", "40 X = 1 + 2"}},
        {"a start and a step",
         {"1 GOTO 3", "2 END", "3 GOTO 1"},
         "RENUM 100,,5",
         {"100 GOTO 110", "105 END", "110 GOTO 100"}},
        {"from a line on",
         {"10 GOTO 30", "20 END", "30 GOTO 10"},
         "RENUM 1000,20",
         {"10 GOTO 1010", "1000 END", "1010 GOTO 10"}},
        {"lines keep their place when renumbered apart",
         {"10 A", "20 B", "30 C"},
         "RENUM 25,30",
         {"10 A", "20 B", "25 C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BasicRun run;
        BasicSession session;
        typeLines(run, session, c.program);
        EXPECT_EQ(typeLines(run, session, {c.command}), std::vector<std::string>{"lines renumbered"});
        EXPECT_EQ(listing(session), c.renumbered);
    }
}

TEST(Renum, NumbersThatWouldPassTheLinesBelowOrTheLastAreRefused)
{
    const struct {
        const char* command;
    } cases[] = {{"RENUM 5,30"}, {"RENUM 20,30"}, {"RENUM 65530,,10"}, {"RENUM 10,,0"}, {"RENUM X"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        BasicRun run;
        BasicSession session;
        typeLines(run, session, {"10 GOTO 30", "20 B", "30 C"});
        const std::vector<std::string> said = typeLines(run, session, {c.command});
        ASSERT_EQ(said.size(), 1u);
        // Checks only that the refusal quotes the command, so its wording may differ between the
        // causes.
        EXPECT_NE(said[0].find(c.command), std::string::npos) << said[0];
        // The refusal must come before the first line is touched: a renumbering left half done
        // would have jumps leading to the wrong lines.
        EXPECT_EQ(listing(session), (std::vector<std::string>{"10 GOTO 30", "20 B", "30 C"}));
    }
}

} // namespace
} // namespace kalmira
