// The example programs load and run as their comments say.

#include "BasicRun.h"

#include "files/RamImage.h"
#include "keyboard/KeyboardState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#ifndef KALMIRA_EXAMPLES_DIR
#error "KALMIRA_EXAMPLES_DIR must name the examples folder"
#endif

namespace kalmira {
namespace {

using test::BasicRun;

std::string example(const char* name)
{
    std::ifstream in(std::string(KALMIRA_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // An ASSERT cannot be used in a function that returns a value, so a missing file is recorded
    // as a failure here and the empty text is still returned.
    EXPECT_FALSE(bytes.str().empty()) << name;
    return bytes.str();
}

// Delivers the next typed key, as BasicRun's own wait does.
bool onWaitKey(BasicRun& r)
{
    if (r.typed.empty())
        return false;
    test::deliverTyped(r.typed.front());
    r.typed.pop_front();
    return true;
}

std::vector<std::string> rates(const BasicRun& r)
{
    std::vector<std::string> out;
    // The log also holds entries such as "click15 play waiting"; only those that set a rate tell
    // which tone was played.
    for (const std::string& line : r.waves.log)
        if (line.find(" rate ") != std::string::npos)
            out.push_back(line);
    return out;
}

TEST(Examples, HelloAsksTheNameAndCounts)
{
    const std::int32_t savedEcho = echoMode;
    // In the words echo the name is said once, as Ann, at Enter. The second Ann in the list is the
    // program printing it.
    echoMode = 2;
    BasicRun r;
    r.type("Ann\r");
    r.run(example("hello.bas"));
    echoMode = savedEcho;
    EXPECT_EQ(r.said(),
              (std::vector<std::string>{"Hello! I am a talking BASIC.", "What is your name? ", "Ann",
                                        "Nice to meet you, ", "Ann", "1", "2", "3", "Goodbye."}));
    // The full stop is printed, and heard as the runtime's pause for it.
    EXPECT_EQ(r.host.sleeps, std::vector<int>{300});
    // By the factor of 64 that the scale test below spells out, these are tones of 500, 600 and
    // 700, one for each number counted.
    EXPECT_EQ(rates(r),
              (std::vector<std::string>{"snd13 rate 32000", "snd13 rate 38400", "snd13 rate 44800"}));
}

TEST(Examples, TonesPlaysTheScaleByKeys)
{
    BasicRun r;
    // One entry is taken at each message pump. Of the letters, a and k play the two notes, x gives
    // the click, and q ends the program.
    r.polled = {"", "a", "", "k", "x", "q"};
    r.run(example("tones.bas"));
    EXPECT_EQ(rates(r), (std::vector<std::string>{"snd13 rate " + std::to_string(262 * 64),
                                                  "snd13 rate " + std::to_string(523 * 64)}));
    EXPECT_EQ(std::count(r.waves.log.begin(), r.waves.log.end(), "click15 play waiting"), 1)
        << "x is no note";
    EXPECT_EQ(r.said().back(), "Bye.");
}

TEST(Examples, ScoreKeepsTheBestScoreInMemory)
{
    // The memory image is global and outlives a run. Clearing the first byte of the program's
    // mark, K and S at 1000 and 1001, makes it start from a best score of 0.
    ramImage[1000] = 0;
    int first = -1;
    {
        // The block ends this run before the next is built. Its destructor unhooks the global
        // sound bank, which would silence a second run that already existed.
        BasicRun r;
        r.polled = {"1", "1", "1", "1", "1"};
        r.run(example("score.bas"));
        const std::vector<std::string> said = r.said();
        ASSERT_GE(said.size(), 2u);
        EXPECT_EQ(said[0], "Best score so far: ");
        EXPECT_EQ(said[1], "0");
        const auto scored = std::find(said.begin(), said.end(), "You scored ");
        ASSERT_NE(scored, said.end());
        // The number is spoken as an item of its own right after the words, hence the step to the
        // next element.
        first = std::stoi(*(scored + 1));
        EXPECT_EQ(std::count(said.begin(), said.end(), "Right."), first);
    }
    EXPECT_EQ(ramImage[1000], 'K');
    EXPECT_EQ(ramImage[1001], 'S');
    EXPECT_EQ(ramImage[1002], first);
    // The next start finds it.
    BasicRun again;
    again.polled = {"2", "2", "2", "2", "2"};
    again.run(example("score.bas"));
    ASSERT_GE(again.said().size(), 2u);
    EXPECT_EQ(again.said()[1], std::to_string(first));
    // Other answers may score more this time, so the stored best can rise but must not fall.
    EXPECT_GE(ramImage[1002], first);
}

// A listing in the style of the type-in era (no blanks, juxtaposed PRINT
// items, a guessing game) played by a player who bisects by what is said.
TEST(Examples, AClassicListingRunsUnmodified)
{
    const char* listing = "10 PRINT TAB(20);\"HI-LO\"\n"
                          "20 PRINT:PRINT\n"
                          "30 RANDOMIZE 1\n"
                          "40 N=INT(100*RND(1))+1:T=0\n"
                          "50 INPUT \"YOUR GUESS\";G\n"
                          "60 T=T+1\n"
                          "70 IF G<N THEN PRINT \"TOO LOW\":GOTO 50\n"
                          "80 IF G>N THEN PRINT \"TOO HIGH\":GOTO 50\n"
                          "90 PRINT \"YOU GOT IT IN\"T\"TRIES!\"\n"
                          "100 INPUT \"PLAY AGAIN (Y/N)\";A$\n"
                          "110 IF LEFT$(A$,1)=\"Y\" THEN 40\n"
                          "120 END\n";
    const std::int32_t savedEcho = echoMode;
    echoMode = 1; // each typed character spoken
    BasicRun r;
    int lo = 1, hi = 100, guess = 0, guesses = 0;
    // Counts what has already been acted on, across waits. An old "TOO LOW" read again would be
    // applied to the newest guess and throw the range off.
    std::size_t heard = 0;
    // This replaces the wait that BasicRun installed, so it has to deliver the queued keys itself.
    r.host.onWait = [&] {
        // Keys still queued go first. The player thinks only when the queue is empty, that is,
        // when the program has taken the whole last answer and said its reply.
        if (onWaitKey(r))
            return true;
        const std::vector<std::string> said = r.said();
        for (; heard < said.size(); ++heard) {
            if (said[heard] == "TOO LOW")
                lo = guess + 1;
            if (said[heard] == "TOO HIGH")
                hi = guess - 1;
        }
        if (said.back() == "PLAY AGAIN (Y/N)? ") {
            r.type("N\r");
        } else {
            // From 1 to 100 the first guess is 50. "TOO LOW" makes the range 51 to 100 and the
            // next guess 75.
            guess = (lo + hi) / 2;
            ++guesses;
            r.type(std::to_string(guess) + "\r");
        }
        return onWaitKey(r);
    };
    r.run(listing);
    echoMode = savedEcho;

    const std::vector<std::string> said = r.said();
    EXPECT_EQ(said.front(), "HI-LO");
    EXPECT_EQ(BasicRun::row(0), std::string(19, ' ') + "HI-LO"); // TAB(20): column 20 from 1
    const auto won = std::find(said.begin(), said.end(), "YOU GOT IT IN");
    ASSERT_NE(won, said.end());
    EXPECT_EQ(*(won + 1), std::to_string(guesses));
    EXPECT_EQ(*(won + 2), "TRIES!");
    EXPECT_LE(guesses, 7) << "bisection finds 1 to 100 in seven guesses";
    // The typed digits were echoed by their names: the characters themselves
    // when the key table names none.
    EXPECT_NE(std::find(said.begin(), said.end(), "5"), said.end());
}

} // namespace
} // namespace kalmira
