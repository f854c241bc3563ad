/*
 * Checks the reader and writer of the settings file: how text turns into integers, booleans and
 * strings, how sections and keys are matched, and which bytes a write may change. Most tests put
 * exact bytes into a file, act through IniFile and compare the whole file afterwards, so a stray
 * blank or line end shows as a failure. An IniFile is tied to a path, not to content: reads and
 * writes go by the file as it stands at that moment. Refused writes must throw an Error with the
 * full path and leave both file and folder as they were. Checks that depend on permission bits run
 * in a child process when the tests run as the superuser.
 */
#include "files/IniFile.h"

#include "base/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace kalmira {
namespace {

// A file that cannot be opened reads as an empty string, so callers that must tell a missing file
// from an empty one check that separately.
std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The length is passed on, so NUL bytes inside the text are written like
// any other.
void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sorted, because a folder lists its entries in no fixed order. Comparing the full list also shows
// a temporary file that a write left behind.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every test gets a folder of its own; no real settings file is touched.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::path(::testing::TempDir()) / "inifile_XXXXXX").string();
        // mkdtemp replaces the six X's in the buffer it is given, so the pattern has to be a
        // writable string, and it holds the real name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // Traversable by the unprivileged user of the permission tests.
        fs::permissions(dir, fs::perms(0755));
        file = dir / "kalmira.ini";
    }
    void TearDown() override
    {
        std::error_code ec;
        // A test may leave the folder read-only, and an ordinary user could then delete nothing in
        // it. Errors go into the code, so the clean-up does not throw.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    fs::path dir;
    // SetUp sets only the path; whether the file exists, and with what content, is left to each
    // test.
    fs::path file;
};

// ---------------------------------------------------------------- integers

