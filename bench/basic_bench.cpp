// kalmira_basic_bench: the BASIC interpreter's speed.
//
// 1. One poll of examples/rockets.bas beside one poll of the built-in game,
//    in one run, alternating: with a pump that handles nothing (the
//    interpreter's own cost) and with a pump of an idle Qt event loop (what a
//    poll costs in the program).
// 2. Loops of arithmetic, text and array work, timed here and in yabasic on
//    the same programs, in one run; yabasic's start-up (an empty program) is
//    taken off its times. Both results are checked to agree.
// 3. The load time of a generated 1000-line program.
//
// Not a test: it prints figures, and fails only when it cannot measure.
// An argument (poll, compute or load) runs one part alone.

#include "base/Host.h"
#include "basic/Basic.h"
#include "program/Program.h"
#include "runtime/Keys.h"
#include "runtime/Numbers.h"
#include "runtime/Screen.h"
#include "runtime/Sound.h"
#include "runtime/SoundCommands.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifndef KALMIRA_EXAMPLES_DIR
// Relative to the current folder: when the build does not define it, rockets.bas is found only
// from the folder that holds examples/.
#define KALMIRA_EXAMPLES_DIR "examples"
#endif

namespace {

using namespace kalmira;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Sorts its own copy, so the caller's vector keeps its order. Two middle values are averaged: 4,
// 1, 3, 2 gives (2 + 3) / 2 = 2.5. An empty vector gives 0, which computeFigures relies on when it
// has no start-up times.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// Keeps no state and does no work, so the figures hold no cost of a sound device.
class SilentWave final : public SoundWave {
public:
    void setLooped(bool) override {}
    void setFrequency(int) override {}
    void setVolume(int) override {}
    void play(bool) override {}
    void stop() override {}
};

class SilentWaves final : public SoundWaves {
public:
    // One object can stand for all names because it holds nothing; the reference lasts as long as
    // this SilentWaves does.
    SoundWave& find(std::string_view) override { return wave_; }

private:
    SilentWave wave_;
};

// Thrown by the host to leave a game that would otherwise go on. It is not derived from
// std::exception, so a handler for that type lets it pass up to nsPerPoll.
struct PollsDone {};

// Answers the game's question at the first poll, then times polls 2 to
// 2 + count, all inside the first enemy step, and ends the run.
class PollHost final : public Host {
public:
    // The count must be at least 1: with 0 the second pump would only start the clock and no later
    // pump would match the end.
    PollHost(long long count, bool qtPump) : count_(count), qtPump_(qtPump) {}
    void processMessages() override
    {
        // Pumped before the counter moves, so the interval from pump 2 to pump 2 + count holds
        // exactly count whole pumps.
        if (qtPump_)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        ++pumps_;
        if (pumps_ == 1)
            keyBuffer = "x";
        else if (pumps_ == 2)
            start_ = Clock::now();
        else if (pumps_ == 2 + count_) {
            ms = msSince(start_);
            throw PollsDone{};
        }
    }
    // No sound timer runs under this host, so the flag is cleared here instead of being left for
    // one.
    void waitForMessages() override { soundWait = false; }
    void startSoundTimer(int) override {}
    void stopSoundTimer() override {}
    void sleepMs(int) override {}
    void screenChanged() override {}

