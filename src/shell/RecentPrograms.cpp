#include "shell/RecentPrograms.h"

#include "files/IniFile.h"
#include "files/SettingsFile.h"

#include <algorithm>

namespace kalmira {
namespace {

constexpr const char* kSection = "programs";

std::string slotKey(std::size_t index)
{
    return "recent" + std::to_string(index + 1);
}

// Whether a read gives back exactly what was written: a read trims blanks
// and one pair of quotes, and a write cuts at a line break.
bool storable(const std::string& value)
{
    if (value.empty() || value.size() > kProfileStringLimit)
        return false;
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return false;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (blank(value.front()) || blank(value.back()))
        return false;
    const bool quoted =
        value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    return !quoted;
}

void writeList(const std::vector<std::string>& list)
{
    IniFile ini = settingsFile();
    for (std::size_t i = 0; i < kRecentProgramCount; ++i) {
        if (i < list.size())
            ini.writeString(kSection, slotKey(i), list[i]);
        else if (!ini.readString(kSection, slotKey(i), {}).empty())
            ini.writeString(kSection, slotKey(i), {});
    }
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

std::vector<std::string> readRecentPrograms()
{
    const IniFile ini = settingsFile();
    std::vector<std::string> list;
    for (std::size_t i = 0; i < kRecentProgramCount; ++i) {
        std::string path = ini.readString(kSection, slotKey(i), {});
        if (!path.empty() && std::find(list.begin(), list.end(), path) == list.end())
            list.push_back(std::move(path));
    }
    return list;
}

void rememberProgram(const std::string& path)
{
    if (!storable(path))
        return;
    std::vector<std::string> list = readRecentPrograms();
    std::erase(list, path);
    list.insert(list.begin(), path);
    if (list.size() > kRecentProgramCount)
        list.resize(kRecentProgramCount);
    writeList(list);
    writeProgramFolder(folderOf(path));
}

void forgetProgram(const std::string& path)
{
    std::vector<std::string> list = readRecentPrograms();
    if (std::erase(list, path) != 0)
        writeList(list);
}

std::string readProgramFolder()
{
    return settingsFile().readString(kSection, "folder", {});
}

void writeProgramFolder(const std::string& folder)
{
    if (storable(folder))
        settingsFile().writeString(kSection, "folder", folder);
}

} // namespace kalmira