TEST(ProfileInteger, FormsAsTheClassicReaderTakesThem)
{
    const std::optional<std::int32_t> none;
    // Decimal values must fit a signed 32-bit integer, while hexadecimal ones may use all 32 bits
    // and are read as two's complement before the sign is applied: "$FFFFFFFF" is -1, so
    // "-$FFFFFFFF" is 1. The limit is on the value, not on the digits, which is why "$000000010"
    // with nine digits is still 16. Blanks are skipped in front only; one after the sign or at the
    // end spoils the number.
    const struct {
        const char* text;
        std::optional<std::int32_t> expected;
    } cases[] = {
        // decimal, blanks, signs
        {"0", 0},
        {"42", 42},
        {"007", 7},
        {"+42", 42},
        {"-42", -42},
        {"   7", 7},
        {"\t 7", 7},
        {"  -7", -7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-0", 0},
        // hexadecimal
        {"$10", 16},
        {"$ff", 255},
        {"$Ff", 255},
        {"0x10", 16},
        {"0X1f", 31},
        {"  $A", 10},
        {"-$10", -16},
        {"+0x10", 16},
        {"-0x10", -16},
        {"$000000010", 16},
        {"$7FFFFFFF", INT32_MAX},
        // up to 32 bits taken as two's complement
        {"$80000000", INT32_MIN},
        {"$FFFFFFFF", -1},
        {"0xFFFFFFFE", -2},
        {"-$FFFFFFFF", 1},
        // beyond 32 bits
        {"2147483648", none},
        {"-2147483649", none},
        {"4294967295", none},
        {"99999999999999999999999", none},
        {"$100000000", none},
        {"0x1FFFFFFFF", none},
        // empty and incomplete
        {"", none},
        {"   ", none},
        {"-", none},
        {"+", none},
        {"$", none},
        {"0x", none},
        {"-$", none},
        // trailing and stray characters
        {"12a", none},
        {"12 ", none},
        {"1 2", none},
        {"- 5", none},
        {"--1", none},
        {"1.5", none},
        {"1e3", none},
        {"yes", none},
        {"$G", none},
        {"0x-1", none},
        {"$-1", none},
        {"0xx1", none},
        {"12\t", none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseProfileInteger(c.text), c.expected) << '"' << c.text << '"';

    // A NUL is a character like any other, not the end of the value.
    EXPECT_EQ(parseProfileInteger("1\0"s), none);
    // An octal escape takes at most three digits, so the text is '1', a NUL and '2'. The s suffix
    // keeps the full length, which a plain literal would lose at the NUL.
    EXPECT_EQ(parseProfileInteger("1\0002"s), none);
}

// ---------------------------------------------------------------- reading values

TEST_F(IniFileTest, ValueFormsReadFromAFile)
{
    writeBytes(file, "[k]\r\n"
                     "yes=yes\r\n"
                     "hex=0x10\r\n"
                     "padded=   2   \r\n"
                     "minus=-1\r\n"
                     "zero=0\r\n"
                     "empty=\r\n"
                     "blank=   \r\n"
                     "dq=\"  5\"\r\n"
                     "sq='x y'\r\n"
                     "mixed=\"x'\r\n"
                     "onequote=\"\r\n"
                     "emptyquotes=\"\"\r\n"
                     "inner=a \"b\" c\r\n"
                     "twoequals=a=b\r\n"
                     "nul=1\0002\r\n"
                     "  spaced key  =  v  \r\n"s);
    const IniFile ini(file.string());

    // Blanks around a value go first, then one pair of equal quotes, so quotes protect inner
    // blanks: "  5" keeps them as a string and still reads as the integer 5. A lone or mixed quote
    // is part of the value. A key that is present but empty gives an empty string and not the
    // default, yet as an integer it gives the default, because there is no number to read.
    const struct {
        const char* key;
        const char* string;   // readString with default "def"
        std::int32_t integer; // readInteger with default 77
    } cases[] = {
        // clang-format off
        {"yes", "yes", 77},
        {"hex", "0x10", 16},
        {"padded", "2", 2},
        {"minus", "-1", -1},
        {"zero", "0", 0},
        {"empty", "", 77},
        {"blank", "", 77},
        {"dq", "  5", 5},
        {"sq", "x y", 77},
        {"mixed", "\"x'", 77},
        {"onequote", "\"", 77},
        {"emptyquotes", "", 77},
        {"inner", "a \"b\" c", 77},
        {"twoequals", "a=b", 77},
        {"spaced key", "v", 77},
        {"missing", "def", 77},
        // clang-format on
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.readString("k", c.key, "def"), c.string) << c.key;
        EXPECT_EQ(ini.readInteger("k", c.key, 77), c.integer) << c.key;
    }
    // Kept out of the table, whose plain C strings would end at the NUL.
    EXPECT_EQ(ini.readString("k", "nul", ""), "1\0002"s);
    EXPECT_EQ(ini.readInteger("k", "nul", 77), 77);

    // Booleans are integers: non-zero is true, anything else the default.
    EXPECT_FALSE(ini.readBool("k", "yes", false));
    EXPECT_TRUE(ini.readBool("k", "yes", true));
    EXPECT_TRUE(ini.readBool("k", "minus", false));
    EXPECT_TRUE(ini.readBool("k", "hex", false));
    EXPECT_FALSE(ini.readBool("k", "zero", true));
    EXPECT_TRUE(ini.readBool("k", "empty", true));
    EXPECT_FALSE(ini.readBool("k", "missing", false));
    EXPECT_TRUE(ini.readBool("k", "missing", true));
    // A section that does not exist gives the default too, although "zero" is a key of another
    // section.
    EXPECT_TRUE(ini.readBool("other", "zero", true));
}

TEST_F(IniFileTest, StringsAreCutTo2047Bytes)
{
    const std::string longValue(3000, 'a');
    writeBytes(file, "[voice]\r\nperson=" + longValue + "\r\n");
    const IniFile ini(file.string());
    EXPECT_EQ(ini.readString("voice", "person", ""), std::string(2047, 'a'));
    // The limit holds for a default handed back as well, not just for values from the file.
    EXPECT_EQ(ini.readString("voice", "missing", longValue), std::string(2047, 'a'));
    // The default loses its trailing blanks, as the classic API's did.
    EXPECT_EQ(ini.readString("voice", "missing", " x  "), " x");
}

TEST_F(IniFileTest, MissingFileReadsDefaults)
{
    const IniFile ini((dir / "absent.ini").string());
    EXPECT_FALSE(ini.exists());
    EXPECT_EQ(ini.readInteger("environment", "language", 1000), 1000);
    EXPECT_TRUE(ini.readBool("voice", "voiceallowed", true));
    EXPECT_EQ(ini.readString("Voice", "person", ""), "");
    EXPECT_FALSE(IniFile(dir.string()).exists()); // a folder is not a settings file
    // Even a missing folder on the way is no error for a reader.
    EXPECT_FALSE(IniFile((dir / "absent" / "x.ini").string()).exists());
}

// ---------------------------------------------------------------- names

TEST_F(IniFileTest, SectionKeepsTheNameItWasFirstWrittenWith)
{
    IniFile ini(file.string());
    ini.writeBool("voice", "voiceallowed", true);
    // Names match without regard to case, so this lands in the existing [voice] section, while the
    // new key keeps the spelling it is given here.
    ini.writeBool("Voice", "SAPI5", true);
    EXPECT_EQ(readBytes(file), "[voice]\r\nvoiceallowed=1\r\nSAPI5=1\r\n");

    EXPECT_TRUE(ini.readBool("Voice", "sapi5", false));
    EXPECT_TRUE(ini.readBool("VOICE", "VoiceAllowed", false));
    // Blanks and tabs around the names asked for are ignored as well.
    EXPECT_TRUE(ini.readBool(" voice\t", " sapi5 ", false));

    // The key keeps its spelling too, and no second entry appears.
    ini.writeBool("VOICE", "sapi5", false);
    EXPECT_EQ(readBytes(file), "[voice]\r\nvoiceallowed=1\r\nSAPI5=0\r\n");
    EXPECT_FALSE(ini.readBool("Voice", "sapi5", true));
}

TEST_F(IniFileTest, FirstSectionAndFirstKeyOfANameCount)
{
    const std::string original = "[keyboard]\r\n"
                                 "echo=2\r\n"
                                 "ECHO=0\r\n"
                                 "[Keyboard]\r\n"
                                 "braillekeys=1\r\n";
    writeBytes(file, original);
    IniFile ini(file.string());
    EXPECT_EQ(ini.readInteger("keyboard", "echo", 1), 2);
    // The search ends at the first section of the name. The key in the second [Keyboard] is not
    // found, so the default comes back.
    EXPECT_FALSE(ini.readBool("keyboard", "braillekeys", false));

    ini.writeInteger("keyboard", "echo", 1);
    // For the same reason the write adds the key to the first section, although the second already
    // holds one; otherwise the value written could not be read again.
    ini.writeBool("keyboard", "braillekeys", true);
    EXPECT_EQ(readBytes(file), "[keyboard]\r\n"
                               "echo=1\r\n"
                               "ECHO=0\r\n"
                               "braillekeys=1\r\n"
                               "[Keyboard]\r\n"
                               "braillekeys=1\r\n");
}

// ---------------------------------------------------------------- new files

TEST_F(IniFileTest, NewFileHoldsSectionsAndKeysInTheOrderOfWriting)
{
    IniFile ini(file.string());
    EXPECT_FALSE(ini.exists());
    // The general settings of a first run, then the voice switch found.
    ini.writeBool("voice", "voiceallowed", false);
    // The first write created the file, and the same object sees it at once.
    EXPECT_TRUE(ini.exists());
    ini.writeBool("sounds", "kalmirasounds", true);
    ini.writeInteger("sounds", "sndvolume", 0);
    ini.writeBool("keyboard", "braillekeys", false);
    ini.writeInteger("keyboard", "echo", 0);
    ini.writeBool("keyboard", "autochanging", false);
    // A key that exists changes in its own place, so [voice] stays first and holds one entry.
    ini.writeBool("voice", "voiceallowed", true);
    EXPECT_EQ(readBytes(file), "[voice]\r\n"
                               "voiceallowed=1\r\n"
                               "[sounds]\r\n"
                               "kalmirasounds=1\r\n"
                               "sndvolume=0\r\n"
                               "[keyboard]\r\n"
                               "braillekeys=0\r\n"
                               "echo=0\r\n"
                               "autochanging=0\r\n");

    ini.writeInteger("sounds", "sndvolume", -10000);
    ini.writeInteger("environment", "language", INT32_MIN);
    ini.writeString("Voice", "person", "Eli\x9Aka"); // Windows-1250 bytes go through as they are
    EXPECT_EQ(ini.readInteger("sounds", "sndvolume", 0), -10000);
    EXPECT_EQ(ini.readInteger("environment", "language", 1000), INT32_MIN);
    EXPECT_EQ(ini.readString("voice", "person", ""), "Eli\x9Aka");
    // The line ends on both sides of the text searched for make sure that a whole line matches and
    // not a part of one.
    EXPECT_NE(readBytes(file).find("\r\nsndvolume=-10000\r\n"), std::string::npos);
    EXPECT_NE(readBytes(file).find("\r\n[environment]\r\nlanguage=-2147483648\r\n"), std::string::npos);
}

// The general settings go in one replacement of the file; what it leaves is
// what the single writes of the same values in the same order leave.
TEST_F(IniFileTest, AGroupOfWritesLeavesWhatItsSingleWritesWould)
{
    // The fifth entry names the first one again in other case. The later value has to win in the
    // earlier place, so "voiceallowed" ends as 0 and no second key appears.
    const std::vector<IniEntry> group{{"voice", "voiceallowed", "1"},  {"sounds", "kalmirasounds", "1"},
                                      {"sounds", "sndvolume", "-300"}, {"keyboard", "echo", "2"},
                                      {"Voice", "VOICEALLOWED", "0"},  {"keyboard", "braillekeys", "0"}};
    const struct {
        const char* name;
        bool exists;
        std::string before;
    } cases[] = {
        {"no file", false, ""},
        {"hand-edited, LF", true, "; mine\n[keyboard]\necho = 1 \n\n[other]\nx=y"},
        {"sections in another order", true, "[sounds]\r\nsndvolume=0\r\n[voice]\r\nvoiceallowed=0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path single = dir / "single.ini";
        // Both files start from the same state in every round, also when that state is no file at
        // all.
        fs::remove(file);
        fs::remove(single);
        if (c.exists) {
            writeBytes(file, c.before);
            writeBytes(single, c.before);
        }
        // The twin file takes the same entries one write at a time, so what the group must leave
        // comes from the single writes themselves and not from text copied here by hand.
        IniFile one(single.string());
        for (const IniEntry& entry : group)
            one.writeString(entry.section, entry.key, entry.value);
        IniFile(file.string()).writeStrings(group);
        EXPECT_EQ(readBytes(file), readBytes(single));
    }

    // Refused, the group changes nothing.
    writeBytes(file, "[voice]\r\nvoiceallowed=0\r\n");
    // The owner may now read the file but not write it, although the folder still allows new
    // files.
    fs::permissions(file, fs::perms::owner_read);
    EXPECT_THROW(IniFile(file.string()).writeStrings(group), Error);
    EXPECT_EQ(readBytes(file), "[voice]\r\nvoiceallowed=0\r\n");
}

TEST_F(IniFileTest, NewFileGetsTheUsualPermissions)
{
    // The mask is fixed so that the result does not depend on who runs the tests: 0666 less 022 is
    // 0644. It belongs to the whole process, hence the return to the old one straight after the
    // write.
    const mode_t old = ::umask(022);
    IniFile(file.string()).writeInteger("keyboard", "echo", 1);
    ::umask(old);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"kalmira.ini"});
}