    double ms = 0;

private:
    long long count_;
    bool qtPump_;
    long long pumps_ = 0;
    Clock::time_point start_;
};

// Runs the game under a PollHost until the host throws, then turns the milliseconds into
// nanoseconds per poll: 70 ms over 700000 polls is 70 * 1e6 / 700000 = 100 ns.
double nsPerPoll(const std::function<void()>& game, long long polls, bool qtPump)
{
    PollHost host(polls, qtPump);
    setHost(&host);
    // The host's answer from the run before may still be in the slot.
    keyBuffer.clear();
    try {
        game();
    } catch (const PollsDone&) {
    }
    // The host is a local object, so the global pointer must be dropped before it goes out of
    // scope.
    setHost(nullptr);
    return host.ms * 1e6 / static_cast<double>(polls);
}

// Binary mode keeps the line ends as they are in the file. A file that cannot be opened gives an
// empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void pollFigures()
{
    const std::string source = readFile(std::string(KALMIRA_EXAMPLES_DIR) + "/rockets.bas");
    // Loaded once, outside the timed part, so the ratio compares running with running and leaves
    // parsing out.
    const BasicProgram program = loadBasicProgram(source);
    const auto native = [] { runProgram(); };
    const auto basic = [&program] { runBasicProgram(program, nullptr); };
    // With the two pumps before the timing, a run makes 700002 at most and so ends within that
    // step.
    constexpr long long polls = 700000; // the first step has 800000
    for (const bool qt : {false, true}) {
        std::vector<double> n, b;
        // The two take turns so that a slow drift of the machine's speed falls on both; seven runs
        // give a true middle value.
        for (int i = 0; i < 7; ++i) {
            n.push_back(nsPerPoll(native, polls, qt));
            b.push_back(nsPerPoll(basic, polls, qt));
        }
        const double nm = median(n), bm = median(b);
        std::printf("poll, %-28s native %8.1f ns   rockets.bas %8.1f ns   ratio %.2f\n",
                    qt ? "pump of an idle Qt loop:" : "pump that handles nothing:", nm, bm, bm / nm);
    }
}

// ------------------------------------------------------------------ compute

struct Loop {
    const char* name;
    const char* ours;
    const char* yabasic;
};

// Both versions of a loop must print the same single number, since computeFigures compares them.
// By hand: the arithmetic sum is 5/3 of 1 + ... + 3000000, or 7500002500000; text counts the
// passes ending in 5, 100000; text building finds XYZ from pass 25 on, 999976; arrays keep only
// the last J, 500500 - 1000 * 3000 = -2499500.
const std::array<Loop, 4> loops = {{
    {"arithmetic (3M passes)",
     "10 S = 0\n20 FOR I = 1 TO 3000000\n30 S = S + I * 2 - I / 3\n40 NEXT I\n50 PRINT S\n",
     "s = 0\nfor i = 1 to 3000000\n  s = s + i * 2 - i / 3\nnext i\nprint s\n"},
    {"text (1M passes)",
     "10 C = 0\n20 FOR I = 1 TO 1000000\n30 A$ = \"abc\" + STR$(I MOD 10)\n"
     // STR$ keeps the sign's place: A$ is "abc 5", one character more than yabasic's.
     "40 B$ = LEFT$(A$, 2) + MID$(A$, 3, 3)\n50 IF B$ = \"abc 5\" THEN C = C + 1\n60 NEXT I\n70 PRINT C\n",
     "c = 0\nfor i = 1 to 1000000\n  a$ = \"abc\" + str$(mod(i, 10))\n  b$ = left$(a$, 2) + mid$(a$, 3, 2)\n"
     "  if (b$ = \"abc5\") c = c + 1\nnext i\nprint c\n"},
    {"text building (1M passes)",
     "10 A$ = \"\": C = 0\n20 FOR I = 1 TO 1000000\n30 A$ = A$ + CHR$(65 + I MOD 26)\n"
     "40 IF LEN(A$) > 40 THEN A$ = MID$(A$, 11)\n50 IF INSTR(A$, \"XYZ\") > 0 THEN C = C + 1\n60 NEXT I\n"
     "70 PRINT C\n",
     "a$ = \"\": c = 0\nfor i = 1 to 1000000\n  a$ = a$ + chr$(65 + mod(i, 26))\n"
     "  if (len(a$) > 40) a$ = mid$(a$, 11)\n  if (instr(a$, \"XYZ\") > 0) c = c + 1\nnext i\nprint c\n"},
    {"arrays (3M elements)",
     "10 DIM A(1000)\n20 FOR J = 1 TO 3000\n30 FOR I = 1 TO 1000\n40 A(I) = A(I - 1) + I - J\n50 NEXT I\n"
     "60 NEXT J\n70 PRINT A(1000)\n",
     "dim a(1000)\nfor j = 1 to 3000\nfor i = 1 to 1000\na(i) = a(i - 1) + i - j\nnext i\nnext j\n"
     "print a(1000)\n"},
}};

// Runs yabasic on the program; the wall time in ms and its output.
bool runYabasic(const std::string& program, double& ms, std::string& output)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "kalmira_bench.yab";
    {
        // The inner scope closes the stream, so the whole program is on the disk before yabasic
        // opens it.
        std::ofstream out(file);
        out << program;
    }
    const std::string command = "yabasic " + file.string() + " 2>/dev/null";
    const auto t0 = Clock::now();
    // popen goes through the shell, so it succeeds even when yabasic is not installed; that case
    // shows as a nonzero status from pclose.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    output.clear();
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
        output += buffer.data();
    // Waits for the process to end, so the time read next covers its exit as well; removing the
    // file comes after and is not timed.
    const int status = pclose(pipe);
    ms = msSince(t0);
    std::filesystem::remove(file);
    return status == 0;
}

std::string firstRow()
{
    // A copy, so cutting the padding leaves the screen as it is. A blank row ends up empty.
    std::string row = screenLines()[0];
    while (!row.empty() && row.back() == ' ')
        row.pop_back();
    return row;
}

