#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Reading the files a user hands the program (the sound bank, a BASIC
// program, data.dta): only a plain file is read, and never more than a bound.
// A FIFO in a file's place would block the window for ever, a device would
// never end and a folder has nothing to read; they are refused at once,
// without waiting on them. Every refusal names the file by its absolute path.
namespace kalmira {

// What lies at a path, looked at without opening it for reading.
enum class FileKind { missing, plain, folder, fifo, device, other };
FileKind fileKindAt(const std::string& path);

// Why a file of that kind is not read, to follow the file's name: "it is a
// folder, not a file" and the like; empty for a plain file.
std::string notAFileReason(FileKind kind);

// How a read of a plain file ended.
enum class ReadFault { none, missing, notAFile, tooLarge, failed };

struct FileBytes {
    ReadFault fault = ReadFault::none;
    FileKind kind = FileKind::plain; // what lay there, for a notAFile fault
    int error = 0;                   // the system's reason, for a failed read
    std::string bytes;
};

// The whole file, when it is a plain file of at most maxBytes. The open
// never blocks, and a file larger than the bound is not read at all.
FileBytes readPlainFile(const std::string& path, std::size_t maxBytes);

// Opens a plain file for reading as a stream; nullptr when nothing is there.
// Anything else in its place, or a file that cannot be opened, raises
// Error("Unable to read <absolute path>", with the reason after ": ").
std::FILE* openPlainFile(const std::string& path);

} // namespace kalmira
