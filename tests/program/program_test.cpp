/*
 * Runs the whole rocket game against a fake host and checks what it says, plays, prints and leaves
 * in its global variables. Time is measured in polls: a Script hangs on the host's pump callback
 * and, at chosen poll numbers, puts a key into keyBuffer or inspects the state in mid-run. A Game
 * resets the shared runtime state, installs a logging sound bank and owns the script, so a test
 * fills the script first, then runs the program, then reads the logs. Expected poll numbers are
 * arithmetic on the length of a step, so a change in which polls the game counts shifts many of
 * them.
 */
#include "base/Cp1250.h"
#include "base/Error.h"
#include "program/Program.h"
#include "program/Stack.h"
#include "runtime/Keys.h"
#include "runtime/Numbers.h"
#include "runtime/Screen.h"
#include "runtime/Sound.h"
#include "runtime/SoundCommands.h"
#include "support/FakeHost.h"
#include "support/LoggedWaves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kalmira {
namespace {

// The key texts the main window delivers, written out rather than taken from
// chr so that a wrong code in the game shows.
const std::string space = " ";
const std::string right = "\x88";     // 136
const std::string ctrlRight = "\x89"; // 137
const std::string ctrlLeft = "\x85";  // 133
const std::string left = "\x84";      // 132

// Poll 1 answers the instructions question; the first step of the first
// rocket then has 800000 counted polls, from poll 2 on.
constexpr long long firstGamePoll = 2;
// With the answer at poll 1, polls 2 to 800001 make up the first step. The tone of the second step
// is therefore stamped 800001: it sounds after that poll and before poll 802's thousandfold
// successor, 800002.
constexpr long long firstStepPolls = 800000;

// Keys and checks delivered at chosen polls: poll n is the n-th readKey of
// the run, counted by the host's message pumps.
class Script {
public:
    explicit Script(test::FakeHost& host) : host_(host)
    {
        // The callback holds this, so a Script must stay where it was built and the host must not
        // pump once the Script is gone.
        host_.onPump = [this] { deliver(); };
    }
    // A copy would leave the host calling the original object while the test filled the other one.
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    Script& key(long long poll, std::string text)
    {
        // The key replaces whatever keyBuffer holds instead of being appended. The text is moved
        // into the lambda, so callers may pass temporaries.
        return check(poll, [t = std::move(text)] { keyBuffer = t; });
    }
    // Adds an action to run during the given poll, before the game can act on that poll's key.
    // Events for the same poll run in the order they were added, so a check and a key may share a
    // number.
    Script& check(long long poll, std::function<void()> action)
    {
        // deliver() looks only at the next event, so an event filed behind a later one would block
        // the rest. Equal polls are allowed.
        if (poll < last_)
            throw std::logic_error("script events out of order");
        events_.push_back({poll, std::move(action)});
        last_ = poll;
        return *this;
    }
    long long last() const { return last_; }
    // True once each event has been delivered, and at once for an empty script.
    bool done() const { return next_ == events_.size(); }

private:
    struct Event {
        long long poll;
        std::function<void()> action;
    };

    // Runs inside the host's message pump, once per pump. What it throws passes through the game's
    // own read and ends the run.
    void deliver()
    {
        const long long poll = host_.pumps;
        // The match is exact: an event whose poll has already gone by is not made up for, and it
        // holds back those behind it, so done() stays false. The index moves on before the action
        // runs, so an action that throws is not repeated.
        while (next_ < events_.size() && events_[next_].poll == poll)
            events_[next_++].action();
        // A game that reads on long after the script has ended would never
        // return: fail instead of hanging.
        if (poll > last_ + 2 * firstStepPolls)
            throw std::logic_error("the game polled far past the script");
    }

