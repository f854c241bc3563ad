#include "BasicRun.h"

#include "files/RamImage.h"
#include "keyboard/KeyHandling.h"
#include "keyboard/KeyboardFile.h"
#include "keyboard/KeyboardState.h"
#include "program/Stack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace kalmira {
namespace {

using test::BasicRun;
using test::loadError;

// What a program says, one entry per print call, UTF-8.
std::vector<std::string> sayings(std::string_view source)
{
    BasicRun r;
    r.run(source);
    return r.said();
}

// The message of the run-time error a program ends with, "" when none.
std::string runError(std::string_view source, const BasicLimits& limits = {})
{
    BasicRun r;
    try {
        r.run(source, nullptr, limits);
    } catch (const BasicError& e) {
        return e.what();
    }
    return "";
}

// --- Expressions -------------------------------------------------------------

TEST(BasicExpressions, ValuesAsTheMicrosoftBasicsOfTheEraGiveThem)
{
    const struct {
        const char* expr;
        const char* printed;
    } cases[] = {
        {"-2^2", "-4"},
        {"2^3^2", "64"},
        {"2^-1", "0.5"},
        {"-7\\2", "-3"},
        {"7\\-2", "-3"},
        {"-7 MOD 3", "-1"},
        {"7.9 MOD 3", "1"},
        {"NOT 5", "-6"},
        {"NOT 0", "-1"},
        {"5 AND 3", "1"},
        {"5 OR 3", "7"},
        {"1 < 2", "-1"},
        {"2 < 1", "0"},
        {"NOT 1 = 2", "-1"},
        {"1 < 2 AND 3 >= 3", "-1"},
        {"2 <> 2 OR 1 =< 0", "0"},
        {"2 + 3 * 4", "14"},
        {"(2 + 3) * 4", "20"},
        {"10 - 2 - 3", "5"},
        {"7 / 2", "3.5"},
        {"1 / 3", "0.333333333333333"},
        {"1E3 + .5", "1000.5"},
        {"2 + -3", "-1"},
        {"\"B\" < \"a\"", "-1"}, // byte order: capitals first
        {"\"ab\" < \"abc\"", "-1"},
        {"\"\xC4\x8D\" > \"z\"", "-1"}, // a Windows-1250 letter above ASCII
        {"\"ab\" + \"c\"", "abc"},
        {"ABS(-3)", "3"},
        {"INT(-2.5)", "-3"},
        {"INT(2.9)", "2"},
        {"SGN(-2)", "-1"},
        {"SQR(16)", "4"},
        {"EXP(0) + LOG(1) + SIN(0) + COS(0) + TAN(0) + ATN(0)", "2"},
        {"LEN(\"abc\")", "3"},
        {"ASC(\"A\")", "65"},
        {"VAL(\" 12.5x\")", "12.5"},
        {"VAL(\"x\")", "0"},
        {"VAL(\"-1e2\")", "-100"},
        {"CHR$(65)", "A"},
        {"STR$(-1.5)", "-1.5"},
        {"\"[\" + STR$(5) + \"]\"", "[ 5]"}, // the sign's place, no blank after
        {"\"[\" + STR$(0) + STR$(2.5) + \"]\"", "[ 0 2.5]"},
        {"2*-3", "-6"},    // adjacent operators, as the classic dialect reads them
        {"3E-99999", "0"}, // underflow is 0, silently
        {"1E-300 * 1E-300", "0"},
        {"VAL(\"1E-99999\")", "0"},
        {"LEFT$(\"hello\", 2)", "he"},
        {"RIGHT$(\"hello\", 3)", "llo"},
        {"RIGHT$(\"hello\", 9)", "hello"},
        {"MID$(\"hello\", 2, 3)", "ell"},
        {"MID$(\"hello\", 4)", "lo"},
        {"MID$(\"hello\", 9) + \"!\"", "!"},
        {"INSTR(\"hello\", \"l\")", "3"},
        {"INSTR(4, \"hello\", \"l\")", "4"},
        {"INSTR(\"hello\", \"z\")", "0"},
        {"INSTR(STRING$(50, \"a\") + \"b\", STRING$(20, \"a\") + \"b\")", "31"}, // a long needle
        {"INSTR(40, STRING$(50, \"a\") + \"b\", STRING$(20, \"a\"))", "0"},
        {"STRING$(3, \"ab\")", "aaa"},
        {"STRING$(2, 66)", "BB"},
        {"SPACE$(2) + \"x\"", "  x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(sayings(std::string("10 PRINT ") + c.expr), std::vector<std::string>{c.printed});
    }
}

TEST(BasicExpressions, KeywordsNeedNoBlanksAndAnyLetterCase)
{
    EXPECT_EQ(sayings("10 FORI=1TO3:PRINTI;:NEXTI\n20 X=7:IFX>5THEN40\n30 PRINT\"no\"\n40 print \"yes\""),
              (std::vector<std::string>{"1", "2", "3", "yes"}));
    // A keyword is recognised wherever it begins, so SCORE reads SC OR E.
    EXPECT_EQ(runError("10 SCORE = 5"), "Syntax error in line 10: SCORE = 5; reading stopped at OR");
    EXPECT_EQ(sayings("10 Ab = 2: aB$ = \"t\": PRINT AB; ab$"), (std::vector<std::string>{"2", "t"}));
}

// The classic listings use the notetaker's own statement words as names: they
// are statements only where a statement begins and nothing is assigned.
TEST(BasicExpressions, TheNotetakersWordsAreNamesOutsideTheirStatements)
{
    const struct {
        const char* source;
        std::vector<std::string> said;
    } cases[] = {
        {"975 FOR DELAY=1 TO 2000:NEXT DELAY\n980 PRINT DELAY", {"2001"}},
        {"10 FORDELAY=1TO2:NEXTDELAY:PRINTDELAY", {"3"}},
        {"10 DELAY = 5: CLICK=DELAY+1: LET SND = 2: PRINT DELAY; CLICK; SND", {"5", "6", "2"}},
        {"10 SND(2) = 7: DIM CLICK$(3): CLICK$ (1) = \"c\": PRINT SND(2); CLICK$(1)", {"7", "c"}},
        {"10 IF 1 THEN DELAY=3 ELSE DELAY=4\n20 PRINT DELAY", {"3"}},
        {"10 DELAY1 = 2: SNDX = 3: PRINT DELAY1 + SNDX", {"5"}},
        // Where a statement begins and nothing is assigned, they are the
        // statements still.
        {"10 X = 2: DELAY X: IF 1 THEN CLICK 15: PRINT \"ok\"", {"ok"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(loadError(c.source), "");
        EXPECT_EQ(sayings(c.source), c.said);
    }
    BasicRun r;
    r.run("10 CLICK 15: SND 440, 10, 1: DELAY 100");
    EXPECT_EQ(std::count(r.waves.log.begin(), r.waves.log.end(), "click15 play waiting"), 1);
    EXPECT_EQ(r.host.timers, std::vector<int>{10});
    EXPECT_EQ(r.host.pauses, std::vector<int>{100});
}

TEST(BasicExpressions, EveryVariableStartsZeroOrEmpty)
{
    EXPECT_EQ(sayings("10 PRINT A; LEN(A$); B(3); LEN(C$(1, 2))"),
              (std::vector<std::string>{"0", "0", "0", "0"}));
}

// --- Printing ------------------------------------------------------------------

TEST(BasicPrint, EachItemIsOnePrintAndANumberIsSpokenWithoutItsBlanks)
{
    BasicRun r;
    r.run("10 E = 700: PRINT \"nepřítel je \"; E - 100; \" kilometrů od cíle.\"\n"
          "20 PRINT \"x\"; TAB(10); \"y\"; SPC(3); \"z\"; -5\n"
          "30 PRINT");
    EXPECT_EQ(r.said(),
              (std::vector<std::string>{"nepřítel je ", "600", " kilometrů od cíle.", "x", "y", "z", "-5"}));
    EXPECT_EQ(BasicRun::row(0), "nepřítel je  600  kilometrů od cíle.");
    EXPECT_EQ(BasicRun::row(1), "x        y   z-5");
    EXPECT_EQ(screenLines()[2], std::string(80, ' '));
    EXPECT_EQ(screenCursor.getRow(), 3);
    EXPECT_EQ(screenCursor.getCol(), 0);
}

// Where a comma, a semicolon, TAB and the end of the row put the next item.
TEST(BasicPrint, ZonesTabsAndNumbersAsTheClassicListingsExpect)
{
    const struct {
        const char* source;
        std::vector<std::string> rows;
    } cases[] = {
        // Numbers: the sign's place before, a blank after.
        {"10 PRINT \"YOU HAVE\"; 3; \"AND\"; -3", {"YOU HAVE 3 AND-3"}},
        {"10 PRINT 1; 2; -3; 0", {" 1  2 -3  0"}},
        {"10 PRINT 2.5; 1E20; 1 / 3", {" 2.5  1E20  0.333333333333333"}},
        // Commas: zones of 14 columns, from 1; never glued; past the last
        // zone a new row.
        {"10 PRINT \"1\", \"2\", \"3\", \"4\"", {"1             2             3             4"}},
        {"10 M = 1.5706255836: R = .79856277038: PRINT M, R", {" 1.5706255836                0.79856277038"}},
        {"10 PRINT \"ABCDEFGHIJKLMNOP\", \"Q\"", {"ABCDEFGHIJKLMNOP            Q"}},
        {"10 PRINT \"A\", \"B\", \"C\", \"D\", \"E\", \"F\"",
         {"A             B             C             D             E", "F"}},
        {"10 PRINT , \"X\",, \"Y\"", {"              X                           Y"}},
        {"10 PRINT \"A\",\n20 PRINT \"B\"", {"A             B"}},
        {"10 PRINT \"A\";\n20 PRINT \"B\"", {"AB"}},
        // TAB counts from 1; a column passed is found on the next row.
        {"10 PRINT TAB(5); \"T\"", {"    T"}},
        {"10 PRINT \"AAA\"; TAB(0); \"BBB\"", {"AAA", "BBB"}},
        {"10 PRINT \"ABCDEF\"; TAB(3); \"X\"", {"ABCDEF", "  X"}},
        {"10 PRINT \"AB\"; TAB(3); \"X\"", {"ABX"}},
        {"10 PRINT \"ABC\"; TAB(3); \"X\"", {"ABC", "  X"}},
        {"10 PRINT TAB(-10); \"X\"", {"X"}},
        {"10 PRINT TAB(85); \"X\"", {"    X"}},         // past the width, round it
        {"10 PRINT TAB(2.6); \"X\"", {"  X"}},          // to the nearest column
        {"10 PRINT TAB(3)\n20 PRINT \"X\"", {"", "X"}}, // TAB last: the row ends
        // A number that does not fit in what is left of the row starts the
        // next; a text wraps.
        {"10 PRINT TAB(75); 12345", {"", " 12345"}},
        {"10 PRINT TAB(74); 12345",
         {"                                                                         "
          " 12345"}},
        {"10 PRINT TAB(78); \"ABCDE\"",
         {"                                                                             ABC", "DE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        BasicRun r;
        r.run(c.source);
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            rows.push_back(BasicRun::row(static_cast<int>(i)));
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(BasicRun::row(static_cast<int>(c.rows.size())), "");
    }
}

TEST(BasicPrint, ClsEmptiesTheScreenAndPutsTheCursorAtTheTop)
{
    BasicRun r;
    r.run("10 PRINT \"a\": PRINT \"b\"; : CLS: PRINT \"c\";");
    EXPECT_EQ(BasicRun::row(0), "c");
    EXPECT_EQ(screenLines()[1], "");
    EXPECT_EQ(screenCursor.getCol(), 1);
    EXPECT_EQ(screenCursor.getRow(), 0);
}

// --- Control flow ----------------------------------------------------------------

TEST(BasicFlow, JumpsSubroutinesAndLoops)
{
    const struct {
        const char* source;
        std::vector<std::string> said;
    } cases[] = {
        {"10 GOSUB 100: PRINT \"back\": END\n100 PRINT \"sub\": RETURN", {"sub", "back"}},
        {"10 FOR K = 0 TO 3: ON K GOTO 20, 30: PRINT \"none\": NEXT: END\n20 PRINT \"one\": NEXT: END\n"
         "30 PRINT \"two\": NEXT",
         {"none", "one", "two", "none"}},
        {"10 ON 2 GOSUB 100, 200: PRINT \"back\": END\n100 PRINT 1: RETURN\n200 PRINT 2: RETURN",
         {"2", "back"}},
        {"10 FOR I = 3 TO 1 STEP -1: PRINT I: NEXT I: PRINT I", {"3", "2", "1", "0"}},
        {"10 FOR I = 5 TO 1: PRINT \"never\": NEXT: PRINT I", {"5"}},
        {"10 FOR I = 1 TO 2: FOR J = 1 TO 2: PRINT I * 10 + J: NEXT J, I", {"11", "12", "21", "22"}},
        {"10 FOR I = 1 TO 2\n20 FOR J = 1 TO 0\n30 PRINT \"never\"\n40 NEXT J\n50 PRINT I\n60 NEXT I",
         {"1", "2"}},
        {"10 FOR I = 0 TO 1 STEP 0.5: PRINT I: NEXT", {"0", "0.5", "1"}},
        {"10 WHILE I < 3: I = I + 1: PRINT I: WEND: PRINT \"done\"", {"1", "2", "3", "done"}},
        {"10 IF 1 THEN PRINT \"a\": PRINT \"b\" ELSE PRINT \"c\"\n20 PRINT \"d\"", {"a", "b", "d"}},
        {"10 IF 0 THEN PRINT \"a\": PRINT \"b\" ELSE PRINT \"c\": PRINT \"e\"\n20 PRINT \"d\"",
         {"c", "e", "d"}},
        {"10 IF 0 THEN PRINT \"a\"\n20 PRINT \"b\"", {"b"}},
        {"10 IF 1 THEN 30 ELSE 40\n30 PRINT 30: END\n40 PRINT 40", {"30"}},
        {"10 IF 0 GOTO 30 ELSE 40\n30 PRINT 30: END\n40 PRINT 40", {"40"}},
        {"10 IF 1 THEN IF 0 THEN PRINT \"a\" ELSE PRINT \"b\"\n20 PRINT \"c\"", {"b", "c"}},
        // The shapes of a polling loop: a key against constants, a counter.
        {"10 K$ = \"b\": IF K$ = \"a\" OR K$ = \"b\" THEN PRINT 1 ELSE PRINT 2\n20 IF K$ = \"c\" THEN 40\n"
         "30 IF \"b\" = K$ GOTO 50\n40 PRINT 4\n50 X = 1: X = X + 2.5: IF K$ <> \"b\" OR X = 3.5 THEN PRINT "
         "X",
         {"1", "3.5"}},
        {"10 PRINT 1: END: PRINT 2", {"1"}},
        {"10 PRINT 1: STOP\n20 PRINT 2", {"1"}},
        {"PRINT \"no\";\nPRINT \" numbers\"", {"no", " numbers"}},
        // Jumps written apart, as the classic interpreters also read them,
        // where a jump can stand; elsewhere GO stays a name.
        {"10 GO TO 30\n20 PRINT 20\n30 GO SUB 50: IF 1 = 1 GO TO 40\n40 ON 2 GO TO 20, 60\n"
         "50 PRINT 50: RETURN\n60 X = 1: ON X GO SUB 50",
         {"50", "50"}},
        {"10 GO = 2: FOR I = GO TO 3: PRINT I: NEXT: PRINT GO", {"2", "3", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(sayings(c.source), c.said);
    }
}

TEST(BasicFlow, ReturnResumesAfterTheGosubEvenInsideALine)
{
    EXPECT_EQ(sayings("10 FOR I = 1 TO 2: GOSUB 100: PRINT I: NEXT: END\n100 PRINT \"s\": RETURN"),
              (std::vector<std::string>{"s", "1", "s", "2"}));
    // A subroutine's own loop of the same variable leaves the caller's alone,
    // and RETURN drops a loop the subroutine left open.
    EXPECT_EQ(sayings("10 FOR I = 1 TO 2: GOSUB 100: PRINT I: NEXT: END\n100 FOR I = 5 TO 6: RETURN"),
              std::vector<std::string>{"5"})
        << "the caller's NEXT finds I past its end";
    EXPECT_EQ(sayings("10 FOR K = 1 TO 2: GOSUB 100: NEXT: PRINT \"end\": END\n"
                      "100 FOR J = 1 TO 3: IF J = 2 THEN RETURN\n110 NEXT J"),
              (std::vector<std::string>{"end"}));
    EXPECT_EQ(stackNodesAlive(), 0u) << "the return stack is empty after the run";
}

// The listings of the era begin with CLEAR 600 to make room for their texts.
TEST(BasicFlow, ClearForgetsEveryVariableAndWhatWasOpen)
{
    EXPECT_EQ(sayings("10 A = 5: A$ = \"x\": DIM B(3): B(1) = 2: READ D\n20 CLEAR 600\n"
                      "30 DIM B(3): READ E: PRINT A; LEN(A$); B(1); E\n40 DATA 7"),
              (std::vector<std::string>{"0", "0", "0", "7"}));
    EXPECT_EQ(loadError("10 CLEAR: CLEAR ,32768: CLEAR 100, 200"), "");
    EXPECT_EQ(runError("10 GOSUB 20: END\n20 CLEAR: RETURN"),
              "RETURN without GOSUB in line 20: CLEAR: RETURN");
    EXPECT_EQ(runError("10 FOR I = 1 TO 2: CLEAR: NEXT I"),
              "NEXT without FOR in line 10: FOR I = 1 TO 2: CLEAR: NEXT I");
    // A word only where a statement begins: older listings name things so.
    EXPECT_EQ(sayings("10 CLEARED = 1: NUCLEAR = 2: CLEAR = 4: PRINT CLEARED + NUCLEAR + CLEAR"),
              std::vector<std::string>{"7"});
}

TEST(BasicData, ReadRestoreAndTypes)
{
    EXPECT_EQ(
        sayings("10 DATA 1, \"a, b\", x y\n20 READ A, B$, C$: PRINT A; B$; C$\n30 RESTORE: READ D: PRINT D\n"
                "40 RESTORE 60: READ E: PRINT E\n50 DATA 5\n60 DATA 6"),
        (std::vector<std::string>{"1", "a, b", "x y", "1", "6"}));
}

// Subscripts, DIM's bounds and ON's index round to the nearest whole number;
// the notetaker's own statements and CHR$ cut the fraction off, as the device
// did.
TEST(BasicArrays, SubscriptsAndOnRoundWhereTheDevicesStatementsTruncate)
{
    const struct {
        const char* source;
        std::vector<std::string> said;
    } cases[] = {
        {"10 A(2) = 2: A(3) = 3: PRINT A(2.50001); A(2.4); A(3.5 - 1)", {"3", "2", "3"}},
        {"10 DIM B(2.6): B(3) = 7: PRINT B(3)", {"7"}},
        {"10 ON 1.6 GOTO 20, 30\n20 PRINT \"first\": END\n30 PRINT \"second\"", {"second"}},
        {"10 ON .4 GOTO 20\n15 PRINT \"none\": END\n20 PRINT \"first\"", {"none"}},
        {"10 PRINT CHR$(65.9); ASC(CHR$(66.5))", {"A", "66"}},
        {"10 POKE 1000.9, 7.9: PRINT PEEK(1000)", {"7"}},
        // OPTION BASE: indexes from 1 or 0; BASE stays a name.
        {"10 OPTION BASE 1\n20 DIM A(3): A(1) = 5: A(3) = 6: PRINT A(1); A(3)", {"5", "6"}},
        {"10 OPTION BASE 0: A(0) = 4: PRINT A(0)", {"4"}},
        {"10 OPTIONBASE1: A(10) = 4: PRINT A(10)", {"4"}},
        {"10 OPTION BASE 1\n20 N = N + 1: IF N < 3 THEN 10\n30 A(1) = 2: PRINT A(1); N", {"2", "3"}},
        {"10 BASE = 3: PRINT BASE", {"3"}},
        {"10 OPTION BASE 1: CLEAR: OPTION BASE 0: A(0) = 1: PRINT A(0)", {"1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(sayings(c.source), c.said);
    }
}

TEST(BasicArrays, DimensionsAndTheDefaultBoundOfTen)
{
    EXPECT_EQ(sayings("10 DIM A(2, 3), N$(1)\n20 A(2, 3) = 5: N$(1) = \"n\": B(10) = 7\n"
                      "30 PRINT A(2, 3); N$(1); B(10); A(0, 0)"),
              (std::vector<std::string>{"5", "n", "7", "0"}));
}

TEST(BasicFunctions, DefFnParametersAreTheirOwn)
{
    EXPECT_EQ(sayings("10 DEF FNA(X) = X * 2 + Y\n20 DEF FNB$(S$, N) = LEFT$(S$, N) + \"!\"\n"
                      "30 Y = 1: X = 100: PRINT FNA(3); X; FNB$(\"hello\", 2); FNA(FNA(1))"),
              (std::vector<std::string>{"7", "100", "he!", "7"}));
    EXPECT_EQ(sayings("10 PRINT FNC\n20 DEF FNC = 42"), (std::vector<std::string>{"42"}));
}

TEST(BasicRandom, RandomizeAndRndRepeat)
{
    const char* source = "10 RANDOMIZE 7: A = RND(1): B = RND: C = RND(0)\n"
                         "20 RANDOMIZE 7: PRINT A = RND(1); B = RND; C = B; A <> B\n"
                         "30 X = RND(-3): Y = RND(-3): PRINT X = Y; X >= 0 AND X < 1";
    EXPECT_EQ(sayings(source), (std::vector<std::string>{"-1", "-1", "-1", "-1", "-1", "-1"}));
    // Without RANDOMIZE every Start is seeded anew.
    EXPECT_NE(sayings("10 PRINT RND(1)"), sayings("10 PRINT RND(1)"));
}

// --- The notetaker's statements ---------------------------------------------------

TEST(BasicDevice, SoundsClicksDelaysAndMemory)
{
    BasicRun r;
    ramImage[100] = 0;
    r.run("10 SND 440, 100, 3: SND (400, 500), 50, 3: SND (A + 2) * 100, 20, 1\n"
          "20 CLICK 15: DELAY 1200: POKE 100, 42: PRINT PEEK(100)");
    EXPECT_EQ(r.host.timers, (std::vector<int>{100, 50, 20}));
    const std::vector<std::string> started = {"snd13 rate 28160", "snd13 rate 25600", "snd23 rate 32000",
                                              "snd11 rate 12800"};
    std::vector<std::string> rates;
    for (const std::string& line : r.waves.log)
        if (line.find(" rate ") != std::string::npos)
            rates.push_back(line);
    EXPECT_EQ(rates, started);
    EXPECT_NE(std::find(r.waves.log.begin(), r.waves.log.end(), "click15 play waiting"), r.waves.log.end());
    // DELAY is one pause on the window's messages, not a plain sleep.
    EXPECT_EQ(r.host.pauses, (std::vector<int>{1200}));
    EXPECT_TRUE(r.host.sleeps.empty());
    EXPECT_EQ(ramImage[100], 42);
    EXPECT_EQ(r.said(), std::vector<std::string>{"42"});
}

// CHR$(7) rings the bell, CHR$(10) and CHR$(13) move the print position, and
// no control character reaches the screen or the speech.
TEST(BasicDevice, ControlCharactersAct)
{
    const struct {
        const char* source;
        std::vector<std::string> rows;
        std::vector<std::string> said;
    } cases[] = {
        {"10 PRINT \"AB\"; CHR$(13); \"X\"", {"XB", ""}, {"AB", "X"}},
        {"10 PRINT \"A\"; CHR$(10); \"B\": PRINT \"C\"", {"A", "B", "C"}, {"A", "B", "C"}},
        {"10 PRINT \"A\" + CHR$(1) + CHR$(8) + CHR$(27) + CHR$(9) + \"B\"", {"AB", ""}, {"A", "B"}},
        {"10 C = 12: PRINT \"A\"; CHR$(C); \"B\"", {"AB", ""}, {"A", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        BasicRun r;
        r.run(c.source);
        for (std::size_t row = 0; row < c.rows.size(); ++row)
            EXPECT_EQ(BasicRun::row(static_cast<int>(row)), c.rows[row]) << row;
        EXPECT_EQ(r.said(), c.said);
        EXPECT_TRUE(r.waves.log.empty());
        for (const std::string& row : screenLines())
            EXPECT_TRUE(row.empty() || row.size() == static_cast<std::size_t>(kScreenColumns));
    }

    // The bell: a short pure tone, which leaves SND's last timbre and
    // duration to the program.
    BasicRun r;
    r.run("10 SND 440, 100, 3\n20 PRINT \"ding\"; CHR$(7); \"!\": PRINT CHR$(7)\n30 SND 440, -1, 10");
    EXPECT_EQ(BasicRun::row(0), "ding!");
    EXPECT_EQ(BasicRun::row(1), "");
    EXPECT_EQ(r.said(), (std::vector<std::string>{"ding", "!"}));
    std::vector<std::string> rates;
    for (const std::string& line : r.waves.log)
        if (line.find(" rate ") != std::string::npos)
            rates.push_back(line);
    EXPECT_EQ(rates, (std::vector<std::string>{"snd13 rate 28160", "snd11 rate 112640", "snd11 rate 112640",
                                               "snd13 rate 28160"}));
    EXPECT_EQ(r.host.timers, (std::vector<int>{100, 120, 120, 100}));

    BasicRun quiet;
    deviceSounds = false;
    quiet.run("10 PRINT CHR$(7)");
    EXPECT_TRUE(quiet.waves.log.empty());
}

TEST(BasicDevice, InkeyNeverWaits)
{
    BasicRun r;
    r.polled = {"", "k"};
    r.run("10 A$ = INKEY$: B$ = INKEY$: PRINT LEN(A$); B$");
    EXPECT_EQ(r.said(), (std::vector<std::string>{"0", "k"}));
    EXPECT_EQ(r.host.waits, 0);
}

TEST(BasicDevice, DataFileLineByLine)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("first, line\r\nsecond\n", f);
    std::rewind(f);
    BasicRun r;
    r.run("10 WHILE NOT EOF(1): LINE INPUT #1, A$: PRINT A$: WEND: PRINT EOF(1)", f);
    EXPECT_EQ(r.said(), (std::vector<std::string>{"first, line", "second", "-1"}));
    std::rewind(f);
    BasicRun again;
    EXPECT_THROW(
        {
            try {
                again.run("10 LINE INPUT #1, A$: LINE INPUT #1, A$: LINE INPUT #1, A$", f);
            } catch (const BasicError& e) {
                EXPECT_STREQ(
                    e.what(),
                    "Input past end in line 10: LINE INPUT #1, A$: LINE INPUT #1, A$: LINE INPUT #1, A$");
                throw;
            }
        },
        BasicError);
    std::fclose(f);
    EXPECT_EQ(runError("10 PRINT EOF(1): LINE INPUT #1, A$"),
              "The file data.dta is not open in line 10: PRINT EOF(1): LINE INPUT #1, A$");
}

// --- INPUT ----------------------------------------------------------------------------

class BasicInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedEcho_ = echoMode;
        for (auto& k : echoKeys)
            k = {};
    }
    void TearDown() override
    {
        echoMode = savedEcho_;
        for (auto& k : echoKeys)
            k = {};
    }

private:
    std::int32_t savedEcho_ = 0;
};

TEST_F(BasicInput, PromptTypedLineAndClickEcho)
{
    echoMode = 0;
    BasicRun r;
    r.type("Bob\r");
    r.run("10 INPUT \"Name\"; N$: PRINT \"Hi \"; N$");
    EXPECT_EQ(r.said(), (std::vector<std::string>{"Name? ", "Hi ", "Bob"}));
    EXPECT_EQ(BasicRun::row(0), "Name? Bob");
    EXPECT_EQ(BasicRun::row(1), "Hi Bob");
    // The click plays on while the next key is taken.
    EXPECT_EQ(std::count(r.waves.log.begin(), r.waves.log.end(), "click15 play"), 3);
}

// A key that silenced the program's speech or ended its sound is spent on
// that; every other key waits for the line, also one typed before it began
// (during a DELAY, while the prompt is shown) and the keys of a burst whose
// first key cut the speech. INKEY$ takes the later of two keys from its slot
// and, with them, what was typed.
TEST_F(BasicInput, TypedKeysWaitForTheLineUnlessSpentOnSpeechOrSound)
{
    struct NoWindow final : KeyWindow {
        bool isHeld(int) const override { return false; }
        void altF4() override {}
    } window;
    auto press = [&](char ch) {
        const int vkey = ch == '\r' ? vk::Return : std::toupper(static_cast<unsigned char>(ch));
        FormKeyDown(vkey, 0, window);
        FormKeyPress(ch, window);
    };
    auto release = [&](char ch) {
        FormKeyUp(ch == '\r' ? vk::Return : std::toupper(static_cast<unsigned char>(ch)), 0, window);
    };
    auto typeKeys = [&](const std::string& keys) {
        for (const char ch : keys) {
            press(ch);
            release(ch);
        }
    };
    const char* const program = "10 PRINT \"A long sentence.\": SND 440, 300, 3: DELAY 1000\n"
                                "20 INPUT \"Name\"; N$: PRINT \"[\" + N$ + \"]\"";
    const struct {
        const char* name;
        std::string duringSentence; // typed while the program speaks
        bool holdX;                 // x pressed during the sentence, let go during the DELAY
        std::string duringSound;    // keys whose first ends the sound's wait
        std::string duringDelay;    // typed while nothing sounds
        std::string duringPrompt;
        std::string inLine; // typed once the line waits
    } cases[] = {
        {"typed during the DELAY, ahead of the line", "", false, "", "Eva\r", "", ""},
        {"the letter that cut the speech", "x", false, "", "Eva\r", "", ""},
        {"a letter held from the speech into the DELAY", "", true, "", "Eva\r", "", ""},
        {"a burst that cut the speech: all but its first", "xEva\r", false, "", "", "", ""},
        {"a burst that ended the sound: all but its first", "", false, "xEva\r", "", "", ""},
        {"Enter that cut the prompt, then the answer", "", false, "", "", "\r", "Eva\r"},
        {"a line begun during the DELAY", "", false, "", "E", "", "va\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BasicRun r;
        r.host.onSpeak = [&](const std::string& text) {
            if (text == "A long sentence.") {
                typeKeys(c.duringSentence);
                if (c.holdX)
                    press('x');
            } else if (text == "Name? ") {
                typeKeys(c.duringPrompt);
            }
        };
        const auto typedInLine = r.host.onWait;
        r.host.onWait = [&] {
            if (!soundWait)
                return typedInLine();
            if (c.duringSound.empty())
                return false; // the timer ends it
            typeKeys(c.duringSound);
            return true;
        };
        r.type(c.inLine);
        r.host.inputAt(100'000, [&] {
            if (c.holdX)
                release('x');
            typeKeys(c.duringDelay);
        });
        r.run(program);
        EXPECT_EQ(r.said().back(), "[Eva]");
    }
    pendingKey.clear();

    BasicRun r;
    r.host.inputAt(100'000, [&] { typeKeys("xyz"); });
    r.type("ok\r");
    r.run("10 DELAY 1000: A$ = INKEY$: INPUT B$: PRINT A$ + \"/\" + B$");
    EXPECT_EQ(r.said().back(), "z/ok");
}

TEST_F(BasicInput, CharacterAndWordEcho)
{
    echoKeys[0] = {static_cast<std::uint8_t>('B'), "b\xE9"}; // Windows-1250, as the file holds it
    echoMode = 1;
    {
        BasicRun r;
        r.type("Bo\r");
        r.run("10 LINE INPUT A$");
        EXPECT_EQ(r.said(), (std::vector<std::string>{"bé", "o"}));
    }
    echoMode = 2;
    {
        BasicRun r;
        r.type("hi there\r");
        r.run("10 LINE INPUT \"Say: \"; A$: PRINT A$");
        EXPECT_EQ(r.said(), (std::vector<std::string>{"Say: ", "hi", "there", "hi there"}));
    }
}

// A key of the keyboard that a screen reader's key echo named is not named
// again; one it did not (a braille chord, a braille display's key) is.
TEST_F(BasicInput, TheCharactersEchoLeavesAKeyTheScreenReaderNamed)
{
    echoMode = 1;
    for (const bool words : {false, true}) {
        echoMode = words ? 2 : 1;
        BasicRun r;
        r.typed.push_back({"a", false, true});
        r.typed.push_back({"b", false, false});
        r.typed.push_back({" ", false, true});
        r.typed.push_back({"\r", true, true});
        r.run("10 LINE INPUT A$");
        // The words echo says a word, which no key echo says.
        EXPECT_EQ(r.said(), words ? std::vector<std::string>{"ab"} : std::vector<std::string>{"b"});
    }
}

TEST_F(BasicInput, BackspaceAndEscapeEdit)
{
    echoMode = 2;
    BasicRun r;
    r.type("ab\bc\r");
    r.type("xy\x1bz\r");
    r.run("10 LINE INPUT A$: LINE INPUT B$: PRINT A$; B$");
    EXPECT_EQ(r.said().back(), "z");
    EXPECT_EQ(r.said()[r.said().size() - 2], "ac");
    EXPECT_EQ(BasicRun::row(0), "ac");
    EXPECT_EQ(BasicRun::row(1), "z");
}

TEST_F(BasicInput, ALineThatDoesNotFitIsAskedAgain)
{
    echoMode = 2;
    BasicRun r;
    r.type("1\r");    // too few
    r.type("x, 2\r"); // not a number
    r.type("1.5, -2\r");
    r.run("10 INPUT A, B: PRINT A + B");
    const std::vector<std::string> said = r.said();
    EXPECT_EQ(std::count(said.begin(), said.end(), "Please retype"), 2);
    EXPECT_EQ(said.back(), "-0.5");
}

// A reply too large to hold warns and is the largest number; one too small
// is 0. Neither is asked again.
TEST_F(BasicInput, AnOverflowingReplyWarnsAndAnUnderflowingOneIsZero)
{
    echoMode = 2;
    BasicRun r;
    r.type("1E99999, 1E-99999\r");
    r.run("10 INPUT A, B: PRINT A; B");
    const std::vector<std::string> said = r.said();
    EXPECT_EQ(std::count(said.begin(), said.end(), "Please retype"), 0);
    ASSERT_GE(said.size(), 3u);
    EXPECT_EQ(said[said.size() - 3], "Overflow in line 10: INPUT A, B: PRINT A; B");
    EXPECT_EQ(said[said.size() - 2], "1.79769313486232E308");
    EXPECT_EQ(said.back(), "0");
}

TEST_F(BasicInput, TheRunEndsWhenTheWindowClosesOrBreaksDuringTheWait)
{
    {
        BasicRun r;
        r.host.onWait = [] {
            runAborted = true;
            return true;
        };
        EXPECT_THROW(r.run("10 INPUT A"), RunAborted);
    }
    BasicRun r;
    r.host.onWait = [] {
        breakRequested = true;
        return true;
    };
    try {
        r.run("10 PRINT 1\n20 LINE INPUT A$");
        FAIL() << "the wait went on";
    } catch (const BasicError& e) {
        EXPECT_STREQ(e.what(), "Break in line 20: LINE INPUT A$");
    }
}

// --- Errors -----------------------------------------------------------------------------

TEST(BasicErrors, WhatLeavesTheFileUnreadableRefusesItAtLoad)
{
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"20 PRINT\n10 PRINT 1", "Bad line number in line 10: PRINT 1"},
        {"70000 PRINT", "Bad line number in file line 1: PRINT"},
        {"10 WHILE 1\n20 PRINT", "WHILE without WEND in line 10: WHILE 1"},
        {"10 WEND", "WEND without WHILE in line 10: WEND"},
        {"10 PRINT \"€\"\n\n20 PRINT \"\xE6\xBC\xA2\"", "A character that Windows-1250 lacks in file line 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(loadError(c.source), c.message);
    }
}

// A statement that cannot be read or typed sinks only its own line, when the
// run reaches it, with the line's text and, when it could not be read, the
// word where reading stopped.
TEST(BasicErrors, AStatementThatCannotBeReadFailsWhenReached)
{
    const std::string deep = "PRINT " + std::string(130, '(') + "1";
    std::string chain = "PRINT 1";
    for (int i = 0; i < 300; ++i)
        chain += "+1";
    const struct {
        std::string source;
        std::string message;
    } cases[] = {
        {"10 PRINT \"a\" +",
         "Syntax error in line 10: PRINT \"a\" +; reading stopped at the end of the line"},
        {"10 PRINT 1\n20 GOTO", "Syntax error in line 20: GOTO; reading stopped at the end of the line"},
        {"10 PRINT 1: GOSUB X", "Syntax error in line 10: PRINT 1: GOSUB X; reading stopped at X"},
        {"10 X = 1 & 2", "Syntax error in line 10: X = 1 & 2; reading stopped at &"},
        {"120 IF A > THEN 200", "Syntax error in line 120: IF A > THEN 200; reading stopped at THEN"},
        {"10 PRINT 1: THEN PRINT 2",
         "Syntax error in line 10: PRINT 1: THEN PRINT 2; reading stopped at THEN"},
        {"10 DATA \"a\" b, c", "Syntax error in line 10: DATA \"a\" b, c; reading stopped at b"},
        {"10 IF X THEN PRINT 1 ELSE PRINT 2 ELSE 3",
         "Syntax error in line 10: IF X THEN PRINT 1 ELSE PRINT 2 ELSE 3; reading stopped at ELSE"},
        {"PRINT 1\n  PRINT (",
         "Syntax error in file line 2: PRINT (; reading stopped at the end of the line"},
        {"10 A$ = 5", "Type mismatch in line 10: A$ = 5"},
        {"10 PRINT \"YOU HAVE USED $\"-C5\" MORE THAN YOU HAVE.\"",
         "Type mismatch in line 10: PRINT \"YOU HAVE USED $\"-C5\" MORE THAN YOU HAVE.\""},
        {"10 PRINT FNA(1)", "Undefined user function in line 10: PRINT FNA(1)"},
        {"10 DEF FNA(X) = X\n20 PRINT FNA(\"s\")", "Type mismatch in line 20: PRINT FNA(\"s\")"},
        {"10 DEF FNA(X) = X\n20 PRINT FNA(1, 2)", "Syntax error in line 20: PRINT FNA(1, 2)"},
        {"10 DEF FNA(X) = 1\n20 DEF FNA(Y) = 2", "Duplicate definition in line 20: DEF FNA(Y) = 2"},
        // A body that cannot be called fails where the DEF stands, and at
        // every call that comes first.
        {"10 DEF FNA(X) = FNB(X)\n20 PRINT FNA(1)",
         "Undefined user function in line 10: DEF FNA(X) = FNB(X)"},
        {"10 PRINT FNA(1)\n20 DEF FNA(X) = FNB(X, 2)\n30 DEF FNB(X) = X",
         "Syntax error in line 10: PRINT FNA(1)"},
        {"10 X$ = \"a\" \"" + std::string(60, 'w') + "\"",
         "Syntax error in line 10: X$ = \"a\" \"" + std::string(60, 'w') + "\"; reading stopped at \"" +
             std::string(39, 'w') + "..."},
        {"10 GOTO 70000", "Bad line number in line 10: GOTO 70000"},
        {"10 OPTION BASE 2",
         "Syntax error in line 10: OPTION BASE 2; reading stopped at the end of the line"},
        // The interpreter walks expressions recursively: a deep nesting or a
        // long chain is refused before it could exhaust the stack. A line
        // past a few rows is cut short in the message.
        {"10 " + deep, "Out of memory in line 10: " + deep},
        {"10 " + chain, "Out of memory in line 10: " + chain.substr(0, 240) + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(loadError(c.source), "");
        EXPECT_EQ(runError(c.source), c.message);
    }
    EXPECT_EQ(runError("10 " + chain.substr(0, 297)), "");
}

TEST(BasicErrors, AFaultyLineStaysQuietUntilTheRunReachesIt)
{
    const std::string source = "10 PRINT \"before\"\n"
                               "20 IF A = 1 THEN 40\n"
                               "30 PRINT \"after\": END\n"
                               "40 PRINT \"YOU HAVE USED $\"-C5\" MORE THAN YOU HAVE.\"\n"
                               "50 FOR DELAY = 1 TO 2: NEXT DELAY: PRINT 1 +\n";
    {
        BasicRun r;
        r.run(source);
        EXPECT_EQ(r.said(), (std::vector<std::string>{"before", "after"}));
    }
    EXPECT_EQ(runError("5 A = 1\n" + source),
              "Type mismatch in line 40: PRINT \"YOU HAVE USED $\"-C5\" MORE THAN YOU HAVE.\"");
    // Check program's list: every such line in order, once each.
    const std::int32_t saved = languageBase;
    languageBase = 2000;
    std::vector<std::string> listed;
    for (const BasicError& e : programFaults(loadBasicProgram(source + "60 PRINT \"a\" * 2: PRINT (\n")))
        listed.push_back(e.what());
    languageBase = saved;
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "Type mismatch in line 40: PRINT \"YOU HAVE USED $\"-C5\" MORE THAN YOU HAVE.\"",
                          "Syntax error in line 50: FOR DELAY = 1 TO 2: NEXT DELAY: PRINT 1 +; reading "
                          "stopped at the end of the line",
                          "Type mismatch in line 60: PRINT \"a\" * 2: PRINT (",
                      }));
    EXPECT_TRUE(programFaults(loadBasicProgram("10 PRINT 1\n20 GOTO 10")).empty());
    // And every jump to a line the program lacks, with the line that jumps.
    languageBase = 2000;
    listed.clear();
    for (const BasicError& e : programFaults(loadBasicProgram(
             "10 GOTO 1000\n20 GOSUB 10: IF A THEN 30\n30 IF A = 1 THEN 40 ELSE 50\n"
             "40 ON A GOTO 10, 60, 70, 60: ON A GOSUB 80\n50 RESTORE 90: PRINT \"a\" * 2\n")))
        listed.push_back(e.what());
    languageBase = saved;
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "Undefined line number (1000) in line 10: GOTO 1000",
                          "Undefined line number (60) in line 40: ON A GOTO 10, 60, 70, 60: ON A GOSUB 80",
                          "Undefined line number (70) in line 40: ON A GOTO 10, 60, 70, 60: ON A GOSUB 80",
                          "Undefined line number (80) in line 40: ON A GOTO 10, 60, 70, 60: ON A GOSUB 80",
                          "Undefined line number (90) in line 50: RESTORE 90: PRINT \"a\" * 2",
                          "Type mismatch in line 50: RESTORE 90: PRINT \"a\" * 2",
                      }));
    EXPECT_TRUE(programFaults(BasicProgram()).empty());
}

// The fault is the statement's, not the line's: what stands before it on the
// line runs, and a faulty statement behind an IF that is not taken, or in
// the branch not taken, never fails. A fault in an IF's own condition takes
// the rest of the line with it.
TEST(BasicErrors, AFaultIsItsStatementsNotItsLines)
{
    const struct {
        const char* source;
        std::vector<std::string> said;
        const char* error;
    } cases[] = {
        {"10 IF 0 THEN PRINT \"X\"-1\n20 PRINT \"ok\"", {"ok"}, ""},
        {"10 PRINT \"a\": PRINT \"X\"-1: PRINT \"b\"",
         {"a"},
         "Type mismatch in line 10: PRINT \"a\": PRINT \"X\"-1: PRINT \"b\""},
        {"10 IF 0 THEN PRINT 1 + ELSE PRINT \"else\"", {"else"}, ""},
        {"10 IF 1 THEN PRINT 1 + ELSE PRINT \"else\"",
         {},
         "Syntax error in line 10: IF 1 THEN PRINT 1 + ELSE PRINT \"else\"; reading stopped at ELSE"},
        {"10 IF 1 THEN PRINT \"then\": GOSUB X\n20 PRINT \"no\"",
         {"then"},
         "Syntax error in line 10: IF 1 THEN PRINT \"then\": GOSUB X; reading stopped at X"},
        {"10 IF \"A\"-1 THEN PRINT \"x\": PRINT \"y\"\n20 PRINT \"no\"",
         {},
         "Type mismatch in line 10: IF \"A\"-1 THEN PRINT \"x\": PRINT \"y\""},
        {"10 FOR I = 1 TO 2: PRINT I: NEXT I: PRINT \"X\" * 2",
         {"1", "2"},
         "Type mismatch in line 10: FOR I = 1 TO 2: PRINT I: NEXT I: PRINT \"X\" * 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        BasicRun r;
        std::string error;
        try {
            r.run(c.source);
        } catch (const BasicError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(r.said(), c.said);
    }
}

TEST(BasicErrors, RunTimeErrorsEndTheRunWithTheLine)
{
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"10 RETURN", "RETURN without GOSUB in line 10: RETURN"},
        {"10 NEXT", "NEXT without FOR in line 10: NEXT"},
        {"10 FOR I = 1 TO 2: NEXT J", "NEXT without FOR in line 10: FOR I = 1 TO 2: NEXT J"},
        {"10 FOR I = 1 TO 2: GOSUB 100: NEXT: END\n100 NEXT I", "NEXT without FOR in line 100: NEXT I"},
        {"10 GOTO 50", "Undefined line number in line 10: GOTO 50"},
        {"10 ON 2 GOSUB 10, 50", "Undefined line number in line 10: ON 2 GOSUB 10, 50"},
        {"10 A(11) = 1", "Subscript out of range in line 10: A(11) = 1"},
        {"10 DIM A(5)\n20 A(-1) = 1", "Subscript out of range in line 20: A(-1) = 1"},
        {"10 A(1) = 1: A(1, 1) = 2", "Subscript out of range in line 10: A(1) = 1: A(1, 1) = 2"},
        {"10 DIM A(5)\n20 DIM A(5)", "Duplicate definition in line 20: DIM A(5)"},
        {"10 READ A", "Out of data in line 10: READ A"},
        {"10 DATA x\n20 READ A", "Type mismatch in line 20: READ A"},
        {"10 SND 100, 10, 5", "Missing sound (Wave 'snd15' not found) in line 10: SND 100, 10, 5"},
        {"10 CLICK 3", "Missing sound (Wave 'click3' not found) in line 10: CLICK 3"},
        {"10 PRINT SQR(-1)", "Illegal function call in line 10: PRINT SQR(-1)"},
        {"10 PRINT CHR$(256)", "Illegal function call in line 10: PRINT CHR$(256)"},
        {"10 POKE 65536, 1", "Illegal function call in line 10: POKE 65536, 1"},
        {"10 POKE 0, 256", "Illegal function call in line 10: POKE 0, 256"},
        {"10 OPTION BASE 1\n20 OPTION BASE 0", "Duplicate definition in line 20: OPTION BASE 0"},
        {"10 DIM A(2)\n20 OPTION BASE 1", "Duplicate definition in line 20: OPTION BASE 1"},
        {"10 A(1) = 1: OPTION BASE 0", "Duplicate definition in line 10: A(1) = 1: OPTION BASE 0"},
        {"10 OPTION BASE 1: A(0) = 1", "Subscript out of range in line 10: OPTION BASE 1: A(0) = 1"},
        {"10 OPTION BASE 1: DIM A(0)", "Subscript out of range in line 10: OPTION BASE 1: DIM A(0)"},
        {"10 A(10.5) = 1", "Subscript out of range in line 10: A(10.5) = 1"}, // rounds to 11
        // READ that reaches a DATA line that cannot be read fails with it.
        {"10 READ A$\n20 DATA \"*\"?\"", "Syntax error in line 20: DATA \"*\"?\"; reading stopped at ?"},
        {"10 DATA 1\n20 DATA 2, \"x\" y\n30 READ A, B",
         "Syntax error in line 20: DATA 2, \"x\" y; reading stopped at y"},
        {"10 RESTORE 30: READ A\n20 DATA 1\n30 PRINT 1: DATA \"a\"b",
         "Syntax error in line 30: PRINT 1: DATA \"a\"b; reading stopped at b"},
        {"10 FOR I = 1 TO 0", "FOR without NEXT in line 10: FOR I = 1 TO 0"},
        {"10 PRINT 1\nRETURN", "RETURN without GOSUB in file line 2: RETURN"},
        {"10 GOSUB 10", "Out of memory in line 10: GOSUB 10"},
        {"10 DIM A(2000000)", "Out of memory in line 10: DIM A(2000000)"},
        {"10 DIM A(1000, 1000), B(1000, 1000)", "Out of memory in line 10: DIM A(1000, 1000), B(1000, 1000)"},
        {"10 DEF FNR(X) = FNR(X + 1)\n20 PRINT FNR(1)", "Out of memory in line 20: PRINT FNR(1)"},
        {"10 A$ = \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"\n20 A$ = A$ + A$: GOTO "
         "20",
         "Out of memory in line 20: A$ = A$ + A$: GOTO 20"},
        {"10 DIM B$(1000): A$ = STRING$(60000, 32)\n20 B$(I) = A$: I = I + 1: GOTO 20",
         "Out of memory in line 20: B$(I) = A$: I = I + 1: GOTO 20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(runError(c.source), c.message);
    }
    BasicLimits shallow;
    shallow.forDepth = 2;
    EXPECT_EQ(runError("10 FOR I = 1 TO 2: FOR J = 1 TO 2: FOR K = 1 TO 2", shallow),
              "Out of memory in line 10: FOR I = 1 TO 2: FOR J = 1 TO 2: FOR K = 1 TO 2");
}

// Division by zero, overflow and zero to a negative power print and speak
// their message with the line on a row of their own; the run goes on with
// the largest number of the right sign. Underflow is 0, silently.
TEST(BasicErrors, ArithmeticExceptionsWarnAndTheRunGoesOn)
{
    const std::string big = "1.79769313486232E308";
    const struct {
        std::string source;
        std::vector<std::string> rows;
    } cases[] = {
        {"10 A = 1 / 0: PRINT A", {"Division by zero in line 10: A = 1 / 0: PRINT A", " " + big}},
        {"10 PRINT -1 / 0", {"Division by zero in line 10: PRINT -1 / 0", "-" + big}},
        {"10 PRINT -5 \\ 0", {"Division by zero in line 10: PRINT -5 \\ 0", "-" + big}},
        {"10 PRINT 5 MOD 0", {"Division by zero in line 10: PRINT 5 MOD 0", " " + big}},
        {"10 PRINT 0 ^ -1", {"Division by zero in line 10: PRINT 0 ^ -1", " " + big}},
        {"10 PRINT 10 ^ 400", {"Overflow in line 10: PRINT 10 ^ 400", " " + big}},
        {"10 PRINT -1E200 * 1E200", {"Overflow in line 10: PRINT -1E200 * 1E200", "-" + big}},
        {"10 PRINT EXP(1000)", {"Overflow in line 10: PRINT EXP(1000)", " " + big}},
        {"10 A = 1E999: PRINT A", {"Overflow in line 10: A = 1E999: PRINT A", " " + big}},
        {"10 PRINT VAL(\"-1E999\")", {"Overflow in line 10: PRINT VAL(\"-1E999\")", "-" + big}},
        {"10 READ A: PRINT A\n20 DATA 9.9E99999", {"Overflow in line 10: READ A: PRINT A", " " + big}},
        {"10 READ A, B: PRINT A; B\n20 DATA 3E-99999, -1E-400", {" 0  0"}},
        // Mid-row, the message takes a row of its own.
        {"10 PRINT \"A\"; 1 / 0; \"B\"",
         {"A", "Division by zero in line 10: PRINT \"A\"; 1 / 0; \"B\"", " " + big + " B"}},
        {"10 FOR I = 1 TO 2: A = I / 0: NEXT: PRINT \"on\"",
         {"Division by zero in line 10: FOR I = 1 TO 2: A = I / 0: NEXT: PRINT \"on\"",
          "Division by zero in line 10: FOR I = 1 TO 2: A = I / 0: NEXT: PRINT \"on\"", "on"}},
        // A program that would rather stop tests before dividing.
        {"10 B = 0: IF B = 0 THEN PRINT \"no\": END\n20 PRINT 1 / B", {"no"}},
        // The line's text as it reads: a tab in its text is a blank on the
        // screen, in speech and on the braille display.
        {"10 PRINT \"a\tb\"; 1 / 0", {"ab", "Division by zero in line 10: PRINT \"a b\"; 1 / 0", " " + big}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(runError(c.source), "");
        BasicRun r;
        r.run(c.source);
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            rows.push_back(BasicRun::row(static_cast<int>(i)));
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(BasicRun::row(static_cast<int>(c.rows.size())), "");
        // Each message is spoken as it is shown.
        const std::vector<std::string> said = r.said();
        for (const std::string& row : c.rows) {
            if (row.find(" in line ") != std::string::npos) {
                EXPECT_NE(std::find(said.begin(), said.end(), row), said.end()) << row;
            }
        }
    }
}

TEST(BasicErrors, MessagesAreInTheInterfaceLanguage)
{
    BasicRun r;
    languageBase = 1000;
    try {
        r.run("10 PRINT 1 / 0\n20 RETURN");
        FAIL() << "no error";
    } catch (const BasicError& e) {
        EXPECT_STREQ(e.what(), "RETURN bez GOSUB na řádku 20: RETURN");
        EXPECT_EQ(e.line(), 20);
        EXPECT_TRUE(e.numbered());
        EXPECT_EQ(e.reason(), BasicText::returnWithoutGosub);
    }
    // A warning too.
    EXPECT_EQ(r.said().front(), "Dělení nulou na řádku 10: PRINT 1 / 0");
    // The line's text is Windows-1250 inside and UTF-8 in the message.
    for (const auto& [base, message] :
         {std::pair{1000, "Chyba syntaxe na řádku 10: PRINT \"č\" +; čtení skončilo u "
                          "konce řádku"},
          std::pair{3000, "Chyba syntaxe v riadku 10: PRINT \"č\" +; čítanie "
                          "skončilo pri konci riadku"}}) {
        BasicRun again;
        languageBase = base;
        try {
            again.run("10 PRINT \"č\" +");
            ADD_FAILURE() << "no error";
        } catch (const BasicError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

// --- Files ---------------------------------------------------------------------------------

TEST(BasicLoad, Utf8WithOrWithoutAMarkElseWindows1250)
{
    EXPECT_EQ(sayings("\xEF\xBB\xBF"
                      "10 PRINT \"\xC4\x8D\""),
              std::vector<std::string>{"č"});
    EXPECT_EQ(sayings("10 PRINT \"\xC4\x8D\"\r\n20 PRINT 2\r\n"), (std::vector<std::string>{"č", "2"}));
    // \xE8 is no UTF-8: the whole file is Windows-1250.
    EXPECT_EQ(sayings("10 PRINT \"\xE8\""), std::vector<std::string>{"č"});
}

// A text written in the program longer than one text may be could never be
// held: the file is refused with the line, whether the text is printed, a
// DATA item, or never closed.
TEST(BasicLoad, ATextLongerThanOneTextMayBeRefusesTheFile)
{
    const std::string longest(BasicLimits{}.textLength, 'a');
    const std::string tooLong = longest + "a";
    // The message quotes the line's first 240 characters.
    const auto refused = [](const std::string& where, const std::string& text) {
        return "Out of memory in " + where + ": " + text.substr(0, 240) + "...";
    };
    const struct {
        std::string source;
        std::string message;
    } cases[] = {
        {"10 PRINT \"" + longest + "\"", ""},
        {"10 PRINT 1\n20 PRINT \"" + tooLong + "\"", refused("line 20", "PRINT \"" + tooLong)},
        {"10 A$ = \"" + tooLong, refused("line 10", "A$ = \"" + tooLong)},
        {"10 DATA 1, \"" + tooLong + "\"", refused("line 10", "DATA 1, \"" + tooLong)},
        {"PRINT \"" + tooLong + "\"", refused("file line 1", "PRINT \"" + tooLong)},
        // A comment holds no text.
        {"10 REM \"" + tooLong + "\"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.substr(0, 30));
        EXPECT_EQ(loadError(c.source), c.message);
    }
}

TEST(BasicLoad, AFileThatCannotBeReadIsAPlainError)
{
    EXPECT_THROW(loadBasicFile("/nonexistent/folder/game.bas"), Error);
    try {
        loadBasicFile("/");
        FAIL() << "a folder loaded";
    } catch (const BasicError&) {
        FAIL() << "not a program's fault";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("/"), std::string::npos);
    }
}

// --- Responsiveness and limits ----------------------------------------------------------------

TEST(BasicRun, BreakEndsAnEndlessLoopWithItsLine)
{
    BasicRun r;
    r.host.onPump = [] { breakRequested = true; };
    try {
        r.run("10 A = A + 1\n20 GOTO 10");
        FAIL() << "the loop ended by itself";
    } catch (const BasicError& e) {
        EXPECT_EQ(e.reason(), BasicText::breakText);
        EXPECT_TRUE(std::string(e.what()).starts_with("Break in line "));
    }
    EXPECT_FALSE(breakRequested);
    EXPECT_GE(r.host.pumps, 1) << "the loop handled the window's messages";
}

TEST(BasicRun, AClosedWindowEndsAnEndlessLoop)
{
    BasicRun r;
    r.host.onPump = [] { runAborted = true; };
    EXPECT_THROW(r.run("10 GOTO 10"), RunAborted);
}

// Prints nobody speaks, tones with the sounds off and empty pauses handle
// no message themselves; a loop of them still reaches the window, where the
// close and Ctrl+Break end it.
TEST(BasicRun, ALoopOfOutputThatHandlesNoMessageStillEnds)
{
    const char* loops[] = {
        "10 PRINT \"HELLO\": GOTO 10",
        "10 PRINT \"x\";: GOTO 10",
        "10 PRINT \"HELLO\"; N: N = N + 1: GOTO 10",
        "10 CLS: PRINT: GOTO 10",
        "10 PRINT TAB(5); SPC(2); \"x\": GOTO 10",
        "10 PRINT CHR$(7);: GOTO 10",
        "10 SND 440, 1, 3: GOTO 10",
        "10 DELAY 0: GOTO 10",
    };
    for (const char* loop : loops) {
        for (const bool closed : {true, false}) {
            SCOPED_TRACE(std::string(loop) + (closed ? ", closed" : ", broken off"));
            BasicRun r;
            deviceSounds = false;
            r.host.onPump = [closed] { (closed ? runAborted : breakRequested) = true; };
            // A budget that a loop ended only by it would spend: the window
            // must end it long before.
            BasicLimits limits;
            limits.statementBudget = 1'000'000;
            if (closed) {
                EXPECT_THROW(r.run(loop, nullptr, limits), RunAborted);
            } else {
                try {
                    r.run(loop, nullptr, limits);
                    ADD_FAILURE() << "only the statement budget ended the loop";
                } catch (const BasicError& e) {
                    EXPECT_EQ(e.reason(), BasicText::breakText);
                }
            }
        }
    }
}

// DELAY handles the window's messages all through its time: a key typed
// during it waits for the program, Ctrl+Break and the close end it where
// they come.
TEST(BasicRun, DelayHandlesTheWindowDuringItsTime)
{
    enum class Event { key, breakKey, close };
    const struct {
        Event event;
        int endMs; // the virtual clock when the run ended
        std::vector<std::string> said;
    } cases[] = {
        {Event::key, 5000, {"before", "k"}},
        {Event::breakKey, 300, {"before"}},
        {Event::close, 300, {"before"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.event));
        BasicRun r;
        r.host.inputAt(300'000, [&c] {
            switch (c.event) {
            case Event::key: keyBuffer = "k"; break;
            case Event::breakKey: breakRequested = true; break;
            case Event::close: runAborted = true; break;
            }
        });
        const char* source = "10 PRINT \"before\": DELAY 5000: A$ = INKEY$: PRINT A$";
        try {
            r.run(source);
            EXPECT_EQ(c.event, Event::key);
        } catch (const BasicError& e) {
            EXPECT_EQ(c.event, Event::breakKey);
            EXPECT_EQ(e.reason(), BasicText::breakText);
            EXPECT_STREQ(e.what(), "Break in line 10: PRINT \"before\": DELAY 5000: A$ = INKEY$: PRINT A$");
        } catch (const RunAborted&) {
            EXPECT_EQ(c.event, Event::close);
        }
        EXPECT_EQ(r.host.clockMs, c.endMs);
        EXPECT_EQ(r.host.pauses, std::vector<int>{5000});
        EXPECT_EQ(r.said(), c.said);
    }
}

TEST(BasicRun, AStatementBudgetEndsTheRunQuietly)
{
    BasicRun r;
    BasicLimits limits;
    limits.statementBudget = 100000;
    r.run("10 GOTO 10", nullptr, limits);
    SUCCEED();
}

} // namespace
} // namespace kalmira
