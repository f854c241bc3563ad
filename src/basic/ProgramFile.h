#pragma once

#include "basic/Basic.h"

#include <filesystem>
#include <string>

// The program file Start runs, as it was when it was last read. Start asks
// for the file again before each run, so a line mended in an editor runs
// without opening the file anew; a file that no longer loads is refused and
// the program read before stays, so nothing half-read ever runs.
namespace kalmira {

// The file's bytes, at most kMaxProgramFileBytes. A file that cannot be read
// throws Error("<Unable to read> <path>"), followed by ": <too large> 4 MB"
// for a longer one and ": <is not a file>" for a folder, FIFO or device,
// which is refused without waiting on it.
std::string readBasicFile(const std::filesystem::path& path);

class ProgramFile {
public:
    bool empty() const { return program_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    const BasicProgram& program() const { return program_; }

    // Reads and loads the file. Throws as readBasicFile or the loader does;
    // the program open before then stays.
    void open(const std::filesystem::path& path);

    // Back to no file.
    void close();

    // Reads the file again and loads it when its bytes differ from those
    // loaded last; true when it did. Throws as open(), and the program
    // loaded before stays, so the next call tries the file again.
    bool reloadIfChanged();

private:
    std::filesystem::path path_;
    std::string bytes_; // as loaded: a change is any difference from them
    BasicProgram program_;
};

} // namespace kalmira
