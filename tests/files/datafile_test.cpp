/*
 * Checks, on real files in scratch folders, how a data file is read or opened and how the
 * temporary files of interrupted writes are cleared away. readPlainFile reports its outcome as a
 * fault, a kind and the bytes, while openPlainFile hands back a C stream, a null pointer or an
 * Error. The clean-up is given the path of the real file and picks what to remove by the names and
 * ages of the files beside it. Every test makes its own folder, but the last one also changes the
 * current folder of the process for a moment.
 */
#include "base/Error.h"
#include "files/DataFile.h"
#include "files/SafeFile.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace kalmira {
namespace {

namespace fs = std::filesystem;

// What lies in a data file's place decides at once whether it is read: a
// FIFO is never opened for a blocking read, a file over the bound is not
// read at all.
TEST(PlainFile, OnlyAPlainFileWithinTheBoundIsRead)
{
    test::ScratchFolder folder("datafile");
    const fs::path plain = folder / "plain";
    test::writeWholeFile(plain.string(), "12345");
    const fs::path empty = folder / "empty";
    test::writeWholeFile(empty.string(), "");
    const fs::path fifo = folder / "fifo";
    // Nothing ever writes to this FIFO, so a blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path sparse = folder / "sparse";
    {
        std::ofstream out(sparse, std::ios::binary);
    }
    // Gives the file a length of 1000001 bytes, one over the bound of its row, without writing
    // that many.
    fs::resize_file(sparse, 1000001);

    // The bound is inclusive: the five bytes of "12345" pass with a bound of 5 and are too large
    // with 4, and an empty file passes with 0. A refused file hands back no bytes, not a cut
    // beginning.
    const struct {
        fs::path path;
        std::size_t bound;
        ReadFault fault;
        FileKind kind;
        std::string bytes;
    } cases[] = {
        {plain, 5, ReadFault::none, FileKind::plain, "12345"},
        {plain, 4, ReadFault::tooLarge, FileKind::plain, ""},
        {empty, 0, ReadFault::none, FileKind::plain, ""},
        {sparse, 1000000, ReadFault::tooLarge, FileKind::plain, ""},
        {folder / "missing", 10, ReadFault::missing, FileKind::plain, ""},
        {folder / "missing" / "below", 10, ReadFault::missing, FileKind::plain, ""},
        {folder.path(), 10, ReadFault::notAFile, FileKind::folder, ""},
        {fifo, 10, ReadFault::notAFile, FileKind::fifo, ""},
        {"/dev/null", 10, ReadFault::notAFile, FileKind::device, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const FileBytes read = readPlainFile(c.path.string(), c.bound);
        EXPECT_EQ(read.fault, c.fault);
        EXPECT_EQ(read.bytes, c.bytes);
        // The kind is compared only for what is not a file; in the other rows it merely fills the
        // column.
        if (c.fault == ReadFault::notAFile) {
            EXPECT_EQ(read.kind, c.kind);
        }
    }
}

TEST(PlainFile, AStreamOpensOnlyAPlainFileAndNamesWhatElseIsThere)
{
    test::ScratchFolder folder("datafile");
    // A missing file gives a null pointer, not the Error that a FIFO or a folder gives below.
    EXPECT_EQ(openPlainFile((folder / "data.dta").string()), nullptr);

    test::writeWholeFile((folder / "data.dta").string(), "first line\n");
    std::FILE* stream = openPlainFile((folder / "data.dta").string());
    ASSERT_NE(stream, nullptr);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, stream), nullptr);
    EXPECT_STREQ(line, "first line\n");
    // The stream belongs to the caller, who has to close it.
    std::fclose(stream);

    const fs::path fifo = folder / "fifo.dta";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        fs::path path;
        std::string reason;
    } refused[] = {
        {fifo, "it is a FIFO, not a file"},
        {folder.path(), "it is a folder, not a file"},
    };
    for (const auto& r : refused) {
        try {
            openPlainFile(r.path.string());
            ADD_FAILURE() << r.path << " was opened";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to read " + r.path.string() + ": " + r.reason);
        }
    }
}

// The new files of writes that were killed half-way go at the next start;
// nothing else beside them does.
TEST(LeftoverTempFiles, OnlyOldFilesOfTheWritersOwnNameGo)
{
    test::ScratchFolder folder("datafile");
    const fs::path ini = folder / "kalmira.ini";
    test::writeWholeFile(ini.string(), "[voice]\n");
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    // The part after the last dot must be eight lower-case hexadecimal digits: "0123abc" has
    // seven, "0123abcde" nine and "0123ABCD" capitals, so these stay however old they are. The
    // leading dot is part of the name too.
    const struct {
        const char* name;
        bool old;
        bool removed;
    } cases[] = {
        {".kalmira.ini.0123abcd", true, true},   {".kalmira.ini.ffffffff", true, true},
        {".kalmira.ini.0123abcd", false, false}, // a write under way
        {".kalmira.ini.0123ABCD", true, false},  {".kalmira.ini.0123abc", true, false},
        {".kalmira.ini.0123abcde", true, false}, {"kalmira.ini.0123abcd", true, false},
        {".ram.dat.0123abcd", true, false}, // another file's, looked at on its own
        {".kalmira.ini.", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.old ? ", old" : ", new"));
        const fs::path file = folder / c.name;
        test::writeWholeFile(file.string(), "half a file");
        if (c.old)
            fs::last_write_time(file, old);
        removeLeftoverTempFiles(ini.string());
        EXPECT_EQ(fs::exists(file), !c.removed);
        // Several rows use the same name, so what a row leaves goes before the next; removing a
        // file already gone is no error.
        fs::remove(file);
    }
    EXPECT_TRUE(fs::exists(ini));

    // A link of the name is not followed, and what it points to stays.
    const fs::path target = folder / "precious";
    test::writeWholeFile(target.string(), "keep");
    const fs::path link = folder / ".kalmira.ini.0000aaaa";
    fs::create_symlink(target, link);
    removeLeftoverTempFiles(ini.string());
    EXPECT_TRUE(fs::exists(target));

    // ram.dat in the current folder: a bare name.
    const fs::path ram = folder / ".ram.dat.12345678";
    test::writeWholeFile(ram.string(), "half");
    // Without the older time the file would count as a write under way and stay.
    fs::last_write_time(ram, old);
    const fs::path here = fs::current_path();
    fs::current_path(folder.path());
    removeLeftoverTempFiles("ram.dat");
    // The current folder belongs to the whole process, so it is put back before the result is
    // checked.
    fs::current_path(here);
    EXPECT_FALSE(fs::exists(ram));
}

} // namespace
} // namespace kalmira
