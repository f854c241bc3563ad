#pragma once

#include <string>

// Where the program keeps and finds the files a user handles, in one of two
// layouts:
//
// - Portable: the program lies in a folder of its own that the user can
//   write (a build tree, an unpacked folder). The settings file lies beside
//   the program file, named after it; ram.dat, data.dta and the data files
//   (sounds.dat, czech.kbt, the *.kky files) are named relative to the
//   current folder.
// - Installed: the program lies where the system keeps programs. The
//   settings file is $XDG_CONFIG_HOME/kalmira/kalmira.ini, ram.dat lies in
//   $XDG_DATA_HOME/kalmira/, a data file is read from there where the user
//   put one of that name and else from the installed ones, and data.dta is
//   read beside the BASIC program that runs (from the current folder for the
//   built-in game).
//
// The install step lays a marker file into the installed data folder; the
// program finds that folder from its own through the relative path the build
// configured. A build tree has no such file, whoever can write where.
namespace kalmira {

// The name of the install step's marker in the installed data folder.
inline constexpr const char* kInstalledMarker = "installed-layout";

// The variables of the XDG base directory rules, as the environment holds
// them (empty when unset). A relative XDG folder is invalid and ignored.
struct UserFolders {
    std::string home;
    std::string configHome;
    std::string dataHome;
};

UserFolders userFoldersFromEnvironment();

struct FileLocations {
    bool installed = false;
    std::string settingsFile;
    // Installed: the user's data folder, where ram.dat is written and the
    // user's own data files are looked for first. Portable: empty.
    std::string userDataFolder;
    // Installed: the shipped data files. Portable: empty.
    std::string shippedDataFolder;
    // The example programs the Open dialog starts in.
    std::string examplesFolder;
};

FileLocations portableLocations(const std::string& programPath);
FileLocations installedLocations(const std::string& shippedDataFolder, const UserFolders& user);

// The layout of the program file at programPath (links resolved): installed
// when the marker lies in programPath's folder / shippedFromProgram.
FileLocations locateFiles(const std::string& programPath, const std::string& shippedFromProgram,
                          const UserFolders& user);

// The locations in use; the portable layout of a program named "kalmira" in
// the current folder until start-up sets them. Setting them sets the
// settings file's path too.
const FileLocations& fileLocations();
void setFileLocations(FileLocations locations);

// A shipped data file by its name: the user's own where there is one, else
// the installed one (the current folder's in the portable layout). A file
// found nowhere is named where it was looked for last.
std::string dataFilePath(const std::string& name);
std::string ramImagePath();
// data.dta for a run of the BASIC program at programFile (empty: the
// built-in game).
std::string basicDataFilePath(const std::string& programFile);

// Installed layout: makes the folders the program writes into, then takes
// over the folder of the older launcher, which ran a copy of the program in
// the user's data folder with the settings file beside it. Once, when that
// copy is there: the settings file moves to its new place (a settings file
// already there wins and the old one stays), ram.dat and the data files the
// user changed stay, data files equal to the shipped ones and the examples
// link go so that the installed ones are read, and the copy goes last. Every
// step leaves whole files, so two starts at once may both run it. A folder
// that cannot be made is left to the writes that need it, which report it.
void prepareUserFolders(const FileLocations& locations);

} // namespace kalmira
