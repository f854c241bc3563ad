// BASIC programs: loaded and run on the fuzz host (FuzzHost.h), with keys
// for INKEY$ and INPUT from the input's tail after a line "#KEYS".

#include "FuzzHost.h"
#include "FuzzInput.h"

#include "basic/Basic.h"

#include <cstdio>
#include <string>

using namespace kalmira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::FuzzRun input(fuzz::asText(data, size));
    BasicProgram program;
    try {
        program = loadBasicProgram(input.text());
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

    std::FILE* dataFile = fuzz::FuzzRun::openDataFile();
    try {
        runBasicProgram(program, dataFile, fuzz::FuzzRun::limits());
    } catch (const BasicError& e) {
        fuzz::check(e.line() > 0, "a run-time error without a line");
    } catch (const RunAborted&) {
    }
    if (dataFile != nullptr)
        std::fclose(dataFile);

    fuzz::checkScreen();
    fuzz::check(!breakRequested, "a break request outlived the run");
    return 0;
}
