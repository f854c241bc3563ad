// The program file Start runs: read again before each run, refused whole
// when the edit no longer loads.

#include "BasicRun.h"

#include "basic/ProgramFile.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace kalmira {
namespace {

namespace fs = std::filesystem;
using test::BasicRun;

class ProgramFileTest : public ::testing::Test {
protected:
    void SetUp() override { path = folder / "game.bas"; }
    void TearDown() override { languageBase = 1000; }

    void save(const std::string& text) const { test::writeWholeFile(path, text); }

    // What the loaded program prints, run once.
    std::vector<std::string> printed(const ProgramFile& file)
    {
        BasicRun run;
        runBasicProgram(file.program(), nullptr);
        return run.said();
    }

    test::ScratchFolder folder{"program"};
    fs::path path;
};

TEST_F(ProgramFileTest, AnEditedFileIsLoadedAgainAndAnUnchangedOneIsKept)
{
    ProgramFile file;
    save("10 PRINT \"one\"\n");
    file.open(path);
    EXPECT_FALSE(file.reloadIfChanged());
    EXPECT_EQ(printed(file), std::vector<std::string>{"one"});

    // Same length and, on a coarse clock, the same time stamp: only the
    // bytes tell the edit.
    save("10 PRINT \"two\"\n");
    EXPECT_TRUE(file.reloadIfChanged());
    EXPECT_EQ(printed(file), std::vector<std::string>{"two"});
    EXPECT_FALSE(file.reloadIfChanged());
}

TEST_F(ProgramFileTest, AnEditThatNoLongerLoadsIsRefusedWithItsLineAndTheOldProgramStays)
{
    ProgramFile file;
    save("10 PRINT \"one\"\n");
    file.open(path);

    // A line number given twice leaves no way to tell which line a jump
    // means: the whole file is refused, not only the line.
    save("10 PRINT \"one\"\n20 PRINT 1\n20 PRINT 2\n");
    try {
        file.reloadIfChanged();
        FAIL() << "a file with a line number twice loaded";
    } catch (const BasicError& error) {
        EXPECT_EQ(error.line(), 20);
    }
    EXPECT_EQ(printed(file), std::vector<std::string>{"one"});
    // Still faulty: refused again, not taken as seen.
    EXPECT_THROW(file.reloadIfChanged(), BasicError);

    save("10 PRINT \"mended\"\n");
    EXPECT_TRUE(file.reloadIfChanged());
    EXPECT_EQ(printed(file), std::vector<std::string>{"mended"});
}

TEST_F(ProgramFileTest, AFileThatCannotBeReadIsRefusedByName)
{
    ProgramFile file;
    save("10 PRINT \"one\"\n");
    file.open(path);
    fs::remove(path);
    languageBase = 2000;
    try {
        file.reloadIfChanged();
        FAIL() << "a missing file was read";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to read " + path.string());
    }
    EXPECT_FALSE(file.empty());
}

// What cannot be a program is refused at once, saying what is wrong with
// it: too large (with the limit), a folder, a FIFO (never waited on).
TEST_F(ProgramFileTest, WhatCannotBeAProgramSaysWhy)
{
    languageBase = 2000;
    const fs::path fifo = folder / "fifo.bas";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path large = folder / "large.bas";
    test::writeWholeFile(large, std::string(kMaxProgramFileBytes + 1, '\n'));
    const fs::path largest = folder / "largest.bas";
    test::writeWholeFile(largest, "10 PRINT \"ok\"" + std::string(kMaxProgramFileBytes - 13, '\n'));
    const struct {
        fs::path path;
        std::string message;
    } cases[] = {
        {large, "Unable to read " + large.string() + ": is too large; a program file may hold at most 4 MB"},
        {folder.path(), "Unable to read " + folder.path().string() + ": is not a file"},
        {fifo, "Unable to read " + fifo.string() + ": is not a file"},
        {largest, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        ProgramFile file;
        try {
            file.open(c.path);
            EXPECT_EQ(c.message, "");
            EXPECT_EQ(printed(file), std::vector<std::string>{"ok"});
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
            EXPECT_TRUE(file.empty());
        }
    }
    languageBase = 1000;
    try {
        ProgramFile().open(large);
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Nelze přečíst soubor " + large.string() +
                                                 ": je příliš velký; soubor programu smí mít nejvýše 4 MB");
    }
}

} // namespace
} // namespace kalmira