TEST_F(IniFileTest, EveryReadSeesTheFileAsItIsNow)
{
    // Two objects on one path share nothing but the file, so whatever one of them remembered would
    // show as a stale value.
    IniFile writer(file.string());
    const IniFile reader(file.string());
    writer.writeInteger("keyboard", "echo", 1);
    EXPECT_EQ(reader.readInteger("keyboard", "echo", 0), 1);
    writeBytes(file, "[keyboard]\necho=2\n"); // changed behind our back
    EXPECT_EQ(reader.readInteger("keyboard", "echo", 0), 2);
    writer.writeBool("keyboard", "braillekeys", true);
    // The writer kept the value changed by others and took over the line end of the new content,
    // although its own first write had used CR LF.
    EXPECT_EQ(readBytes(file), "[keyboard]\necho=2\nbraillekeys=1\n");
}

// ---------------------------------------------------------------- editing in place

// A file as someone keeps it by hand: comments, stray lines, blanks around
// names and values, a name with odd spacing, Windows-1250 text, CR LF.
const std::string handEdited = "; Kalmira settings, kept by hand\r\n"
                               "stray line before any section\r\n"
                               "orphan=5\r\n"
                               "\r\n"
                               "[ Voice ]\r\n"
                               "  person = Eli\x9Aka  \r\n"
                               "pitch=10\r\n"
                               "\r\n"
                               "[sounds]  ; device sounds\r\n"
                               "; sndvolume=-500\r\n"
                               "kalmirasounds   =\t0\r\n"
                               "\tsndvolume = -2000 \r\n"
                               "garbage without equals\r\n"
                               "\r\n"
                               "\r\n"
                               "[keyboard]\r\n"
                               "echo=2";

