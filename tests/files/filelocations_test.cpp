/*
 * Checks where the program looks for its settings, shipped data and user files, in the portable
 * and in the installed layout, and how the user's folders are prepared and an older launcher's
 * folder taken over. locateFiles works out a FileLocations from the program's path, a relative
 * data folder and the user's folders. setFileLocations then makes it current for path functions
 * such as dataFilePath, which take no locations themselves, whereas prepareUserFolders is handed
 * them directly. The tests run on a small imitation of an installed tree inside a scratch folder.
 */
#include "files/FileLocations.h"
#include "files/SettingsFile.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include <sys/stat.h>

namespace kalmira {
namespace {

namespace fs = std::filesystem;
using test::readWholeFile;
using test::writeWholeFile;

// Builds the program, its shipped data and an empty home for each test. No marker is written here,
// so a test starts in the portable layout until it calls markInstalled.
class FileLocationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two folders lie so that "../share/kalmira", taken from the program's folder, leads
        // to the shipped data.
        fs::create_directories(folder / "usr/bin");
        fs::create_directories(folder / "usr/share/kalmira");
        fs::create_directories(folder / "home");
        program = (folder / "usr/bin/kalmira").string();
        shipped = (folder / "usr/share/kalmira").string();
        writeWholeFile(program, "program");
        // Each file holds its own name, so a user's file can be told from the shipped one by its
        // content.
        for (const char* name : {"sounds.dat", "czech.kbt", "czech.kky", "english.kky"})
            writeWholeFile(fs::path(shipped) / name, std::string("shipped ") + name);
    }
    // The current locations outlast a test; without this reset the next one would start with paths
    // into a scratch folder already gone.
    void TearDown() override { setFileLocations(portableLocations("kalmira")); }

    void markInstalled() { writeWholeFile(fs::path(shipped) / kInstalledMarker, "installed\n"); }
    // An empty string stands for an XDG folder that is not set, so the defaults below the home
    // folder apply.
    UserFolders user() const { return UserFolders{(folder / "home").string(), "", ""}; }

    test::ScratchFolder folder{"locations"};
    std::string program;
    std::string shipped;
};

TEST_F(FileLocationsTest, OnlyTheInstallStepsMarkerMakesTheLayoutInstalled)
{
    // A build tree, writable or not, keeps the portable layout.
    FileLocations at = locateFiles(program, "../share/kalmira", user());
    EXPECT_FALSE(at.installed);
    EXPECT_EQ(at.settingsFile, (folder / "usr/bin/kalmira.ini").string());
    EXPECT_EQ(at.examplesFolder, (folder / "usr/bin/examples").string());
    setFileLocations(at);
    EXPECT_EQ(settingsPath(), at.settingsFile);
    EXPECT_EQ(dataFilePath("czech.kbt"), "czech.kbt");
    // In the portable layout data files keep their bare names, so they are sought in the current
    // folder. Even the folder of a BASIC program plays no part: "/games/game.bas" still gives
    // "data.dta".
    EXPECT_EQ(ramImagePath(), "ram.dat");
    EXPECT_EQ(basicDataFilePath("/games/game.bas"), "data.dta");

    markInstalled();
    // The marker is looked for when locateFiles runs, so the locations have to be worked out again
    // after it is written.
    at = locateFiles(program, "../share/kalmira", user());
    EXPECT_TRUE(at.installed);
    EXPECT_EQ(at.shippedDataFolder, shipped);
    EXPECT_EQ(at.examplesFolder, shipped + "/examples");
    // The marker is looked for where the build said, nowhere else.
    EXPECT_FALSE(locateFiles(program, "../share/other", user()).installed);
}

