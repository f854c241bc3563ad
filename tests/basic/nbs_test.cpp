// The NBS Minimal BASIC test programs (Version 2, 1980), run headless from
// the shared folder beside the repository, with the scripted answers of the
// programs that ask for input. Most of them judge themselves and print
// "*** TEST PASSED ***" or "*** TEST FAILED ***"; this test holds every such
// verdict, and what the others must show, to the dialect this interpreter
// follows. The programs stay where they are: they are not part of the project.
//
// KALMIRA_NBS_DIR names another folder of the programs; with
// KALMIRA_NBS_TRANSCRIPTS set to a folder, each run's screen is written there.

#include "BasicRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifndef KALMIRA_NBS_DIR
#error "KALMIRA_NBS_DIR must name the folder of the NBS programs"
#endif

namespace kalmira {
namespace {

namespace fs = std::filesystem;
using test::BasicRun;

fs::path nbsFolder()
{
    if (const char* dir = std::getenv("KALMIRA_NBS_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    return KALMIRA_NBS_DIR;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The answers to type. A plain line answers the next INPUT; "?TEXT<tab>A"
// after an answer types A instead of the next line when the program said
// TEXT since (the answer was refused); "*TEXT<tab>A" answers A whenever the
// program has just said TEXT (a question it may repeat).
class Answers {
public:
    explicit Answers(const std::string& script)
    {
        std::istringstream in(script);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            const std::size_t tab = line.find('\t');
            if (line[0] == '*' && tab != std::string::npos)
                standing_.push_back({line.substr(1, tab - 1), line.substr(tab + 1)});
            else
                lines_.push_back(line);
        }
    }

    // The answer to a prompt, given what the program said since the last
    // answer; false when the script has none left.
    bool next(const std::string& said, std::string& answer)
    {
        while (at_ < lines_.size() && lines_[at_][0] == '?') {
            const std::string& line = lines_[at_++];
            const std::size_t tab = line.find('\t');
            if (tab != std::string::npos && said.find(line.substr(1, tab - 1)) != std::string::npos) {
                answer = line.substr(tab + 1);
                return true;
            }
        }
        for (const auto& [text, reply] : standing_)
            if (said.find(text) != std::string::npos) {
                answer = reply;
                return true;
            }
        if (at_ >= lines_.size())
            return false;
        answer = lines_[at_++];
        return true;
    }

private:
    std::vector<std::pair<std::string, std::string>> standing_;
    std::vector<std::string> lines_;
    std::size_t at_ = 0;
};

struct OutOfAnswers {};

struct Outcome {
    std::string screen; // every row the run printed, without trailing blanks
    std::string error;  // the message the run ended with, "" when it ended by itself
    bool outOfAnswers = false;

    // Whether a row gives the verdict: "*** TEST FAILED ***" on a row of its
    // own, not one of the conditions the programs state around it ("IF SO,
    // *** TEST PASSED *** OTHERWISE *** TEST FAILED ***", "*** IF NOT
    // ALLOWED TO RE-SUPPLY INPUT, TEST FAILS ***", a sentence ending in a
    // comma on the row before).
    bool verdict(const char* word) const
    {
        std::istringstream rows(screen);
        std::string row, before;
        for (; std::getline(rows, row); before = row) {
            const std::size_t first = row.find_first_not_of(' ');
            if (first == std::string::npos || row.compare(first, 3, "***") != 0 ||
                row.find(word) == std::string::npos || row.find("OTHERWISE") != std::string::npos ||
                row.find(" IF ") != std::string::npos)
                continue;
            const std::size_t last = before.find_last_not_of(' ');
            if (last == std::string::npos || before[last] != ',')
                return true;
        }
        return false;
    }
    bool failed() const { return verdict("TEST FAIL"); }
    bool passed() const { return !failed() && verdict("TEST PASS"); }
};

Outcome runNbs(const fs::path& program, const fs::path& answersFile)
{
    BasicRun r;
    Outcome out;
    Answers answers(answersFile.empty() ? std::string() : readAll(answersFile));

    // The rows go to the transcript before the screen would scroll them away.
    bool flushing = false;
    auto flush = [&out, &flushing](int rows) {
        for (int i = 0; i < rows; ++i)
            out.screen += BasicRun::row(i) + "\n";
        flushing = true;
        prepareScreen();
        flushing = false;
        screenCursor.setRow(0);
    };
    r.host.onScreenChanged = [&] {
        if (!flushing && screenCursor.getCol() == 0 && screenCursor.getRow() >= kScreenRows - 4)
            flush(screenCursor.getRow());
    };
    std::size_t heard = 0;
    r.host.onWait = [&]() -> bool {
        if (r.typed.empty()) {
            std::string said;
            for (; heard < r.host.spoken.size(); ++heard)
                said += r.host.spoken[heard].text + "\n";
            std::string answer;
            if (!answers.next(said, answer))
                throw OutOfAnswers{};
            r.type(answer + "\r");
        }
        test::deliverTyped(r.typed.front());
        r.typed.pop_front();
        return true;
    };
    BasicLimits limits;
    limits.statementBudget = 20'000'000;
    try {
        r.run(readAll(program), nullptr, limits);
    } catch (const BasicError& e) {
        out.error = e.what();
    } catch (const OutOfAnswers&) {
        out.outOfAnswers = true;
    }
    int last = kScreenRows;
    while (last > 0 && BasicRun::row(last - 1).empty())
        --last;
    flush(last);
    return out;
}

struct NbsRun {
    std::string name; // P001, P084.2
    fs::path program;
    fs::path answers; // empty: the program asks for nothing
};

std::vector<NbsRun> allRuns(const fs::path& folder)
{
    std::vector<NbsRun> runs;
    std::vector<fs::path> programs;
    for (const auto& entry : fs::directory_iterator(folder / "programs"))
        if (entry.path().extension() == ".BAS")
            programs.push_back(entry.path());
    std::sort(programs.begin(), programs.end());
    for (const fs::path& program : programs) {
        const std::string stem = program.stem().string();
        const fs::path single = folder / "input" / (stem + ".input");
        if (fs::exists(single)) {
            runs.push_back({stem, program, single});
            continue;
        }
        bool several = false;
        for (int k = 1; fs::exists(folder / "input" / (stem + "." + std::to_string(k) + ".input")); ++k) {
            runs.push_back({stem + "." + std::to_string(k), program,
                            folder / "input" / (stem + "." + std::to_string(k) + ".input")});
            several = true;
        }
        if (!several)
            runs.push_back({stem, program, {}});
    }
    return runs;
}

// The rows "SHOULD BE: ..." and "ACTUAL: ..." that a program prints in
// pairs, for the reader to compare, as the programs line them up: from the
// column after the longer label.
std::vector<std::string> unequalPairs(const std::string& screen)
{
    std::vector<std::string> rows;
    std::istringstream in(screen);
    for (std::string row; std::getline(in, row);)
        rows.push_back(row);
    std::vector<std::string> unequal;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const std::size_t should = rows[i].find("SHOULD BE:");
        const std::size_t actual = rows[i + 1].find("ACTUAL:");
        if (should == std::string::npos || actual == std::string::npos)
            continue;
        const std::size_t from = std::max(should + 10, actual + 7);
        if (rows[i].substr(std::min(from, rows[i].size())) !=
            rows[i + 1].substr(std::min(from, rows[i + 1].size())))
            unequal.push_back(rows[i] + " / " + rows[i + 1]);
    }
    return unequal;
}

// The runs that end with an error, as the program asks (a program that is
// an error, a fatal exception), or as this dialect has it: the message up to
// its line.
const std::map<std::string, std::string>& endingErrors()
{
    static const std::map<std::string, std::string> ends = {
        {"P016", "Undefined line number in line 240"},  {"P020", "Type mismatch in line 300"},
        {"P021", "Undefined line number in line 250"},  {"P032", "Illegal function call in line 230"},
        {"P036", "Syntax error in line 250"},           {"P037", "Syntax error in line 250"},
        {"P052", "NEXT without FOR in line 240"},       {"P053", "NEXT without FOR in line 280"},
        {"P054", "NEXT without FOR in line 305"},       {"P055", "NEXT without FOR in line 310"},
        {"P062", "Duplicate definition in line 330"},   {"P063", "Subscript out of range in line 270"},
        {"P064", "Subscript out of range in line 270"}, {"P065", "Subscript out of range in line 280"},
        {"P066", "Subscript out of range in line 280"}, {"P067", "Subscript out of range in line 280"},
        {"P068", "Subscript out of range in line 300"}, {"P069", "Subscript out of range in line 300"},
        {"P070", "Subscript out of range in line 280"}, {"P071", "Subscript out of range in line 300"},
        {"P072", "Subscript out of range in line 310"}, {"P073", "Subscript out of range in line 280"},
        {"P074", "Subscript out of range in line 260"}, {"P076", "Subscript out of range in line 250"},
        {"P078", "Subscript out of range in line 270"}, {"P080", "Duplicate definition in line 260"},
        {"P081", "Duplicate definition in line 280"},   {"P082", "Duplicate definition in line 250"},
        {"P084.1", "Duplicate definition in line 770"}, {"P084.2", "Duplicate definition in line 730"},
        {"P086", "RETURN without GOSUB in line 320"},   {"P087", "Undefined line number in line 230"},
        {"P091", "Undefined line number in line 250"},  {"P097", "Out of data in line 230"},
        {"P098", "Type mismatch in line 290"},          {"P099", "Type mismatch in line 290"},
        {"P103", "Syntax error in line 315"},           {"P104", "Syntax error in line 315"},
        {"P106", "Syntax error in line 270"},           {"P113", "Syntax error in line 270"},
        {"P118", "Illegal function call in line 240"},  {"P125", "Illegal function call in line 240"},
        {"P126", "Illegal function call in line 240"},  {"P137", "Duplicate definition in line 950"},
        {"P138", "Duplicate definition in line 990"},   {"P143", "Syntax error in line 250"},
        {"P144", "Syntax error in line 250"},           {"P145", "Syntax error in line 250"},
        {"P147", "Syntax error in line 250"},           {"P148", "Syntax error in line 250"},
        {"P149", "Syntax error in line 250"},           {"P150", "Type mismatch in line 340"},
        {"P153", "Syntax error in line 250"},           {"P154", "Syntax error in line 250"},
        {"P155", "Syntax error in line 290"},           {"P156", "Syntax error in line 290"},
        {"P158", "Type mismatch in line 340"},          {"P160", "Duplicate definition in line 340"},
        {"P161", "Out of memory in line 290"},          {"P163", "Undefined user function in line 210"},
        {"P168", "Subscript out of range in line 390"}, {"P170", "Illegal function call in line 290"},
        {"P171", "Illegal function call in line 270"},  {"P172", "Illegal function call in line 200"},
        {"P173", "Illegal function call in line 230"},  {"P176", "Illegal function call in line 230"},
        {"P179", "Illegal function call in line 210"},  {"P180", "Illegal function call in line 250"},
        {"P182", "Illegal function call in line 190"},  {"P188", "Bad line number in line 2"},
        {"P189", "Syntax error in line 240"},           {"P192", "Syntax error in line 280"},
        {"P194", "Syntax error in line 260"},           {"P195", "Syntax error in line 260"},
        {"P197", "Bad line number in line 220"},        {"P198", "Bad line number in line 210"},
        {"P200", "Bad line number in file line 1"},     {"P207", "Type mismatch in line 270"},
        {"P208", "Type mismatch in line 270"},
    };
    return ends;
}

// Where this dialect differs from the standard by design, so that the
// program's own verdict is "failed": an ON index outside its list goes on
// with the next statement, as the classic interpreters did.
const char* const kOnGoesOn[] = {"P089", "P090", "P181"};
// The statistical tests of RND fail now and then by chance, as the programs
// say; their verdicts are not held.
bool statistical(const std::string& name)
{
    return name >= "P132" && name <= "P142";
}
// Answer scripts that do not fit this interpreter: P203's first answer is
// the zone width of 8 that the tab stops once gave (with 14, 80 and 5 it
// passes); P112's last replies are paired with refusals in another order.
const char* const kAnswersDoNotFit[] = {"P112", "P203"};

template <std::size_t N> bool listed(const char* const (&names)[N], const std::string& name)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

TEST(NbsMinimalBasic, EveryProgramBehavesAsTheStandardAsksOrTheDialectSays)
{
    const fs::path folder = nbsFolder();
    if (!fs::is_directory(folder / "programs"))
        GTEST_SKIP() << "the NBS programs are not at " << folder;
    const char* transcripts = std::getenv("KALMIRA_NBS_TRANSCRIPTS");
    int passed = 0, failed = 0, others = 0;
    const std::vector<NbsRun> runs = allRuns(folder);
    EXPECT_EQ(runs.size(), 210u);
    for (const NbsRun& run : runs) {
        SCOPED_TRACE(run.name);
        const Outcome o = runNbs(run.program, run.answers);
        if (transcripts != nullptr && *transcripts != '\0') {
            std::ofstream f(fs::path(transcripts) / (run.name + ".txt"), std::ios::binary);
            f << o.screen;
            if (!o.error.empty())
                f << "[ended: " << o.error << "]\n";
            if (o.outOfAnswers)
                f << "[ended: no answer left]\n";
        }
        (o.failed() ? failed : o.passed() ? passed : others) += 1;

        const auto end = endingErrors().find(run.name);
        if (end != endingErrors().end()) {
            EXPECT_EQ(o.error.substr(0, end->second.size()), end->second);
        } else {
            EXPECT_EQ(o.error, "");
        }
        EXPECT_EQ(o.outOfAnswers, listed(kAnswersDoNotFit, run.name));
        if (!statistical(run.name)) {
            EXPECT_EQ(o.failed(), listed(kOnGoesOn, run.name));
        }
        EXPECT_EQ(unequalPairs(o.screen), std::vector<std::string>{});
    }
    std::printf("NBS runs: %d say TEST PASSED, %d TEST FAILED, %d give no verdict of their own\n", passed,
                failed, others);
}

} // namespace
} // namespace kalmira
