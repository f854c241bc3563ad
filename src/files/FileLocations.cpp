#include "files/FileLocations.h"

#include "files/SafeFile.h"
#include "files/SettingsFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalmira {
namespace {

namespace fs = std::filesystem;

FileLocations current = portableLocations("kalmira");

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string homeFolder(const UserFolders& user)
{
    if (!user.home.empty())
        return user.home;
    // No HOME (a service, a bare su): the account's own folder.
    if (const passwd* account = ::getpwuid(::getuid()); account != nullptr && account->pw_dir != nullptr)
        return account->pw_dir;
    return "/";
}

// An XDG folder, or its default under the home folder when it is unset or
// relative.
fs::path baseFolder(const std::string& value, const UserFolders& user, const char* fallback)
{
    if (!value.empty() && value.front() == '/')
        return fs::path(value);
    return fs::path(homeFolder(user)) / fallback;
}

bool isPlainFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

bool sameContent(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const auto size = fs::file_size(a, ec);
    if (ec || size != fs::file_size(b, ec) || ec)
        return false;
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    char x[8192], y[8192];
    while (first && second) {
        first.read(x, sizeof x);
        second.read(y, sizeof y);
        if (first.gcount() != second.gcount() || !std::equal(x, x + first.gcount(), y))
            return false;
    }
    return first.eof() && second.eof();
}

// Moves a file to a place where nothing is yet, never over what is there:
// another start may have put a file there a moment ago. False when the file
// did not move (the target was there, or the system refused).
bool moveWithoutReplacing(const fs::path& from, const fs::path& to)
{
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST || errno == ENOENT)
        return false;
    // Another file system, or one without hard links: a whole copy first.
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return false;
    TempFile temp(to);
    if (!temp.valid() || !writeAll(temp.fd(), bytes) || ::fsync(temp.fd()) != 0 || !temp.close())
        return false;
    bool placed = false;
    std::error_code ec;
    if (::link(temp.name().c_str(), to.c_str()) == 0)
        placed = true;
    else if (errno != EEXIST && !fs::exists(fs::symlink_status(to, ec)))
        placed = temp.renameTo(to.string());
    if (placed)
        ::unlink(from.c_str());
    return placed;
}

void takeOverLauncherFolder(const FileLocations& at)
{
    const fs::path folder(at.userDataFolder);
    const fs::path copy = folder / "kalmira";
    if (!isPlainFile(copy))
        return;
    std::error_code ec;
    const fs::path oldSettings = folder / "kalmira.ini";
    if (isPlainFile(oldSettings) && !moveWithoutReplacing(oldSettings, at.settingsFile) &&
        !fs::exists(fs::symlink_status(at.settingsFile, ec))) {
        // Nothing to read the settings from at the new place: all stays as
        // it is for the next start to try again.
        return;
    }
    // A data file the launcher copied and the user left as it was would hide
    // the installed one, and every upgrade of it, for good.
    for (const fs::directory_entry& shipped : fs::directory_iterator(at.shippedDataFolder, ec)) {
        const fs::path mine = folder / shipped.path().filename();
        if (shipped.path().filename() != kInstalledMarker && isPlainFile(shipped.path()) &&
            isPlainFile(mine) && sameContent(mine, shipped.path()))
            fs::remove(mine, ec);
    }
    // The launcher's link to the examples; a folder of the user's own stays.
    if (fs::is_symlink(fs::symlink_status(folder / "examples", ec)))
        fs::remove(folder / "examples", ec);
    fs::remove(copy, ec);
}

} // namespace

UserFolders userFoldersFromEnvironment()
{
    return UserFolders{variable("HOME"), variable("XDG_CONFIG_HOME"), variable("XDG_DATA_HOME")};
}

FileLocations portableLocations(const std::string& programPath)
{
    FileLocations at;
    at.settingsFile = settingsPathFor(programPath);
    at.examplesFolder = (fs::path(programPath).parent_path() / "examples").string();
    return at;
}

FileLocations installedLocations(const std::string& shippedDataFolder, const UserFolders& user)
{
    FileLocations at;
    at.installed = true;
    at.settingsFile = (baseFolder(user.configHome, user, ".config") / "kalmira" / "kalmira.ini").string();
    at.userDataFolder = (baseFolder(user.dataHome, user, ".local/share") / "kalmira").string();
    at.shippedDataFolder = shippedDataFolder;
    at.examplesFolder = (fs::path(shippedDataFolder) / "examples").string();
    return at;
}

FileLocations locateFiles(const std::string& programPath, const std::string& shippedFromProgram,
                          const UserFolders& user)
{
    const fs::path shipped = (fs::path(programPath).parent_path() / shippedFromProgram).lexically_normal();
    if (isPlainFile(shipped / kInstalledMarker))
        return installedLocations(shipped.string(), user);
    return portableLocations(programPath);
}

const FileLocations& fileLocations()
{
    return current;
}

void setFileLocations(FileLocations locations)
{
    current = std::move(locations);
    setSettingsPath(current.settingsFile);
}

std::string dataFilePath(const std::string& name)
{
    if (!current.installed)
        return name;
    const fs::path mine = fs::path(current.userDataFolder) / name;
    std::error_code ec;
    if (fs::exists(mine, ec))
        return mine.string();
    return (fs::path(current.shippedDataFolder) / name).string();
}

std::string ramImagePath()
{
    if (!current.installed)
        return "ram.dat";
    return (fs::path(current.userDataFolder) / "ram.dat").string();
}

std::string basicDataFilePath(const std::string& programFile)
{
    if (!current.installed || programFile.empty())
        return "data.dta";
    return (fs::path(programFile).parent_path() / "data.dta").string();
}

void prepareUserFolders(const FileLocations& locations)
{
    if (!locations.installed)
        return;
    std::error_code ec;
    fs::create_directories(fs::path(locations.settingsFile).parent_path(), ec);
    fs::create_directories(locations.userDataFolder, ec);
    takeOverLauncherFolder(locations);
}

} // namespace kalmira