TEST_F(IniFileTest, HandEditedFileReads)
{
    writeBytes(file, handEdited);
    const IniFile ini(file.string());
    EXPECT_EQ(ini.readString("voice", "person", ""), "Eli\x9Aka");
    EXPECT_EQ(ini.readInteger("Voice", "pitch", 0), 10);
    // The value follows a tab, which counts as a blank just as a space does.
    EXPECT_FALSE(ini.readBool("sounds", "kalmirasounds", true));
    EXPECT_EQ(ini.readInteger("sounds", "sndvolume", 0), -2000);
    EXPECT_EQ(ini.readInteger("keyboard", "echo", 1), 2);
    // A commented-out entry, a stray line and an entry before any section are not read.
    EXPECT_EQ(ini.readInteger("sounds", "; sndvolume", 7), 7);
    EXPECT_EQ(ini.readString("sounds", "garbage without equals", "d"), "d");
    // An empty section name does not reach the entries above the first section.
    EXPECT_EQ(ini.readInteger("", "orphan", 7), 7);
}

TEST_F(IniFileTest, HandEditedFileKeepsEveryByteItDoesNotChange)
{
    const struct {
        const char* name;
        // Runs on a new IniFile over a fresh copy of the hand-edited text, so the rows do not
        // build on each other.
        std::function<void(IniFile&)> write;
        const char* before; // unique in handEdited
        const char* after;
    } cases[] = {
        // clang-format off
        {"value between blanks",
         [](IniFile& ini) { ini.writeInteger("sounds", "sndvolume", -100); },
         "\tsndvolume = -2000 \r\n", "\tsndvolume = -100 \r\n"},
        {"value after a tab",
         [](IniFile& ini) { ini.writeBool("SOUNDS", "KalmiraSounds", true); },
         "kalmirasounds   =\t0\r\n", "kalmirasounds   =\t1\r\n"},
        {"string with the same blanks around it",
         [](IniFile& ini) { ini.writeString("voice", "person", "Jan"); },
         "  person = Eli\x9Aka  \r\n", "  person = Jan  \r\n"},
        {"new key after the last entry, before the blank line",
         [](IniFile& ini) { ini.writeInteger("Voice", "volume", 255); },
         "pitch=10\r\n\r\n", "pitch=10\r\nvolume=255\r\n\r\n"},
        {"new key after the last entry, not after stray lines",
         [](IniFile& ini) { ini.writeInteger("sounds", "speed", 3); },
         "\tsndvolume = -2000 \r\n", "\tsndvolume = -2000 \r\nspeed=3\r\n"},
        {"last line without a line end",
         [](IniFile& ini) { ini.writeInteger("keyboard", "echo", 0); },
         "[keyboard]\r\necho=2", "[keyboard]\r\necho=0"},
        {"new key after a last line without a line end",
         [](IniFile& ini) { ini.writeBool("keyboard", "braillekeys", true); },
         "[keyboard]\r\necho=2", "[keyboard]\r\necho=2\r\nbraillekeys=1\r\n"},
        {"new section at the end",
         [](IniFile& ini) { ini.writeInteger("environment", "language", 2000); },
         "[keyboard]\r\necho=2", "[keyboard]\r\necho=2\r\n[environment]\r\nlanguage=2000\r\n"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file, handEdited);
        IniFile ini(file.string());
        c.write(ini);
        std::string expected = handEdited;
        // The text to be replaced must occur exactly once, or the expected file would be open to
        // doubt. Everything outside it is taken over from the original, so the comparison at the
        // end covers each byte that the write should have left alone.
        const std::size_t at = expected.find(c.before);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(expected.find(c.before, at + 1), std::string::npos);
        expected.replace(at, std::string(c.before).size(), c.after);
        EXPECT_EQ(readBytes(file), expected);
    }
}

