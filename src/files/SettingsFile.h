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
const std::string& settingsPath();
void setSettingsPath(std::string path);

// The settings file in use, opened for one read or write.
IniFile settingsFile();

} // namespace kalmira
