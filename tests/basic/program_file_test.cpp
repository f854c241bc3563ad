// The program file Start runs: read again before each run, refused whole
// when the edit no longer loads.

#include "BasicRun.h"

#include "basic/ProgramFile.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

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

    // A file too long to be a program is not read at all.
    save(std::string(kMaxProgramFileBytes + 1, '\n'));
    EXPECT_THROW(file.reloadIfChanged(), Error);
    EXPECT_THROW(ProgramFile().open(folder.path()), Error);
}

} // namespace
} // namespace kalmira
