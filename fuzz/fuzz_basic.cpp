// BASIC programs: loaded and run on a host with no window, no device and no
// engine, within a statement budget and small memory limits. Keys for INKEY$
// and INPUT come from the input's tail after a line "#KEYS"; once they are
// used up, waits end and the run is aborted as a closed window aborts it.

#include "FuzzHost.h"
#include "FuzzInput.h"

#include "basic/Basic.h"
#include "runtime/Keys.h"

#include <cstdio>
#include <string>

using namespace kalmira;
using kalmira::fuzz::FuzzHost;
using kalmira::fuzz::FuzzWaves;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input = fuzz::asText(data, size);
    FuzzHost host;
    const std::size_t marker = input.find("\n#KEYS\n");
    if (marker != std::string_view::npos) {
        host.keys = std::string(input.substr(marker + 7));
        input = input.substr(0, marker);
    }

    BasicProgram program;
    try {
        program = loadBasicProgram(input);
    } catch (const BasicError& e) {
        fuzz::check(e.line() > 0, "a load error without a line");
        fuzz::check(std::string(e.what()).size() > 0, "a load error without a message");
        return 0;
    }
    // The lines that will fail when reached each say where and why.
    for (const BasicError& e : programFaults(program)) {
        fuzz::check(e.line() > 0, "a faulty line without a line number");
        fuzz::check(std::string(e.what()).size() > 0, "a faulty line without a message");
    }

    static FuzzWaves waves;
    setHost(&host);
    setSoundWaves(&waves);
    keyBuffer.clear();
    runAborted = false;
    breakRequested = false;
    static const char lines[] = "first line\r\nsecond, line\nthird";
    std::FILE* dataFile = fmemopen(const_cast<char*>(lines), sizeof lines - 1, "r");

    BasicLimits limits;
    limits.statementBudget = 20000;
    limits.textLength = 4096;
    limits.textBytes = 1u << 20;
    limits.arrayElements = 1u << 16;
    try {
        runBasicProgram(program, dataFile, limits);
    } catch (const BasicError& e) {
        fuzz::check(e.line() > 0, "a run-time error without a line");
    } catch (const RunAborted&) {
    }
    if (dataFile != nullptr)
        std::fclose(dataFile);

    fuzz::checkScreen();
    fuzz::check(!breakRequested, "a break request outlived the run");

    setSoundWaves(nullptr);
    setHost(nullptr);
    runAborted = false;
    keyBuffer.clear();
    return 0;
}
