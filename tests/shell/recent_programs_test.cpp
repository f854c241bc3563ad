#include "files/SettingsFile.h"
#include "shell/RecentPrograms.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kalmira {
namespace {

namespace fs = std::filesystem;
using List = std::vector<std::string>;

class RecentProgramsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = (folder / "kalmira.ini").string();
        setSettingsPath(path);
    }

    void write(const std::string& content) { test::writeWholeFile(path, content); }
    std::string read() const { return test::readWholeFile(path); }

    test::ScratchFolder folder{"recent"};
    std::string path;
};

TEST_F(RecentProgramsTest, OnlyOpeningAProgramWritesTheSection)
{
    const std::string settings = "[voice]\r\nvoiceallowed=1\r\n";
    write(settings);
    EXPECT_EQ(readRecentPrograms(), List{});
    EXPECT_EQ(readProgramFolder(), "");
    forgetProgram("/home/eva/hry/had.bas");
    EXPECT_EQ(read(), settings);

    rememberProgram("/home/eva/hry/had.bas");
    EXPECT_EQ(read(), settings + "[programs]\r\nrecent1=/home/eva/hry/had.bas\r\nfolder=/home/eva/hry\r\n");
    EXPECT_EQ(readProgramFolder(), "/home/eva/hry");
}

TEST_F(RecentProgramsTest, TheNewestComeFirstOnceEachAndTheOldestFallOff)
{
    for (const char* name : {"a", "b", "c", "a"})
        rememberProgram(std::string("/p/") + name + ".bas");
    EXPECT_EQ(readRecentPrograms(), (List{"/p/a.bas", "/p/c.bas", "/p/b.bas"}));

    for (const char* name : {"d", "e", "f", "g"})
        rememberProgram(std::string("/q/") + name + ".bas");
    EXPECT_EQ(readRecentPrograms(), (List{"/q/g.bas", "/q/f.bas", "/q/e.bas", "/q/d.bas", "/p/a.bas"}));
    EXPECT_EQ(readProgramFolder(), "/q");

    // A forgotten entry leaves no gap and no stale slot behind.
    forgetProgram("/q/f.bas");
    forgetProgram("/p/a.bas");
    EXPECT_EQ(readRecentPrograms(), (List{"/q/g.bas", "/q/e.bas", "/q/d.bas"}));
    EXPECT_EQ(read().find("/p/a.bas"), std::string::npos);
    rememberProgram("/top.bas");
    EXPECT_EQ(readProgramFolder(), "/");
}

TEST_F(RecentProgramsTest, AHandEditedListIsReadWithoutGapsRepeatsOrExtraSlots)
{
    write("[Programs]\nRECENT2=/x.bas\nrecent1=\nrecent3=/y.bas\nrecent4=/x.bas\n"
          "recent5=/z.bas\nrecent6=/beyond.bas\n");
    EXPECT_EQ(readRecentPrograms(), (List{"/x.bas", "/y.bas", "/z.bas"}));
    rememberProgram("/z.bas");
    EXPECT_EQ(readRecentPrograms(), (List{"/z.bas", "/x.bas", "/y.bas"}));
}

TEST_F(RecentProgramsTest, APathTheFileCannotHoldAsItIsIsLeftOut)
{
    const std::string tooLong = "/" + std::string(kProfileStringLimit, 'a');
    for (const std::string& bad :
         {std::string("/a\nrecent2=/b.bas"), std::string("/a\r.bas"), std::string("/a.bas "),
          std::string(" /a.bas"), std::string("\"/a.bas\""), tooLong, std::string()}) {
        SCOPED_TRACE(bad.substr(0, 40));
        rememberProgram(bad);
        EXPECT_FALSE(fs::exists(path));
    }
    // Within the limit, and quoted only at one end: kept exactly.
    const std::string longest = "/" + std::string(kProfileStringLimit - 1, 'a');
    rememberProgram(longest);
    rememberProgram("/\"odd.bas");
    EXPECT_EQ(readRecentPrograms(), (List{"/\"odd.bas", longest}));
}

} // namespace
} // namespace kalmira