    test::FakeHost& host_;
    std::vector<Event> events_;
    std::size_t next_ = 0;
    long long last_ = 0;
};

// A sound command as the game called it, and the poll after which it came.
struct Sound {
    // Written in the form that tone(), blast() and missClick build, so logs and expectations
    // compare as plain text.
    std::string call;
    long long poll;
    // Compares the poll as well as the text: the right tone one poll late is a failure.
    bool operator==(const Sound&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, so it has to
// stay in the namespace of Sound.
void PrintTo(const Sound& s, std::ostream* os)
{
    *os << s.call << " @" << s.poll;
}

// The call as sounds() spells it: tone(700, 30) gives "snd(700; 30; 3)". The closing 3 is the
// timbre, which sounds() takes from the last character of the wave's name.
std::string tone(int frequency, int durationMs)
{
    return "snd(" + std::to_string(frequency) + "; " + std::to_string(durationMs) + "; 3)";
}

// One explosion sound of four frequencies, 8 apart, for 20 ms: blast(800) gives
// "snd(800,808,816,824; 20; 3)".
std::string blast(int x)
{
    return "snd(" + std::to_string(x) + "," + std::to_string(x + 8) + "," + std::to_string(x + 16) + "," +
           std::to_string(x + 24) + "; 20; 3)";
}

// One such click; a missed shot makes six of them in a row.
const std::string missClick = "click(15)";

// Fills a row out to the 80 columns of a screen line, and would cut a longer one. The size is in
// bytes, so the text must already be in Windows-1250, where a letter is one byte; in UTF-8 the
// accented letters would make the row too short.
std::string padded(std::string row)
{
    row.resize(80, ' ');
    return row;
}

// One run of the game against a fake host, a logging sound bank and a
// script of keys. The runtime's state is reset around it.
class Game {
public:
    Game()
    {
        // The runtime keeps its state in globals, so whatever an earlier test left there would
        // otherwise reach this run.
        test::resetScreenState();
        keyBuffer.clear();
        runAborted = false;
        deviceSounds = true;
        soundVolume = 0;
        lastTimbre = 1;
        lastDuration = 1;
        soundWait = false;
        setDecimalSeparator(',');
        setSoundWaves(&waves);
        // Keeps stamps parallel to waves.log, one poll number for each logged line. sounds() uses
        // the same index for both.
        waves.onLog = [this] { stamps.push_back(host.pumps); };
    }
    ~Game()
    {
        // The bank is a member and dies with this object, so the runtime must let go of its
        // pointer first. The game's own variables are left as the run ended; one test reads them
        // after its Game is gone.
        setSoundWaves(nullptr);
        runAborted = false;
        keyBuffer.clear();
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // For runs that end normally. Tests that expect an exception call runProgram() directly,
    // because the check below would not be reached.
    void run()
    {
        runProgram();
        EXPECT_TRUE(script.done()) << "the game ended before the script";
    }

    // The sound bank's log read back as the snd and click calls that made it.
    std::vector<Sound> sounds() const
    {
        // A log line is a wave's name, a blank and an operation. A snd call shows up as one rate
        // and one play per frequency and later a stop for each wave; it is put together from these
        // and closed by its last stop. For blast(800) the rates 51200, 51712, 52224 and 52736 give
        // back 800, 808, 816 and 824.
        std::vector<Sound> out;
        // Index of the next unused host timer. The durations are not in the wave log, so this
        // relies on a snd call setting exactly one timer and on both lists being in the same
        // order.
        std::size_t timer = 0;
        std::string frequencies;
        int started = 0;
        int stopped = 0;
        char timbre = '?';
        for (std::size_t i = 0; i < waves.log.size(); ++i) {
            const std::string& line = waves.log[i];
            const std::size_t blank = line.find(' ');
            const std::string name = line.substr(0, blank);
            const std::string op = line.substr(blank + 1);
            // For a click only the waiting play counts as the call; other operations on that wave
            // are dropped. "click15" becomes "click(15)".
            if (name.starts_with("click")) {
                if (op == "play waiting")
                    out.push_back({"click(" + name.substr(5) + ")", stamps[i]});
            } else if (op.starts_with("rate ")) {
                const long long rate = std::stoll(op.substr(5));
                // The rate is 64 times the frequency, so 44800 stands for 700. The remainder is
                // checked because the integer division would hide a rate that is slightly off.
                EXPECT_EQ(rate % 64, 0) << line;
                frequencies += (frequencies.empty() ? "" : ",") + std::to_string(rate / 64);
            } else if (op == "play") {
                ++started;
                timbre = name.back();
            } else if (op == "stop" && ++stopped == started) {
                // The call is stamped with the poll current at its last stop. at() throws if the
                // host has seen fewer timers than there were snd calls, which fails the test
                // instead of reading past the end.
                out.push_back({"snd(" + frequencies + "; " + std::to_string(host.timers.at(timer++)) + "; " +
                                   std::string(1, timbre) + ")",
                               stamps[i]});
                frequencies.clear();
                // The next call must start from zero here, or its stops would never match its
                // plays.
                started = stopped = 0;
            }
        }
        return out;
    }
    // The calls without their polls, for tests where only the order of sounds matters.
    std::vector<std::string> soundCalls() const
    {
        std::vector<std::string> calls;
        for (const Sound& s : sounds())
            calls.push_back(s.call);
        return calls;
    }

    // What was spoken, in UTF-8 for readable failures.
    std::vector<std::string> said() const
    {
        std::vector<std::string> texts;
        // One entry per utterance, not per row: a distance report arrives as three, with the
        // number on its own in the middle.
        for (const auto& u : host.spoken)
            texts.push_back(cp1250ToUtf8(u.text));
        return texts;
    }

    // Tunes from 100 up to the new rocket's 700 with Ctrl+Right and fires:
    // a hit with the first shot, in the rocket's first step. Returns the
    // first poll of the next rocket.
    long long quickHit(long long firstPoll)
    {
        // Twelve steps of 50 lead from 100 to 700. This takes a tuning of 100 to start from and a
        // step longer than twelve counted polls, since the enemy must still be at 700 when the
        // shot comes; after 31 hits that no longer holds.
        for (int i = 0; i < 12; ++i)
            script.key(firstPoll + i, ctrlRight);
        script.key(firstPoll + 12, space);
        // A quick hit uses 13 polls: from poll 2 the tuning takes 2 to 13, the shot is 14 and the
        // next rocket starts at 15.
        return firstPoll + 13;
    }
    long long quickHits(int count, long long firstPoll)
    {
        // Chains the hits without a gap. 31 hits from poll 2 take 403 polls, so the next rocket's
        // first poll is 405.
        for (int i = 0; i < count; ++i)
            firstPoll = quickHit(firstPoll);
        return firstPoll;
    }

    // Must be declared before script, whose constructor installs its callback in it.
    test::FakeHost host;
    // The four snd waves serve the four frequencies of a blast; a single tone needs only the
    // first.
    test::LoggedWaves waves{"snd13", "snd23", "snd33", "snd43", "click15"};
    std::vector<long long> stamps;
    Script script{host};
};

// After 31 quick hits every step of a rocket is a single counted poll.
constexpr int hitsToFullSpeed = 31;

const std::string greeting = "Vudazo: pro Vovovuv zpracoval Tarvo Selk. Chceš instrukce? Ano, nebo ne?";
const std::string quitText = "Opustil jsi místo své, země tvá jest zničena.";

// Twelve entries. Neighbouring literals without a comma between them are one entry, and a comma
// added there would shift the rest and break the counts below.
const std::vector<std::string> instructions = {
    "na tvé zemi jsou nepřítelé v raketách, které chtěji zničit tvou zem.",
    "musíš je sestřelit tvými raketami vzduchu vzduch.",
    "k přemísťování své rakety používej levou a pravou kurzorovou klávesu.",
    "musíš poznat ladění přicházející rakety a naladit tak stejně i svou.",
    "levá kurzorová klávesa snižuje ladění tvé rakety, pravá zvyšuje.",
    "levá spolu s klávesou kontrol sníží ladění o větší jednotku, pravá s klávesou kontrol o větší jednotku "
    "zvyšuje.",
    "Až budeš mít pocit, že jste vyladěni oba stejně, stiskni mezerník na střílení. "
    "Pokud ovšem bude  ladění o nějakou tu jednotku jiné, udělá ti to tichý zvuk a nepřítel běží dál. ",
    "Pokud se to stane, je ti dovoleno stisknout mezerník na tom samém místě jen dvakrát.",
    "Co víc? Pokaždé když sestřelíš nějakou tu nepřítelskou raketu, přiletí raketa o něco rychlejší, takže "
    "potom to možná bude obtížnější s vylaďováním.",
    "Stisknešli kdykoli písmeno p, program se zastaví a k pokračování potom musíš stisknout c.",
    "Stisknešli kdykoli během hry písmeno d, dozvíš se kolik kilometrů je nepřítel daleko od tvé rakety.",
    "Stisknešli kdykoli písmeno q, vyjdeš z této hry. Chceš zopakovat instrukce?",
};

// --- The instructions question ----------------------------------------------

TEST(RocketsInstructions, YesPrintsTheTwelveInstructionsAndAsksAgain)
{
    for (const char* yes : {"a", "y", "A", "Y"}) {
        SCOPED_TRACE(yes);
        // After the instructions the same question is open again, so "n" at poll 4 starts the game
        // and "q" at poll 5 ends it.
        Game game;
        // Empty polls before the answer: the question waits for a key.
        game.script.key(3, yes).key(4, "n").key(5, "q");
        game.run();

        std::vector<std::string> expected = {greeting};
        expected.insert(expected.end(), instructions.begin(), instructions.end());
        expected.push_back(quitText);
        EXPECT_EQ(game.said(), expected);
        // Each instruction starts a row of its own.
        EXPECT_EQ(screenLines()[1], padded(utf8ToCp1250(instructions[0])));
        // The greeting has row 0. Of the eleven instructions before this one, five fit in a row,
        // five take two rows and the long one about firing takes three: 5 + 10 + 3 = 18, so the
        // last begins in row 19.
        EXPECT_EQ(screenLines()[19], padded(utf8ToCp1250(instructions.back())));
    }
}

TEST(RocketsInstructions, TextsAreWindows1250ByteForByte)
{
    Game game;
    game.script.key(1, "A").key(2, "n").key(3, "q");
    game.run();
    const auto& spoken = game.host.spoken;
    // The greeting, twelve instructions and the farewell. It has to be an ASSERT because the
    // indexes below depend on it.
    ASSERT_EQ(spoken.size(), 14u);
    EXPECT_EQ(spoken[0].text, "Vudazo: pro Vovovuv zpracoval Tarvo Selk. Chce\x9A instrukce? Ano, nebo ne?");
    // Two blanks before "ladění" and one at the end.
    EXPECT_EQ(spoken[7].text, "A\x9E bude\x9A m\xEDt pocit, \x9E"
                              "e jste vylad\xEC"
                              "ni oba stejn\xEC, stiskni mezern\xED"
                              "k na st\xF8\xED"
                              "len\xED. Pokud ov\x9A"
                              "em bude  lad\xEC"
                              "n\xED o n\xEC"
                              "jakou tu jednotku jin\xE9, ud\xEC"
                              "l\xE1 ti to tich\xFD zvuk a nep\xF8\xEDtel b\xEC\x9E\xED d\xE1l. ");
    EXPECT_EQ(spoken[3].text,
              "k p\xF8"
              "em\xEDs\x9D"
              "ov\xE1n\xED sv\xE9 rakety pou\x9E\xEDvej levou a pravou kurzorovou kl\xE1vesu.");
    EXPECT_EQ(spoken[13].text, "Opustil jsi m\xEDsto sv\xE9, zem\xEC tv\xE1 jest zni\xE8"
                               "ena.");
}

TEST(RocketsInstructions, AnyOtherAnswerStartsTheGame)
{
    for (const char* other : {"n", "x", "q", "d", " ", "\x0D"}) {
        SCOPED_TRACE(other);
        Game game;
        game.script.key(1, other).key(firstGamePoll, "q");
        game.run();
        EXPECT_EQ(game.said(), (std::vector<std::string>{greeting, quitText}));
        // The first step's tone comes before poll 2 is read, hence the stamp 1. The keys q, d and
        // space have no meaning of their own at this question.
        EXPECT_EQ(game.sounds(), (std::vector<Sound>{{tone(700, 30), 1}}));
    }
}

// --- The poll loop -----------------------------------------------------------

TEST(RocketsPoll, DistanceReportIsOneRowThenHalfASecondOfSilence)
{
    // The distance is the enemy's tuning less 100: 700 reads as 600, and one step later 695 reads
    // as 595. In the third case the silence is 500 ms of pause plus the 30 ms tone of the step
    // that begins after it.
    const struct {
        const char* key;
        long long poll;
        const char* distance;
        std::vector<Sound> sounds;
        int silenceMs; // from the end of the report to the next words
    } cases[] = {
        {"d", firstGamePoll, "600", {{tone(700, 30), 1}}, 500},
        {"D", firstGamePoll, "600", {{tone(700, 30), 1}}, 500},
        // The report's poll is counted: here it is the last of the first
        // step, so the next step's tone follows the pause.
        {"d", firstGamePoll + firstStepPolls - 1, "600", {{tone(700, 30), 1}, {tone(695, 30), 800001}}, 530},
        {"d", firstGamePoll + firstStepPolls, "595", {{tone(700, 30), 1}, {tone(695, 30), 800001}}, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.poll);
        Game game;
        game.script.key(1, "x").key(c.poll, c.key).key(c.poll + 1, "q");
        game.run();

        const std::string report = std::string("nepřítel je ") + c.distance + " kilometrů od cíle.";
        EXPECT_EQ(game.said(), (std::vector<std::string>{greeting, "nepřítel je ", c.distance,
                                                         " kilometrů od cíle.", quitText}));
        // The three utterances share one row, the one below the greeting.
        EXPECT_EQ(screenLines()[1], padded(utf8ToCp1250(report)));
        const auto& spoken = game.host.spoken;
        ASSERT_EQ(spoken.size(), 5u);
        EXPECT_EQ(spoken[1].text, "nep\xF8\xEDtel je ");
        EXPECT_EQ(spoken[3].text, " kilometr\xF9 od c\xEDle.");
        EXPECT_EQ(game.host.sleeps, std::vector<int>{500});
        EXPECT_EQ(spoken[4].atMs - spoken[3].atMs, c.silenceMs) << "the pause follows the report";
        EXPECT_EQ(game.sounds(), c.sounds);
    }
}

TEST(RocketsPoll, QuitEndsTheProgramAtOnce)
{
    for (const char* q : {"q", "Q"}) {
        SCOPED_TRACE(q);
        Game game;
        game.script.key(1, "x").key(5, q);
        game.run();
        // The poll that delivers the key is the last one: nothing is read after it.
        EXPECT_EQ(game.host.pumps, 5);
        EXPECT_EQ(game.said(), (std::vector<std::string>{greeting, quitText}));
    }
}

TEST(RocketsPoll, PauseIgnoresEveryKeyButCAndResumesTheSamePoll)
{
    const struct {
        const char* pause;
        const char* resume;
    } cases[] = {{"p", "c"}, {"P", "C"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pause);
        Game game;
        Script& script = game.script;
        script.key(1, "x").key(2, c.pause);
        // Seven keys that would quit, tune, fire, report or pause again outside a pause. They fall
        // on polls 3 to 9, so the resume comes at 10 and the quit at 11.
        for (const std::string& ignored : {std::string("q"), std::string("Q"), right, space, std::string("d"),
                                           std::string("p"), std::string("x")})
            script.key(script.last() + 1, ignored);
        // Shares the poll of the last ignored key, so the game is still paused: the stack holds
        // exactly one return line. A failed ASSERT leaves only this lambda, and the run goes on.
        script.check(script.last(), [] {
            ASSERT_NE(returnStack, nullptr);
            EXPECT_EQ(returnStack->value, 250);
            EXPECT_EQ(returnStack->link, nullptr);
        });
        script.key(script.last() + 1, c.resume).key(script.last() + 1, "q");
        game.run();

        EXPECT_EQ(game.said(), (std::vector<std::string>{greeting, "Stiskni c pro pokračování.", quitText}));
        EXPECT_EQ(game.host.spoken[1].text, "Stiskni c pro pokra\xE8ov\xE1n\xED.");
        EXPECT_EQ(game.soundCalls(), std::vector<std::string>{tone(700, 30)}) << "no tuning tone, no miss";
        EXPECT_TRUE(game.host.sleeps.empty()) << "no distance report";
        // The pausing poll counts once; the reads inside the pause do not.
        EXPECT_EQ(pollCount, 2);
        EXPECT_EQ(returnStack, nullptr);
        EXPECT_EQ(stackNodesAlive(), 0u);
    }
}

TEST(RocketsPoll, TuningKeysSoundBeforeTheLimitApplies)
{
    // Spells out runs of keys: {{right, 2}, {left, 1}} gives right, right, left.
    const auto keys = [](std::initializer_list<std::pair<std::string, int>> runs) {
        std::vector<std::string> out;
        for (const auto& [key, times] : runs)
            out.insert(out.end(), static_cast<std::size_t>(times), key);
        return out;
    };
    // The plain arrows change the tuning by 5, those with Ctrl by 50, and the result is held to
    // 100 to 800. In the second case 100 + 13 * 50 + 6 * 5 is 780; the last key sounds 830, but
    // 800 is what stays.
    const struct {
        const char* name;
        std::vector<std::string> keys;
        int lastTone;
        double tuning;
    } cases[] = {
        {"Right at 800", keys({{ctrlRight, 14}, {right, 1}}), 805, 800},
        {"Ctrl+Right at 780", keys({{ctrlRight, 13}, {right, 6}, {ctrlRight, 1}}), 830, 800},
        {"Right at 795", keys({{ctrlRight, 13}, {right, 10}}), 800, 800},
        {"Ctrl+Left at 120", keys({{right, 4}, {ctrlLeft, 1}}), 70, 100},
        {"Left at 100", keys({{left, 1}}), 95, 100},
        {"Left at 105", keys({{right, 1}, {left, 1}}), 100, 100},
        {"Ctrl+Left at 300", keys({{ctrlRight, 4}, {ctrlLeft, 1}}), 250, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Game game;
        game.script.key(1, "x");
        for (const std::string& k : c.keys)
            game.script.key(game.script.last() + 1, k);
        game.script.key(game.script.last() + 1, "q");
        game.run();

        const std::vector<std::string> heard = game.soundCalls();
        ASSERT_EQ(heard.size(), c.keys.size() + 1) << "one tone per key after the step's";
        EXPECT_EQ(heard.back(), tone(c.lastTone, 200));
        // An exact comparison of doubles is enough, as the tunings are small whole numbers.
        EXPECT_EQ(playerTuning, c.tuning);
        // The extra one is the poll that delivers "q".
        EXPECT_EQ(pollCount, 1 + static_cast<double>(c.keys.size())) << "tuning polls are counted";
    }
}

// --- Shots and hits --------------------------------------------------------------

TEST(RocketsShot, HitAtTheFirstShotExplodesAndReportsTheDistance)
{
    Game game;
    game.script.key(1, "x");
    const long long next = game.quickHit(firstGamePoll);
    game.script.check(next, [] {
        EXPECT_EQ(hits, 1);
        // shots counts the shots since the last tuning key, hits included, and a new rocket does
        // not reset it. Two may sound; the third and later ones are silent until a tuning key sets
        // the count back.
        EXPECT_EQ(shots, 1) << "one usable shot left for this rocket";
        EXPECT_EQ(playerTuning, 100);
        EXPECT_EQ(enemyTuning, 700);
        EXPECT_EQ(stepPolls, 750000);
    });
    game.script.key(next, "q");
    game.run();

    std::vector<std::string> expected = {tone(700, 30)};
    // A tuning key sounds the value after the change, so the first of the twelve tones is 150, not
    // 100.
    for (int f = 150; f <= 700; f += 50)
        expected.push_back(tone(f, 200));
    // 25 blasts, from 800 to 2000. There is no click among them: a hit makes no miss sound.
    for (int x = 800; x <= 2000; x += 50)
        expected.push_back(blast(x));
    expected.push_back(tone(700, 30)); // the next rocket's first step
    EXPECT_EQ(game.soundCalls(), expected);
    EXPECT_EQ(game.said(),
              (std::vector<std::string>{greeting, "Dostal to! 1 zničená raketa. Tato raketa byla ", "600",
                                        " kilometrů od cíle.", quitText}));
}

TEST(RocketsShot, HitTextsCountTheRockets)
{
    Game game;
    game.script.key(1, "x");
    // Six hits cover the three Czech plural forms: one, two to four, and five or more.
    game.script.key(game.quickHits(6, firstGamePoll), "q");
    game.run();

    std::vector<std::string> reports;
    for (const std::string& s : game.said())
        if (s.starts_with("Dostal to!"))
            reports.push_back(s);
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "Dostal to! 1 zničená raketa. Tato raketa byla ",
                           "Dostal to! 2 zničené rakety. Tato raketa byla ",
                           "Dostal to! 3 zničené rakety. Tato raketa byla ",
                           "Dostal to! 4 zničené rakety. Tato raketa byla ",
                           "Dostal to! 5 zničených raket. Tato raketa byla ",
                           "Dostal to! 6 zničených raket. Tato raketa byla ",
                       }));
    const auto& spoken = game.host.spoken;
    const auto fifth = std::find_if(spoken.begin(), spoken.end(),
                                    [](const auto& u) { return u.text.starts_with("Dostal to! 5"); });
    ASSERT_NE(fifth, spoken.end());
    EXPECT_EQ(fifth->text, "Dostal to! 5 zni\xE8"
                           "en\xFD"
                           "ch raket. Tato raketa byla ");
}

TEST(RocketsShot, SecondShotHitLeavesTwoShotsForTheNextRocket)
{
    Game game;
    Script& script = game.script;
    script.key(1, "x");
    // Tune to 695, one step below the enemy, and miss once.
    for (int i = 0; i < 12; ++i)
        script.key(firstGamePoll + i, ctrlRight);
    // 700 less 5 is 695 while the enemy is still at 700, so the shot at poll 15 misses.
    script.key(14, left).key(15, space);
    // Counted so far: polls 2 to 14. The shot at 15 is not counted, so the
    // step ends with poll 800002 and the enemy is at 695 from poll 800003.
    const long long secondStep = 15 + (firstStepPolls - 13) + 1;
    // At poll 800003 the enemy has come down to 695 and meets the untouched tuning.
    script.key(secondStep, space);
    // The miss and the hit both count, and no tuning key came between them.
    script.check(secondStep + 1, [] { EXPECT_EQ(shots, 2); });
    // The next rocket's first shot is the third without a tuning key: silent.
    script.key(secondStep + 1, space);
    const long long afterTuned = game.quickHit(secondStep + 2);
    script.key(afterTuned, "q");
    game.run();

    std::vector<Sound> steps;
    int clicks = 0;
    // The duration tells the sounds apart: step tones last 30 ms, tuning tones 200 and blasts 20.
    for (const Sound& s : game.sounds()) {
        if (s.call == missClick)
            ++clicks;
        else if (s.call.ends_with("; 30; 3)"))
            steps.push_back(s);
    }
    // The silent shot at the next rocket adds no clicks.
    EXPECT_EQ(clicks, 6) << "one miss only";
    // The 695 tone follows the poll that ended the first step. The two later 700 tones follow the
    // hits at once, each opening a new rocket.
    EXPECT_EQ(steps, (std::vector<Sound>{{tone(700, 30), 1},
                                         {tone(695, 30), secondStep - 1},
                                         {tone(700, 30), secondStep},
                                         {tone(700, 30), afterTuned - 1}}));
    EXPECT_EQ(hits, 2);
    const std::vector<std::string> words = game.said();
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ(words[1], "Dostal to! 1 zničená raketa. Tato raketa byla ");
    EXPECT_EQ(words[2], "595");
}

TEST(RocketsShot, TwoMissesThenSilenceEvenWhenTheTuningsMatch)
{
    Game game;
    Script& script = game.script;
    script.key(1, "x");
    // f is poll 405. The allowance for a step is below zero by now, but a step still gets one
    // counted poll.
    const long long f = game.quickHits(hitsToFullSpeed, firstGamePoll);
    // Every poll that is not a shot now ends a step. Right (counted) at the
    // first step, to 105; two misses at the second, against 695.
    script.key(f, right).key(f + 1, space).key(f + 2, space);
    // Step k >= 3 is polled at f + k + 1: the enemy is at 105 in step 120.
    // The third shot comes there, with the tunings equal.
    script.check(f + 121, [] {
        EXPECT_EQ(enemyTuning, 105);
        EXPECT_EQ(playerTuning, 105);
        EXPECT_EQ(shots, 2);
    });
    // The shot is not counted, so the enemy stays at 105 for one more poll: f + 122 ends step 120,
    // f + 123 ends step 121, and the question is read at f + 124.
    script.key(f + 121, space);
    // One counted poll ends step 120, step 121 at 100 passes: game over.
    script.key(f + 124, "n");
    game.run();

    const std::vector<std::string> heard = game.soundCalls();
    std::vector<std::string> expected = {tone(700, 30), tone(105, 200), tone(695, 30)};
    // Two misses of six clicks each. The third shot would add something here if it were not
    // silent.
    expected.insert(expected.end(), 12, missClick);
    for (int t = 690; t >= 100; t -= 5)
        expected.push_back(tone(t, 30));
    ASSERT_GE(heard.size(), expected.size());
    // Only the tail is compared, since the log begins with the 31 rockets shot down before.
    EXPECT_EQ(std::vector<std::string>(heard.end() - static_cast<long>(expected.size()), heard.end()),
              expected);
    EXPECT_EQ(hits, hitsToFullSpeed);
    // The silent shot is counted too, although it can neither hit nor click.
    EXPECT_EQ(shots, 3);
}

TEST(RocketsShot, UntouchedTuningMeetsTheEnemyAtItsLastStep)
{
    Game game;
    Script& script = game.script;
    script.key(1, "x");
    const long long f = game.quickHits(hitsToFullSpeed, firstGamePoll);
    // The 31st hit took the first shot, so one shot is left: the 121st step,
    // at 100, is the last chance.
    script.key(f + 120, space);
    // The 33rd rocket flies untouched to the target.
    const long long question = f + 121 + 121;
    script.key(question, "n");
    game.run();

    const std::vector<std::string> words = game.said();
    ASSERT_GE(words.size(), 8u);
    // The fatal rocket's number is one more than the number of hits.
    EXPECT_EQ(std::vector<std::string>(words.end() - 8, words.end()),
              (std::vector<std::string>{"Dostal to! 32 zničených raket. Tato raketa byla ", "0",
                                        " kilometrů od cíle.", "Sestřelil jsi ", "32",
                                        " raket, avšak raketou číslo ", "33",
                                        " byla země tvá zničena. Jedeme znova?"}));
    EXPECT_EQ(game.host.pumps, question);
}

// --- Speed-up and game over ------------------------------------------------------

TEST(RocketsSpeed, HitsShortenTheStepsByTheTable)
{
    Game game;
    Script& script = game.script;
    // Indexed by the number of hits; entry 0 stays unused.
    std::vector<std::int64_t> after(32, 0); // stepPolls while the next rocket flies
    script.key(1, "x");
    long long poll = firstGamePoll;
    for (int hit = 1; hit <= 31; ++hit) {
        if (hit == 31) {
            // After 30 hits a step has 7000 counted polls: let one pass, then
            // meet the enemy at 695.
            const long long firstTone = poll - 1;
            poll += 7000;
            // Runs one poll after the long step, when the log ends with the tones of the first two
            // steps. The start poll is captured by value because it is gone from scope when the
            // script runs.
            script.check(poll, [&game, firstTone] {
                const std::vector<Sound> heard = game.sounds();
                ASSERT_GE(heard.size(), 2u);
                EXPECT_EQ(heard[heard.size() - 2], (Sound{tone(700, 30), firstTone}));
                EXPECT_EQ(heard.back(), (Sound{tone(695, 30), firstTone + 7000}));
            });
            // Up to 700 and one step back gives 695, so this hit comes in the second step instead
            // of the first.
            for (int i = 0; i < 12; ++i)
                script.key(poll + i, ctrlRight);
            script.key(poll + 12, left).key(poll + 13, space);
            poll += 14;
        } else {
            poll = game.quickHit(poll);
        }
        // Reads the new allowance at the first poll of the next rocket. hit is captured by value,
        // as the loop has moved on long before the check runs.
        script.check(poll, [&after, hit] { after[static_cast<std::size_t>(hit)] = stepPolls; });
    }
    // The 32nd rocket flies untouched: one counted poll per step, so its 121
    // steps take 121 polls.
    const long long f = poll;
    script.key(f + 121, "n");
    game.run();

    const struct {
        int hits;
        std::int64_t stepPolls;
    } table[] = {{1, 750000},  {2, 700000},  {10, 300000}, {11, 250000}, {12, 250000},
                 {13, 225000}, {14, 200000}, {15, 175000}, {16, 175000}, {17, 163000},
                 {18, 151000}, {30, 7000},   {31, -5000}};
    for (const auto& row : table)
        EXPECT_EQ(after[static_cast<std::size_t>(row.hits)], row.stepPolls) << "after hit " << row.hits;

    const std::vector<Sound> heard = game.sounds();
    ASSERT_GE(heard.size(), 121u);
    const std::vector<Sound> last(heard.end() - 121, heard.end());
    // The tone of a step sounds after the poll that ended the one before, so the first of the 121
    // is stamped f - 1 and the last, at 100, f + 119.
    for (int i = 0; i < 121; ++i)
        EXPECT_EQ(last[static_cast<std::size_t>(i)], (Sound{tone(700 - 5 * i, 30), f - 1 + i}));
    const std::vector<std::string> words = game.said();
    EXPECT_EQ(std::vector<std::string>(words.end() - 5, words.end()),
              (std::vector<std::string>{"Sestřelil jsi ", "31", " raket, avšak raketou číslo ", "32",
                                        " byla země tvá zničena. Jedeme znova?"}));
}

TEST(RocketsGameOver, TheAnswerDecidesBetweenSilenceFarewellAndANewGame)
{
    // The table below keeps pointers into this string, so it has to outlive the loop.
    const std::string farewell = "Tvoje země si bude vážit tvé námahy, pokud se něco stane.";
    const struct {
        const char* answer;
        int delay; // empty polls before it
        const char* lastWords;
        bool newGame;
    } cases[] = {
        {"n", 0, " byla země tvá zničena. Jedeme znova?", false},
        {"N", 2, " byla země tvá zničena. Jedeme znova?", false},
        {"x", 0, farewell.c_str(), false},
        {"q", 0, farewell.c_str(), false},
        {"a", 1, quitText.c_str(), true},
        {"A", 0, quitText.c_str(), true},
        {"y", 0, quitText.c_str(), true},
        {"Y", 0, quitText.c_str(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Game game;
        Script& script = game.script;
        script.key(1, "x");
        // 31 hits end before poll 405, and 121 steps of one poll each bring the question to poll
        // 526.
        const long long question = game.quickHits(hitsToFullSpeed, firstGamePoll) + 121;
        const long long answer = question + c.delay;
        script.key(answer, c.answer);
        if (c.newGame) {
            // The new game's first tone has sounded before this poll, so it carries the poll of
            // the answer. The other variables are set afresh, while the shot count carries over.
            script.check(answer + 1, [&game, answer] {
                EXPECT_EQ(stepPolls, 800000);
                EXPECT_EQ(hits, 0);
                EXPECT_EQ(shots, 1) << "kept from the last game";
                EXPECT_EQ(playerTuning, 100);
                EXPECT_EQ(enemyTuning, 700);
                EXPECT_EQ(game.sounds().back(), (Sound{tone(700, 30), answer}));
            });
            script.key(answer + 1, "q");
        }
        game.run();

        // After "n" nothing more is said, so the last words are still the question.
        EXPECT_EQ(game.said().back(), c.lastWords);
        EXPECT_EQ(game.host.pumps, c.newGame ? answer + 1 : answer);
    }
    // One more declined game, to check the farewell's bytes before any conversion to UTF-8.
    Game declined;
    declined.script.key(1, "x");
    declined.script.key(declined.quickHits(hitsToFullSpeed, firstGamePoll) + 121, "x");
    declined.run();
    EXPECT_EQ(declined.host.spoken.back().text,
              "Tvoje zem\xEC si bude v\xE1\x9Eit tv\xE9 n\xE1mahy, pokud se n\xEC"
              "co stane.");
}

// --- Program start and failures ----------------------------------------------------

TEST(RocketsRun, EveryRunStartsFromZeroVariablesAndAnEmptyStack)
{
    {
        Game aborted;
        aborted.script.key(1, "x").key(2, "p"); // the window closes during the pause
        // The flag is raised inside the pump, while the pause is waiting for its key. The run then
        // leaves by exception, without the return that would take the node off the stack.
        aborted.script.check(3, [] { runAborted = true; });
        EXPECT_THROW(runProgram(), RunAborted);
        ASSERT_NE(returnStack, nullptr) << "the pause's return line is left on the stack";
        EXPECT_EQ(stackNodesAlive(), 1u);
    }
    {
        Game played;
        // Poll 1 is the first moment a script can look. The node left by the aborted run must be
        // gone by then.
        played.script.check(1, [] {
            EXPECT_EQ(returnStack, nullptr);
            EXPECT_EQ(stackNodesAlive(), 0u);
        });
        played.script.key(1, "x");
        played.script.key(played.quickHit(firstGamePoll), "q");
        played.run();
    }
    // Proves that there are old values to clear; without it the zero checks below could pass for
    // nothing.
    ASSERT_EQ(hits, 1);
    ASSERT_EQ(shots, 1);
    ASSERT_EQ(stepPolls, 750000);
    Game next;
    // The question is still open at poll 1, so even stepPolls is 0 here: it gets its 800000 only
    // when the game starts.
    next.script.check(1, [] {
        EXPECT_EQ(hits, 0);
        EXPECT_EQ(stepPolls, 0);
        EXPECT_EQ(shots, 0);
        EXPECT_EQ(playerTuning, 0);
        EXPECT_EQ(enemyTuning, 0);
        EXPECT_EQ(pollCount, 0);
    });
    next.script.key(1, "x").key(2, "q");
    next.run();
}

TEST(RocketsRun, AMissingWaveEndsTheRunWithTheBanksError)
{
    const struct {
        std::vector<std::string> bank;
        const char* message;
        bool shoot;
    } cases[] = {
        {{"snd23", "snd33", "snd43", "click15"}, "Wave 'snd13' not found", false},
        {{"snd13", "snd23", "snd33", "snd43"}, "Wave 'click15' not found", true},
        {{"snd13", "snd23", "snd33", "click15"}, "Wave 'snd43' not found", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Game game;
        test::LoggedWaves bank(c.bank);
        // Replaces the bank that the Game installed. This one has no onLog callback, so sounds()
        // is of no use in this test.
        setSoundWaves(&bank);
        game.script.key(1, "x");
        if (c.shoot) {
            // A miss first, then a hit: whichever sound is missing fails.
            game.script.key(firstGamePoll, space);
            // A wave is looked up only when its sound is needed: snd13 fails at the first step's
            // tone, click15 at the miss, and snd43 only at the blast of the hit.
            game.quickHit(firstGamePoll + 1);
        }
        // Caught by hand because the message matters, not just the type.
        try {
            runProgram();
            ADD_FAILURE() << "the run went on without the wave";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(RocketsRun, AClosedWindowUnwindsTheRunFromAnyWait)
{
    const struct {
        const char* where;
        std::vector<std::pair<long long, std::string>> keys;
        long long closedAt;
    } cases[] = {
        {"instructions question", {}, 3},
        {"poll loop", {{1, "x"}}, 400},
        {"pause", {{1, "x"}, {2, "p"}}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        Game game;
        for (const auto& [poll, key] : c.keys)
            game.script.key(poll, key);
        // Closing the window is only a flag set during a poll; the waiting read turns it into the
        // exception.
        game.script.check(c.closedAt, [] { runAborted = true; });
        EXPECT_THROW(runProgram(), RunAborted);
        // The run ends in the same poll, with no further read, whichever wait it was in.
        EXPECT_EQ(game.host.pumps, c.closedAt);
    }
}

} // namespace
} // namespace kalmira
