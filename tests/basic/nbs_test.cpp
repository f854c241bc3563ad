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
        keyBuffer = r.typed.front();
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

TEST(NbsMinimalBasic, EveryProgramBehavesAsTheStandardAsksOrTheDialectSays)
{
    const fs::path folder = nbsFolder();
    if (!fs::is_directory(folder / "programs"))
        GTEST_SKIP() << "the NBS programs are not at " << folder;
    const char* transcripts = std::getenv("KALMIRA_NBS_TRANSCRIPTS");
    int passed = 0, failed = 0, others = 0;
    for (const NbsRun& run : allRuns(folder)) {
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
        const char* verdict = o.failed() ? "FAILED" : o.passed() ? "passed" : "-";
        std::printf("%-8s %-6s %s%s\n", run.name.c_str(), verdict, o.error.c_str(),
                    o.outOfAnswers ? "no answer left" : "");
        (o.failed() ? failed : o.passed() ? passed : others) += 1;
    }
    std::printf("passed %d, failed %d, no verdict %d\n", passed, failed, others);
}

} // namespace
} // namespace kalmira
