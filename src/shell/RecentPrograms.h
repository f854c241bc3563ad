#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The BASIC programs opened last and the folder the Open dialog starts in.
// They live in the settings file's "programs" section ("folder", "recent1"
// to "recent5"), which is written only once a program is opened: a first
// run's file, and the file of anyone who never opens one, stay as they were.
// Paths are the file system's bytes; the caller makes them absolute.
namespace kalmira {

inline constexpr std::size_t kRecentProgramCount = 5;

// Newest first, without empty or repeated entries; at most
// kRecentProgramCount, whatever a hand-edited file holds.
std::vector<std::string> readRecentPrograms();

// Puts the path first in the list (once) and makes its folder the Open
// dialog's. A path the settings file cannot hold as it is (a line break,
// surrounding blanks or quotes, longer than a value may be) is left out.
void rememberProgram(const std::string& path);

// Takes the path off the list; nothing is written when it is not on it.
void forgetProgram(const std::string& path);

// The folder of the program opened last; empty before any.
std::string readProgramFolder();
void writeProgramFolder(const std::string& folder);

} // namespace kalmira
