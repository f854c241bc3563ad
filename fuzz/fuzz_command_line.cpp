// The command line: typed lines, one per input line, entered one after
// another into one session on the fuzz host (FuzzHost.h), with keys for
// INKEY$ and INPUT from the input's tail after a line "#KEYS". SAVE, LOAD
// and FILES are left out: they reach the machine's files, which an input
// must not choose.

#include "FuzzHost.h"
#include "FuzzInput.h"

#include "basic/BasicSession.h"
#include "runtime/Keys.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

using namespace kalmira;

namespace {

// Enough for RENUM, AUTO and EDIT to meet what the lines before left, and
// few enough that one input stays quick.
constexpr int kMaxLines = 64;

bool reachesFiles(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    std::string word;
    while (i < line.size() && std::isalpha(static_cast<unsigned char>(line[i])) && word.size() < 5)
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
    return word.rfind("SAVE", 0) == 0 || word.rfind("LOAD", 0) == 0 || word.rfind("FILES", 0) == 0;
}

// The program in memory stays a program: numbers in range and rising, and
// no more than memory holds.
void checkProgram(const StoredProgram& program)
{
    int last = 0;
    for (const StoredLine& line : program.lines()) {
        if (line.number == 0)
            continue;
        fuzz::check(line.number >= 1 && line.number <= 65535, "a line number out of range");
        fuzz::check(line.number > last, "line numbers out of order or twice");
        last = line.number;
    }
    fuzz::check(program.bytes() <= StoredProgram::kMaxBytes, "the program outgrew memory");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::FuzzRun run(fuzz::asText(data, size));
    const std::string_view input = run.text();
    BasicSession session;
    session.limits = fuzz::FuzzRun::limits();
    session.confirmDiscard = [] { return true; };
    session.runFrame = [](const std::function<void(std::FILE*)>& body, BasicSession::RunKind) {
        std::FILE* dataFile = fuzz::FuzzRun::openDataFile();
        try {
            body(dataFile);
        } catch (...) {
            if (dataFile != nullptr)
                std::fclose(dataFile);
            throw;
        }
        if (dataFile != nullptr)
            std::fclose(dataFile);
    };

    int entered = 0;
    for (std::size_t start = 0; start < input.size() && entered < kMaxLines;) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos)
            end = input.size();
        std::string_view line = input.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The editing line holds at most 255 characters.
        if (line.size() > 255 || reachesFiles(line))
            continue;
        ++entered;
        const std::size_t lineCount = session.program().lines().size();
        const bool renumbering = line.substr(0, 5) == "RENUM";
        try {
            session.enter(std::string(line));
        } catch (const RunAborted&) {
            // The keys ran out during a run; the session goes on.
            runAborted = false;
        }
        breakRequested = false;
        checkProgram(session.program());
        if (renumbering)
            fuzz::check(session.program().lines().size() == lineCount, "RENUM lost or made lines");
        const std::string offered = session.takeOffered();
        fuzz::check(offered.size() <= 255 + 6, "an offered line longer than the editing line");
        fuzz::checkScreen();
    }
    return 0;
}
