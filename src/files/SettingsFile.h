#pragma once

#include "files/IniFile.h"

#include <string>

// Where the settings file lies, for every part of the system that keeps
// keys in it (the general settings, the voice settings).
namespace kalmira {

// The settings file of a program file: its path with the extension replaced by
// ".ini" (added when the name has none). Dots in folder names do not count.
std::string settingsPathFor(const std::string& programPath);

// The settings file in use; start-up sets it from the program's own path.
// A new path is a new file: its first refused write is told again.
const std::string& settingsPath();
void setSettingsPath(std::string path);

// The settings file in use, opened for one read or write. A settings file
// that cannot be written (read-only, a full disk, a folder or a FIFO in its
// place) does not stop what writes to it: the program goes on with the
// settings it holds, and only the first refused write of a session leaves a
// notice (takeSettingsNotice) naming the file, which the window shows with
// the word that the settings will not be kept; later ones are quiet.
IniFile settingsFile();

// The message of the first refused write, once: "Unable to write to
// <path>". Empty when there is none to give.
std::string takeSettingsNotice();

} // namespace kalmira