TEST_F(IniFileTest, LfFileStaysLf)
{
    writeBytes(file, "; by hand\n[keyboard]\necho=2\n\n[sounds]\nsndvolume=0\n");
    IniFile ini(file.string());
    // A new key goes before the blank line that closes its section, and new lines end as the
    // file's own lines do. CR LF is for new files and for files that use it already.
    ini.writeBool("keyboard", "braillekeys", true);
    ini.writeInteger("sounds", "sndvolume", -500);
    ini.writeInteger("environment", "language", 3000);
    EXPECT_EQ(readBytes(file), "; by hand\n[keyboard]\necho=2\nbraillekeys=1\n\n[sounds]\nsndvolume=-500\n"
                               "[environment]\nlanguage=3000\n");
}

TEST_F(IniFileTest, LineBreaksInNamesAndValuesAddNoEntries)
{
    IniFile ini(file.string());
    // Without a cut at the first line break, this value would write a [keyboard] section of its
    // own and set echo there.
    ini.writeString("Voice", "person", "Jan\r\n[keyboard]\r\necho=9");
    // Section and key are cut in the same way: "sounds\n[keyboard]" becomes "sounds" and
    // "sndvolume\necho=9" becomes "sndvolume".
    ini.writeString("sounds\n[keyboard]", "sndvolume\necho=9", "5");
    // On writing, a NUL ends the value too, so '1', NUL, '2' is stored as "1", although a NUL
    // already in a file is read back as part of the value.
    ini.writeString("Voice", "pitch", "1\0002"s);
    EXPECT_EQ(readBytes(file), "[Voice]\r\nperson=Jan\r\npitch=1\r\n[sounds]\r\nsndvolume=5\r\n");
    EXPECT_EQ(ini.readInteger("keyboard", "echo", 1), 1);
}

