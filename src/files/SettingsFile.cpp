/*
 * Holds the path of the settings file in use and the pending notice about a refused write to it.
 * The callback given to each IniFile fills the notice, and takeSettingsNotice empties it.
 */
#include "files/SettingsFile.h"

#include <utility>

namespace kalmira {
namespace {

std::string currentPath = "kalmira.ini";
bool refusalTold = false;
std::string notice;

} // namespace

std::string settingsPathFor(const std::string& programPath)
{
    const std::size_t slash = programPath.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = programPath.find_last_of('.');
    // A dot that begins the name is no extension: "/a/.tool" gives "/a/.tool.ini".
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
    refusalTold = false;
    notice.clear();
}

IniFile settingsFile()
{
    return IniFile(currentPath, [](const std::string& message) {
        if (refusalTold)
            return;
        refusalTold = true;
        notice = message;
    });
}

std::string takeSettingsNotice()
{
    // refusalTold stays set, so taking the notice does not let a later refusal make another.
    return std::exchange(notice, {});
}

} // namespace kalmira