void computeFigures()
{
    double emptyMs = 0;
    std::string output;
    std::vector<double> empties;
    for (int i = 0; i < 5; ++i) {
        // What is taken off later is thus the shell, yabasic's start, one short print and its
        // exit.
        if (!runYabasic("print 1\n", emptyMs, output)) {
            std::printf("compute: yabasic not found; install it to compare\n");
            // One failed run drops the earlier times too, and the empty vector then switches the
            // comparison off for all loops.
            empties.clear();
            break;
        }
        empties.push_back(emptyMs);
    }
    const bool haveYabasic = !empties.empty();
    const double startup = median(empties);
    if (haveYabasic)
        std::printf("yabasic start-up (taken off its times): %.1f ms\n", startup);
    for (const Loop& loop : loops) {
        const BasicProgram program = loadBasicProgram(loop.ours);
        std::vector<double> ours, theirs;
        std::string ourResult, theirResult;
        for (int i = 0; i < 5; ++i) {
            // A clean screen with the cursor at the top left puts the program's PRINT into row 0,
            // where firstRow looks. It is done before the clock starts.
            prepareScreen();
            screenCursor.setRow(0);
            screenCursor.setCol(0);
            const auto t0 = Clock::now();
            runBasicProgram(program, nullptr);
            ours.push_back(msSince(t0));
            ourResult = firstRow();
            if (haveYabasic) {
                double ms = 0;
                runYabasic(loop.yabasic, ms, theirResult);
                theirs.push_back(ms - startup);
            }
        }
        while (!theirResult.empty() && (theirResult.back() == '\n' || theirResult.back() == ' '))
            theirResult.pop_back();
        // strtod skips leading spaces, so a blank kept for the sign in front of the number does
        // not matter.
        const double a = std::strtod(ourResult.c_str(), nullptr);
        const double b = std::strtod(theirResult.c_str(), nullptr);
        // The tolerance is relative, with a floor for small results: 0.1 is allowed at 100000, and
        // 1e-6 when the result is 1 or less in size.
        const bool agree = !haveYabasic || std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(a));
        if (haveYabasic)
            std::printf(
                "%-26s kalmira %8.1f ms   yabasic %8.1f ms   yabasic/kalmira %.2f   results %s / %s%s\n",
                loop.name, median(ours), median(theirs), median(theirs) / median(ours), ourResult.c_str(),
                theirResult.c_str(), agree ? "" : "   DISAGREE");
        else
            std::printf("%-26s kalmira %8.1f ms   result %s\n", loop.name, median(ours), ourResult.c_str());
    }
}

// --------------------------------------------------------------------- load

std::string thousandLines()
{
    std::string s;
    for (int i = 1; i <= 1000; ++i) {
        const std::string n = std::to_string(i * 10);
        switch (i % 5) {
        case 0: s += n + " PRINT \"line " + n + "\"; A(I MOD 10) + B * 2; TAB(40); X$\n"; break;
        case 1:
            s += n + " IF A > " + n + " THEN GOSUB 10 ELSE X$ = LEFT$(Y$, 3) + \"abc\": B = B + 1\n";
            break;
        case 2: s += n + " FOR I = 1 TO 10 STEP 2: A(I) = A(I) + SQR(I) * 3.5 - INT(B / 7): NEXT I\n"; break;
        case 3: s += n + " K$ = INKEY$: IF K$ = \"q\" OR K$ = CHR$(27) THEN END\n"; break;
        default: s += n + " REM a comment on line " + n + " with some words in it\n"; break;
        }
    }
    return s;
}

void loadFigures()
{
    const std::string source = thousandLines();
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) {
        const auto t0 = Clock::now();
        const BasicProgram p = loadBasicProgram(source);
        // Taken while p is still alive, so freeing the program is not part of the load time.
        times.push_back(msSince(t0));
    }
    std::printf("load of a 1000-line program (%zu bytes): median %.2f ms, max %.2f ms\n", source.size(),
                median(times), *std::max_element(times.begin(), times.end()));
}

} // namespace

int main(int argc, char** argv)
{
    // Needed by the polls that pump Qt's event loop.
    QCoreApplication app(argc, argv);
    setDecimalSeparator('.');
    SilentWaves waves;
    // The waves live in main's frame and must outlast each part; the pointer is cleared before
    // they are destroyed.
    setSoundWaves(&waves);
    // An argument picks one part: poll, compute or load.
    const std::string only = argc > 1 ? argv[1] : "";
    try {
        if (only.empty() || only == "poll")
            pollFigures();
        if (only.empty() || only == "compute")
            computeFigures();
        if (only.empty() || only == "load")
            loadFigures();
    } catch (const std::exception& e) {
        // The first part to throw ends the run, and the parts after it are not measured.
        std::fprintf(stderr, "kalmira_basic_bench: %s\n", e.what());
        return 1;
    }
    setSoundWaves(nullptr);
    return 0;
}