TEST_F(IniFileTest, PermissionBitsAndLinksAreKept)
{
    writeBytes(file, "[keyboard]\r\necho=2\r\n");
    // Bits that a new file would not get under the usual mask of 022, so a replacement that did
    // not copy them would show.
    fs::permissions(file, fs::perms(0640));
    IniFile(file.string()).writeInteger("keyboard", "echo", 1);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));

    const fs::path link = dir / "link.ini";
    fs::create_symlink(file, link);
    // The write has to reach the file behind the link. Replacing the path as given would put a
    // plain file in the link's place and leave the real settings unchanged.
    IniFile(link.string()).writeInteger("keyboard", "echo", 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(file), "[keyboard]\r\necho=0\r\n");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"kalmira.ini", "link.ini"}));
}

// ---------------------------------------------------------------- refusals

void expectRefused(IniFile& ini, const std::string& fullPath)
{
    // The whole message is compared, so a path that is not the full one fails as well.
    try {
        ini.writeInteger("keyboard", "echo", 0);
        ADD_FAILURE() << "the write was not refused";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + fullPath).c_str());
    }
}

TEST_F(IniFileTest, ReadOnlyFileIsRefusedInAWritableFolder)
{
    const std::string original = "[keyboard]\r\necho=2\r\n";
    writeBytes(file, original);
    // Renaming a new file over this one needs write permission on the folder only, so the system
    // alone would not stop such a replacement. The write is tried directly, without the change of
    // user made further down, and so has to be refused for the superuser too.
    fs::permissions(file, fs::perms(0444));

    // A relative name is reported with the full path.
    struct InFolder {
        // Members are initialised before the body of the constructor runs, so this holds the
        // folder that was current before the change.
        fs::path old = fs::current_path();
        explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
        // Returns to the old folder at the end of the block, even if something inside it throws.
        ~InFolder() { fs::current_path(old); }
    };
    {
        const InFolder inDir(dir);
        // The "./" must be gone from the message, which names the folder that was current during
        // the write.
        IniFile relative("./kalmira.ini");
        expectRefused(relative, file.string());
    }
    IniFile ini(file.string());

    EXPECT_EQ(readBytes(file), original);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0444));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"kalmira.ini"});
    EXPECT_EQ(ini.readInteger("keyboard", "echo", 1), 2) << "a read-only file is still read";
}

TEST_F(IniFileTest, SomethingElseThanAFileIsRefusedAndNothingIsLeftBehind)
{
    // A folder takes the very place of the settings file; the write may neither remove it nor put
    // anything into it.
    fs::create_directory(file);
    IniFile folder(file.string());
    expectRefused(folder, file.string());
    EXPECT_TRUE(fs::is_directory(file));

    const fs::path fifo = dir / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    IniFile pipe(fifo.string());
    EXPECT_EQ(pipe.readInteger("keyboard", "echo", 1), 1); // returns at once, no writer needed
    expectRefused(pipe, fifo.string());

    // The missing folder is not created for the sake of the write, as the list of names at the end
    // shows.
    IniFile inMissingFolder((dir / "absent" / "kalmira.ini").string());
    expectRefused(inMissingFolder, (dir / "absent" / "kalmira.ini").string());

    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"fifo.ini", "kalmira.ini"}));
}

