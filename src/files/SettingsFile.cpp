/*
 * Keeps one settings path for the process; settingsFile builds a new IniFile on whatever path is
 * current at the call.
 */
#include "files/SettingsFile.h"

namespace kalmira {
namespace {

std::string currentPath = "kalmira.ini";

} // namespace

std::string settingsPathFor(const std::string& programPath)
{
    const std::size_t slash = programPath.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // In "/opt/a.d/kal" the dot precedes the name and in "/opt/.kal" it starts it, so ".ini" is
    // appended.
    const std::size_t dot = programPath.find_last_of('.');
    if (dot != std::string::npos && dot > nameStart)
        return programPath.substr(0, dot) + ".ini";
    return programPath + ".ini";
}

const std::string& settingsPath()
{
    return currentPath;
}

void setSettingsPath(std::string path)
{
    currentPath = std::move(path);
}

IniFile settingsFile()
{
    return IniFile(currentPath);
}

} // namespace kalmira