TEST_F(FileLocationsTest, TheXdgFoldersDecideWhereTheUsersFilesLie)
{
    const std::string home = (folder / "home").string();
    // An XDG folder counts only when its path is absolute. "conf" is not joined to the home or
    // current folder but dropped, which gives the same result as leaving it unset.
    const struct {
        const char* name;
        std::string configHome, dataHome;
        std::string settings, data;
    } cases[] = {
        {"unset", "", "", home + "/.config/kalmira/kalmira.ini", home + "/.local/share/kalmira"},
        {"absolute", "/etc/xdg-c", "/var/xdg-d", "/etc/xdg-c/kalmira/kalmira.ini", "/var/xdg-d/kalmira"},
        {"relative, so invalid", "conf", "data", home + "/.config/kalmira/kalmira.ini",
         home + "/.local/share/kalmira"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileLocations at = installedLocations(shipped, UserFolders{home, c.configHome, c.dataHome});
        EXPECT_EQ(at.settingsFile, c.settings);
        EXPECT_EQ(at.userDataFolder, c.data);
    }
}

TEST_F(FileLocationsTest, AUsersOwnDataFileComesBeforeTheInstalledOne)
{
    markInstalled();
    const FileLocations at = locateFiles(program, "../share/kalmira", user());
    setFileLocations(at);
    prepareUserFolders(at);
    EXPECT_TRUE(fs::is_directory(fs::path(at.settingsFile).parent_path()));
    EXPECT_EQ(dataFilePath("czech.kky"), shipped + "/czech.kky");
    // The same lookup now finds the user's file with no new call of setFileLocations, so the
    // choice is made at each call.
    writeWholeFile(fs::path(at.userDataFolder) / "czech.kky", "mine");
    EXPECT_EQ(dataFilePath("czech.kky"), at.userDataFolder + "/czech.kky");
    // Found nowhere: named where the installed one would be.
    EXPECT_EQ(dataFilePath("slovak.kky"), shipped + "/slovak.kky");
    // The memory image belongs in the user's folder even before one exists there; the shipped
    // folder is not considered.
    EXPECT_EQ(ramImagePath(), at.userDataFolder + "/ram.dat");
    // Once installed, a BASIC program's data file lies beside that program, and a program without
    // a path leaves the bare name.
    EXPECT_EQ(basicDataFilePath("/games/game.bas"), "/games/data.dta");
    EXPECT_EQ(basicDataFilePath(""), "data.dta");
}

// The older launcher ran a copy of the program in the user's data folder,
// with the settings file beside it and a copy of every shipped data file.
TEST_F(FileLocationsTest, TheOldLaunchersFolderIsTakenOverOnce)
{
    markInstalled();
    const FileLocations at = locateFiles(program, "../share/kalmira", user());
    // The old launcher's folder is the very folder that now holds the user's data, so files that
    // stay the user's need no move.
    const fs::path old(at.userDataFolder);
    fs::create_directories(old);
    // This copy of the program is what marks the folder as the old launcher's; the last part of
    // the test shows that nothing is moved without it.
    writeWholeFile(old / "kalmira", "old copy");
    writeWholeFile(old / "kalmira.ini", "[environment]\r\nlanguage=2000\r\n");
    writeWholeFile(old / "ram.dat", "memory");
    // Exact copies of shipped files are removed, since the installed ones serve in their place.
    // The changed english.kky below differs in content and therefore stays.
    for (const char* name : {"sounds.dat", "czech.kbt", "czech.kky"})
        fs::copy_file(fs::path(shipped) / name, old / name);
    writeWholeFile(old / "english.kky", "changed by the user");
    fs::create_directory_symlink(fs::path(shipped) / "examples", old / "examples");

    prepareUserFolders(at);
    EXPECT_EQ(readWholeFile(at.settingsFile), "[environment]\r\nlanguage=2000\r\n");
    EXPECT_EQ(readWholeFile(old / "ram.dat"), "memory");
    EXPECT_EQ(readWholeFile(old / "english.kky"), "changed by the user");
    // symlink_status looks at the link itself. The shipped examples folder is never created here,
    // so a plain exists would follow the link to nothing and report it gone even if it were still
    // there.
    for (const char* gone : {"kalmira", "kalmira.ini", "sounds.dat", "czech.kbt", "czech.kky", "examples"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(old / gone))) << gone;

    // Without the copy nothing more is moved: a file the user puts there
    // later, of any name, stays.
    writeWholeFile(old / "kalmira.ini", "later");
    writeWholeFile(old / "czech.kky", readWholeFile(fs::path(shipped) / "czech.kky"));
    prepareUserFolders(at);
    EXPECT_EQ(readWholeFile(old / "kalmira.ini"), "later");
    EXPECT_TRUE(fs::exists(old / "czech.kky"));
    EXPECT_EQ(readWholeFile(at.settingsFile), "[environment]\r\nlanguage=2000\r\n");
}

TEST_F(FileLocationsTest, ASettingsFileAtTheNewPlaceWinsOverTheOldOne)
{
    markInstalled();
    const FileLocations at = locateFiles(program, "../share/kalmira", user());
    const fs::path old(at.userDataFolder);
    fs::create_directories(old);
    fs::create_directories(fs::path(at.settingsFile).parent_path());
    writeWholeFile(old / "kalmira", "old copy");
    writeWholeFile(old / "kalmira.ini", "old");
    writeWholeFile(at.settingsFile, "new");
    prepareUserFolders(at);
    EXPECT_EQ(readWholeFile(at.settingsFile), "new");
    EXPECT_EQ(readWholeFile(old / "kalmira.ini"), "old");
    // The copy of the program goes even when the settings stay where they were, so the next start
    // finds nothing to take over.
    EXPECT_FALSE(fs::exists(old / "kalmira"));
}

// A config folder on another file system than the data folder (a home on
// one disk, XDG_CONFIG_HOME on another): the settings file is copied whole
// and the old one removed only then.
TEST_F(FileLocationsTest, TheSettingsFileMovesAcrossFileSystems)
{
    struct stat here {
    }, there{};
    // A plain rename fails between file systems, which is the case wanted here. With both folders
    // on one device the test would prove nothing, so it is skipped.
    if (::stat(folder.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path elsewhere = fs::path("/dev/shm") / (folder.path().filename().string() + "-config");
    // This folder lies outside the scratch folder, so the test clears it itself, before use and at
    // the end.
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    markInstalled();
    const FileLocations at = locateFiles(program, "../share/kalmira",
                                         UserFolders{(folder / "home").string(), elsewhere.string(), ""});
    const fs::path old(at.userDataFolder);
    fs::create_directories(old);
    writeWholeFile(old / "kalmira", "old copy");
    writeWholeFile(old / "kalmira.ini", "[environment]\r\nlanguage=3000\r\n");
    prepareUserFolders(at);
    EXPECT_EQ(readWholeFile(at.settingsFile), "[environment]\r\nlanguage=3000\r\n");
    EXPECT_FALSE(fs::exists(old / "kalmira.ini"));
    EXPECT_FALSE(fs::exists(old / "kalmira"));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(at.settingsFile).parent_path()), {}), 1);
    fs::remove_all(elsewhere);
}

} // namespace
} // namespace kalmira