// Runs a check as a user whom permission bits bind: in a child process under
// "nobody" when the tests run as the superuser. Returns the check's exit code,
// or -1 when the user cannot be changed.
int runBoundByPermissions(const std::function<int()>& check)
{
    // An ordinary user is bound by the bits already, so the check runs here without a child.
    if (::geteuid() != 0)
        return check();
    // The change of user cannot be undone by the process that makes it, so a child makes it and
    // the test process keeps its rights. An expectation that fails in the child would not reach
    // the parent's results, so the check reports by exit code.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to change first: once the user is no longer the superuser, setgid would be
        // refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(check());
    }
    int status = 0;
    // A child that never started or did not exit by itself gives 99, which is none of the check's
    // own codes, so the test fails and is not skipped.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 99;
    // An exit status carries only eight bits, so the child cannot hand over -1 itself; 100 stands
    // for it on the way.
    return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

// Exit codes of the checks run in the child, so that a failure says which.
enum : int { passed = 0, notRefused = 1, wrongMessage = 2, changed = 3, leftovers = 4 };

// The content is compared when given; the caller checks a file that the
// unprivileged user cannot read.
int refusedAndUnchanged(const fs::path& path, std::optional<std::string> original, const fs::path& folder,
                        std::size_t filesInFolder)
{
    IniFile ini(path.string());
    try {
        // The originals hold echo=2, so a write that went through would change the content and not
        // merely store the same value again.
        ini.writeInteger("keyboard", "echo", 0);
        return notRefused;
    } catch (const Error& e) {
        if (std::string(e.what()) != "Unable to write to " + path.string())
            return wrongMessage;
    }
    // For a path that does not exist there is nothing to compare; a file created there by mistake
    // is caught by the count of names below.
    if (original && fs::exists(path) && readBytes(path) != *original)
        return changed;
    if (namesIn(folder).size() != filesInFolder)
        return leftovers;
    return passed;
}

TEST_F(IniFileTest, ReadOnlyFolderIsRefused)
{
    const std::string original = "[keyboard]\r\necho=2\r\n";
    writeBytes(file, original);
    fs::permissions(file, fs::perms(0666)); // the file itself may be written
    // Done after the file is in place, because an ordinary user can create nothing in the folder
    // from here on. Reading and listing it remain possible, which the check relies on.
    fs::permissions(dir, fs::perms(0555));

    const int existing = runBoundByPermissions([&] { return refusedAndUnchanged(file, original, dir, 1); });
    // The user could not be changed, so nothing was checked; passing here would claim a result
    // that was never reached.
    if (existing == -1)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(existing, passed);
    EXPECT_EQ(runBoundByPermissions([&] { return refusedAndUnchanged(dir / "new.ini", "", dir, 1); }),
              passed);
    EXPECT_EQ(readBytes(file), original);
}

TEST_F(IniFileTest, UnreadableFileIsNotReplaced)
{
    const std::string original = "[keyboard]\r\necho=2\r\n";
    writeBytes(file, original);
    fs::permissions(file, fs::perms(0222)); // write-only: its content cannot be kept
    // No original is passed, because the child could not read the file to compare it; the parent
    // does that below.
    const int result = runBoundByPermissions([&] { return refusedAndUnchanged(file, std::nullopt, dir, 1); });
    if (result == -1)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(result, passed);
    // The test process may be an ordinary user itself and needs the read bit back before it can
    // compare the content.
    fs::permissions(file, fs::perms(0644));
    EXPECT_EQ(readBytes(file), original);
}

// ---------------------------------------------------------------- hostile input

TEST_F(IniFileTest, BinaryGarbageReadsDefaultsAndSurvivesAWrite)
{
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::string garbage(64 * 1024, '\0');
    const char alphabet[] = {'\0', '\r', '\n', '[', ']', '=', ';', ' ', '\t', '"', 'a', 'k', '\xFF', '\x9A'};
    // About half of the bytes come from the characters that mean something in a settings file.
    // Wholly random bytes would seldom form brackets, equal signs and line ends close together,
    // and so would hardly try the parser.
    for (char& c : garbage)
        c = (random() % 2) ? alphabet[random() % sizeof alphabet] : static_cast<char>(random() % 256);
    writeBytes(file, garbage);

    IniFile ini(file.string());
    EXPECT_EQ(ini.readInteger("keyboard", "echo", 1), 1);
    EXPECT_EQ(ini.readString("Voice", "person", "none"), "none");
    ini.writeInteger("keyboard", "echo", 2);
    EXPECT_EQ(ini.readInteger("keyboard", "echo", 1), 2);
    const std::string after = readBytes(file);
    // The new section has to come after the garbage, which stays as the unbroken beginning of the
    // file.
    EXPECT_EQ(after.substr(0, garbage.size()), garbage);

    // A good section among garbage lines, NULs inside lines included.
    const std::string mixed = "\0\x01\xFF\r\n[keyboard]\0\r\n[sounds]\r\nx\0y=1\r\n\0\0\r\n"
                              "sndvolume=-300\r\n\xFF\xFE\0\r\n"s;
    writeBytes(file, mixed);
    EXPECT_EQ(ini.readInteger("sounds", "sndvolume", 0), -300);
    // The section line is there, followed by a NUL, but holds no echo entry before the next
    // section begins, so the default is right in any case.
    EXPECT_EQ(ini.readInteger("keyboard", "echo", 1), 1);
    ini.writeInteger("sounds", "sndvolume", -400);
    std::string expected = mixed;
    // Old and new value have the same length and nothing else may move, NUL bytes included.
    expected.replace(expected.find("-300"), 4, "-400");
    EXPECT_EQ(readBytes(file), expected);
}

// The file with `inserted` taken out again, and where it was.
std::pair<std::string, std::size_t> without(const std::string& text, const std::string& inserted)
{
    // Takes out the first occurrence only. When there is none, the text comes back whole with npos
    // as the place, so the callers' comparisons with the text before the insertion fail.
    const std::size_t at = text.find(inserted);
    if (at == std::string::npos)
        return {text, at};
    return {text.substr(0, at) + text.substr(at + inserted.size()), at};
}

TEST_F(IniFileTest, HugeFileIsReadOnlyAsFarAsTheLimitAndKeptWhole)
{
    std::string huge = "[keyboard]\r\necho=2\r\n";
    const std::string filler = std::string(99, 'x') + "\r\n";
    // A filler line has 101 bytes, and the loop ends once the text exceeds the limit by more than
    // that. The [sounds] section added next therefore begins well past what is read.
    while (huge.size() <= kProfileReadLimit + filler.size())
        huge += filler;
    huge += "[sounds]\r\nsndvolume=-700\r\n"; // past the limit: never seen
    writeBytes(file, huge);

    IniFile ini(file.string());
    EXPECT_EQ(ini.readInteger("keyboard", "echo", 1), 2);
    // The section does exist in the file, but beyond the limit, so the default is returned instead
    // of -700.
    EXPECT_EQ(ini.readInteger("sounds", "sndvolume", 0), 0);

    ini.writeInteger("keyboard", "echo", 0);
    std::string expected = huge;
    expected.replace(expected.find("echo=2"), 6, "echo=0");
    // The part past the limit is not looked at, yet it has to be carried over in full: a write
    // that kept only what it had read would cut the file.
    EXPECT_EQ(readBytes(file), expected);

    // A new section goes where reads will find it, and the rest follows unchanged.
    ini.writeInteger("sounds", "sndvolume", -100);
    EXPECT_EQ(ini.readInteger("sounds", "sndvolume", 0), -100);
    // What remains without the new section must equal the file before the write, so the old
    // [sounds] at the far end is still there, unchanged.
    const auto [rest, at] = without(readBytes(file), "[sounds]\r\nsndvolume=-100\r\n");
    EXPECT_EQ(rest, expected);
    // Appended at the end as in a small file, the section would lie past the limit, and the value
    // just written could not be read.
    EXPECT_LE(at, kProfileReadLimit);
    EXPECT_EQ(expected[at - 1], '\n') << "inserted between lines";
}

TEST_F(IniFileTest, OneEndlessLineIsKeptWhole)
{
    // Ten bytes more than the limit and no line end anywhere, so there is no gap between lines to
    // insert at.
    const std::string line(kProfileReadLimit + 10, 'z');
    writeBytes(file, line);
    IniFile ini(file.string());
    EXPECT_EQ(ini.readString("keyboard", "echo", "d"), "d");
    ini.writeInteger("keyboard", "echo", 2);
    // An entry after the endless line would lie past the limit, and one inside it would not begin
    // a line, so the place before it is the one that works.
    EXPECT_EQ(ini.readInteger("keyboard", "echo", 1), 2);
    // Comparing with the bare line also shows that the write did not add a line end to it.
    EXPECT_EQ(without(readBytes(file), "[keyboard]\r\necho=2\r\n").first, line);
}

} // namespace
} // namespace kalmira
