#include "keyboard/BrailleTable.h"
#include "keyboard/KeyboardFile.h"

#include "base/Cp1250.h"
#include "base/Error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace kalmira {
namespace {

// prefix, text, dots
using CharEntry = std::tuple<std::string, std::string, std::string>;

// Copies only the first charCount slots, so one comparison covers the number, the order and the
// content of the live entries. Slots past the count may hold leftovers and are not looked at.
std::vector<CharEntry> charEntries()
{
    std::vector<CharEntry> entries;
    for (std::size_t i = 0; i < charCount; ++i)
        entries.emplace_back(brailleChars[i].prefix, brailleChars[i].text, brailleChars[i].dots);
    return entries;
}

// The end goes after the last line too, so an empty list gives an empty text and any other list
// gives a file whose last line is terminated.
std::string lines(const std::vector<std::string>& list, const std::string& end = "\n")
{
    std::string text;
    for (const std::string& line : list)
        text += line + end;
    return text;
}

// Catches Error alone; another exception type escapes and fails the test. The text for "nothing
// thrown" matches none of the expected messages, so a missing error shows up as a mismatch.
template <typename Action> std::string errorOf(Action action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// One chord typed and what it must give.
struct Stroke {
    std::string chord;
    std::string text;
    std::string prefixAfter;
};

// The strokes form one sequence: the prefix left by one chord is the starting state of the next.
// The text is checked before the prefix because translateChord is what updates braillePrefix. A
// failed expectation does not stop the sequence, so one wrong stroke can make later ones fail as
// well.
void expectStrokes(const std::vector<Stroke>& strokes)
{
    for (const Stroke& stroke : strokes) {
        SCOPED_TRACE("chord \"" + stroke.chord + "\"");
        EXPECT_EQ(translateChord(stroke.chord), stroke.text);
        EXPECT_EQ(braillePrefix, stroke.prefixAfter);
    }
}

// Every test starts from empty tables and writes its files to a folder of its
// own. The suites' names begin with "braille" so that `ctest -R braille` picks
// them all.
class KeyboardFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string and
        // holds the real folder name afterwards.
        std::string pattern = (fs::path(::testing::TempDir()) / "braille_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The arrays are cleared as well as the counts: echoKeys is checked slot by slot, and a
        // leftover entry would look like one just read.
        braillePrefixes.fill(brlpreftype{});
        brailleChars.fill(brlchartype{});
        prefixCount = 0;
        charCount = 0;
        braillePrefix.clear();
        echoKeys.fill(echokeytype{});
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& bytes, const std::string& name = "table.kbt")
    {
        const fs::path path = dir / name;
        // Binary mode keeps CR, LF and bytes above 127 exactly as given, and truncation lets a
        // test reuse a name for shorter content. The stream closes when the function returns, so
        // the bytes are on disk before a reader opens the path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    void readTable(const std::string& bytes) { readBrailleTable(write(bytes)); }

    // Set by SetUp and removed with its content by TearDown; paths built from it are valid only
    // within one test.
    fs::path dir;
};

using brailleTable = KeyboardFilesTest;

TEST_F(brailleTable, StoresTheHeaderThatEndsASectionAndGivesTheCapitalOnce)
{
    // The second pass starts with the tables of the first still filled, so it also shows that a
    // reading replaces the old entries instead of adding to them.
    for (const std::string end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end == "\n" ? "LF" : "CR LF");
        readTable(lines({"[prefixes]", "#cap=46", "[characters]", "a=1", "[#cap]", "A=1"}, end));

        ASSERT_EQ(prefixCount, 1);
        EXPECT_EQ(braillePrefixes[0].name, "#cap");
        EXPECT_EQ(braillePrefixes[0].dots, "46");
        // The header that closes [characters] is itself stored as an entry of that section. It has
        // no "=", so the whole line serves as both text and dots: "[#cap]" twice, under the empty
        // prefix.
        EXPECT_EQ(charEntries(),
                  (std::vector<CharEntry>{{"", "a", "1"}, {"", "[#cap]", "[#cap]"}, {"#cap", "A", "1"}}));
        // Chord 46 gives no text but puts #cap in effect; the next 1 finds "A" and uses the sign
        // up, so the same chord then gives "a".
        expectStrokes({{"46", "", "#cap"}, {"1", "A", ""}, {"1", "a", ""}});
    }
}

TEST_F(brailleTable, TheFirstOfTwoEntriesForAChordWins)
{
    // Both entries stay in the table; the search order decides. Chord 1 matches x before y, and
    // after 46 chord 2 matches X before Y, so the rule holds within a prefix too.
    readTable(lines({"[prefixes]", "#cap=46", "[characters]", "x=1", "y=1", "[#cap]", "X=2", "Y=2"}));
    expectStrokes({{"1", "x", ""}, {"46", "", "#cap"}, {"2", "X", ""}});
}

TEST_F(brailleTable, ALineDeclaringTheBracketEndsItsSection)
{
    // "[=2" starts with a bracket and so closes [characters], yet it is still split at "=" into
    // text "[" and dots "2". By the time "[#cap]" comes no section is open, which is why this
    // header, unlike one that closes a section, leaves no entry.
    readTable(lines({"[prefixes]", "#cap=46", "[characters]", "a=1", "[=2", "b=3", "c=4", "[#cap]", "A=1"}));

    // "[" is kept; the lines after it up to the next header are not.
    EXPECT_EQ(charEntries(), (std::vector<CharEntry>{{"", "a", "1"}, {"", "[", "2"}, {"#cap", "A", "1"}}));
    expectStrokes({{"2", "[", ""}, {"3", "", ""}, {"4", "", ""}, {"46", "", "#cap"}, {"1", "A", ""}});
}

TEST_F(brailleTable, ASecondPrefixesSectionReplacesTheFirst)
{
    // The second [prefixes] header closes [characters] and is stored there, then starts the
    // prefixes again from the first slot. The characters read so far remain.
    readTable(lines({"[prefixes]", "#cap=46", "#num=3456", "[characters]", "a=1", "[prefixes]", "#sign=5",
                     "[#sign]", "s=1"}));

    ASSERT_EQ(prefixCount, 1);
    EXPECT_EQ(braillePrefixes[0].name, "#sign");
    EXPECT_EQ(charEntries(), (std::vector<CharEntry>{
                                 {"", "a", "1"}, {"", "[prefixes]", "[prefixes]"}, {"#sign", "s", "1"}}));
    // The first section's signs are gone, though #num still lies in slot 2.
    expectStrokes({{"46", "", ""}, {"3456", "", ""}, {"5", "", "#sign"}, {"1", "s", "#sign"}});
}

TEST_F(brailleTable, SkipsLinesOutsideTheKnownSectionsAndKeepsCountingCharacters)
{
    // Lines before the first header and under [comments] are dropped. The second [characters]
    // continues behind the entries already stored, where a second [prefixes] would start over.
    // Among the prefixes, "num=3456" is dropped because it does not begin with "#".
    readTable(lines({"a=9", "#cap=46", "[comments]", "b=1", "#num=3456", "[characters]", "a=1", "[comments]",
                     "c=2", "[characters]", "", "d=3", "", "[prefixes]", "num=3456", "#n = 5", "#bare"}));

    EXPECT_EQ(charEntries(), (std::vector<CharEntry>{
                                 {"", "a", "1"},
                                 {"", "[comments]", "[comments]"},
                                 {"", "d", "3"},
                                 {"", "[prefixes]", "[prefixes]"},
                             }));
    // Blanks belong to the texts beside the "="; a line without one is both.
    ASSERT_EQ(prefixCount, 2);
    EXPECT_EQ(braillePrefixes[0].name, "#n ");
    EXPECT_EQ(braillePrefixes[0].dots, " 5");
    EXPECT_EQ(braillePrefixes[1].name, "#bare");
    EXPECT_EQ(braillePrefixes[1].dots, "#bare");
    // Chords 9, 2, 46 and 3456 come from dropped lines and must give neither text nor prefix; 3
    // shows that the second [characters] section was read.
    expectStrokes({{"9", "", ""}, {"2", "", ""}, {"46", "", ""}, {"3456", "", ""}, {"3", "d", ""}});
}

TEST_F(brailleTable, SplitsACharacterLineAtItsFirstEquals)
{
    struct Case {
        std::string line;
        std::string text;
        std::string dots;
    };
    // Only the first "=" divides: "x=1=2" gives text "x" and dots "1=2", and "==1" gives an empty
    // text and dots "=1". Blanks and tabs are kept, either side may be empty, and a CR without LF,
    // as in "a\rb", is part of the text and not a line end.
    const std::vector<Case> cases = {
        {"==1", "", "=1"},       {"x=1=2", "x", "1=2"},   {"a = 1", "a ", " 1"},
        {"\ta=1 ", "\ta", "1 "}, {"abc", "abc", "abc"},   {"a=", "a", ""},
        {"=5", "", "5"},         {"a\rb=1", "a\rb", "1"}, {"\xE8=146", "\xE8", "146"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each reading replaces the entry of the case before, so the table holds exactly one entry
        // every time.
        readTable("[characters]\r\n" + c.line + "\r\n");
        EXPECT_EQ(charEntries(), (std::vector<CharEntry>{{"", c.text, c.dots}}));
    }
}

TEST_F(brailleTable, ReadsALastLineWithoutLineEnd)
{
    // One line ends in LF, one in CR LF and the last in nothing; the three forms may be mixed in
    // one file.
    readTable("[characters]\na=1\r\nb=12");
    EXPECT_EQ(charEntries(), (std::vector<CharEntry>{{"", "a", "1"}, {"", "b", "12"}}));
}

TEST_F(brailleTable, AMissingFileIsFileNotFound)
{
    readTable(lines({"[characters]", "a=1"}));
    ASSERT_EQ(charCount, 1);

    // The messages name the file; a folder in its place is said to be one.
    EXPECT_EQ(errorOf([&] { readBrailleTable(dir / "czech.kbt"); }),
              "File not found: " + (dir / "czech.kbt").string());
    EXPECT_EQ(charCount, 0);
    EXPECT_EQ(translateChord("1"), "");
    EXPECT_EQ(errorOf([&] { readBrailleTable(dir); }),
              "Unable to read " + dir.string() + ": it is a folder, not a file");
    // A FIFO is refused without being opened, which would wait for a writer.
    const fs::path fifo = dir / "fifo.kbt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(errorOf([&] { readBrailleTable(fifo); }),
              "Unable to read " + fifo.string() + ": it is a FIFO, not a file");
}

TEST_F(brailleTable, KeepsTheFirstEntriesOfAnOverfullTableAndReadsOn)
{
    std::vector<std::string> file = {"[prefixes]"};
    for (int i = 1; i <= 50; ++i)
        file.push_back("#p" + std::to_string(i) + "=p" + std::to_string(i));
    file.push_back("[characters]");
    for (int i = 1; i <= 5000; ++i)
        file.push_back("c" + std::to_string(i) + "=d" + std::to_string(i));
    // A full table must still let the header end the section.
    file.insert(file.end(), {"[#p1]", "x=1", "[prefixes]", "#late=5"});
    // Entries beyond the capacity are dropped without an error and reading goes on. That is why
    // the last [prefixes] header still takes effect and leaves #late as the only prefix, although
    // 50 prefixes and 5000 characters came before it.
    readTable(lines(file));

    ASSERT_EQ(prefixCount, 1);
    EXPECT_EQ(braillePrefixes[0].name, "#late");
    ASSERT_EQ(charCount, kBrailleCharCapacity);
    // The entries are numbered from 1, so the last slot holding c254 means that exactly the first
    // 254 were kept; the chord d255 therefore gives nothing.
    EXPECT_EQ(brailleChars[kBrailleCharCapacity - 1].text, "c254");
    expectStrokes({{"d254", "c254", ""}, {"d255", "", ""}, {"5", "", "#late"}});

    // Cuts the list to the [prefixes] header and its 50 lines, so the full prefix table can be
    // seen without a later section replacing it.
    file.resize(51);
    readTable(lines(file));
    ASSERT_EQ(prefixCount, kBraillePrefixCapacity);
    EXPECT_EQ(braillePrefixes[kBraillePrefixCapacity - 1].name, "#p10");
    // p10 is the last sign kept. p11 was dropped, so it counts as an unknown chord: no text, and
    // #p10 stays in effect.
    expectStrokes({{"p10", "", "#p10"}, {"p11", "", "#p10"}});
}

TEST_F(brailleTable, AnEndlessLineTakesBoundedMemoryAndTheNextLineIsRead)
{
    // The first long line lies in a skipped section and the second in a read one, so both ways of
    // passing over a line are covered.
    readTable("[comments]\n" + std::string(3'000'000, 'z') + "\n[characters]\n" + std::string(100'000, 'y') +
              "=1\r\na=1\r\n");

    ASSERT_EQ(charCount, 2);
    EXPECT_LE(brailleChars[0].text.size(), KeyboardTextFile::kMaxLineLength);
    EXPECT_EQ(brailleChars[1].text, "a");
    // The first entry for a chord wins, so getting "a" shows that the long line did not register
    // chord 1: its "=1" lay beyond the length limit and was cut off.
    EXPECT_EQ(translateChord("1"), "a");
}

// Table for the chord translation: x claims the capital sign's chord.
const std::string kChordTable = "[prefixes]\n#cap=46\n#num=3456\n[characters]\na=1\nb=12\nk=13\nx=46\n"
                                "[#cap]\nA=1\nB=12\nX=46\n[#num]\n1=1\n2=12\n";

class brailleChord : public KeyboardFilesTest {
protected:
    void SetUp() override
    {
        // The base must run first: it creates the folder that readTable writes to, and it clears
        // the tables that readTable fills.
        KeyboardFilesTest::SetUp();
        readTable(kChordTable);
    }
};

TEST_F(brailleChord, FollowsThePrefixRules)
{
    struct Case {
        std::string name;
        std::vector<Stroke> strokes;
    };
    // The table is built so that wrong fallbacks show. 13 is "k" without a prefix but has no entry
    // under #num, so after 3456 it must give nothing instead of "k". 46 is listed as x and as X,
    // yet it acts as the capital sign both times it is typed.
    const std::vector<Case> cases = {
        {"the capital sign lasts one character", {{"46", "", "#cap"}, {"1", "A", ""}, {"12", "b", ""}}},
        {"the number sign stays",
         {{"3456", "", "#num"}, {"1", "1", "#num"}, {"12", "2", "#num"}, {"1", "1", "#num"}}},
        {"the space cancels the number sign", {{"3456", "", "#num"}, {" ", " ", ""}, {"1", "a", ""}}},
        {"the space cancels the capital sign", {{"46", "", "#cap"}, {" ", " ", ""}, {"12", "b", ""}}},
        {"an unknown chord keeps the prefix",
         {{"3456", "", "#num"}, {"123456", "", "#num"}, {"13", "", "#num"}, {"1", "1", "#num"}}},
        {"an unknown chord keeps the capital sign", {{"46", "", "#cap"}, {"13", "", "#cap"}, {"1", "A", ""}}},
        {"an unknown chord without prefix", {{"123456", "", ""}, {"1", "a", ""}}},
        {"a sign replaces the sign in effect",
         {{"3456", "", "#num"}, {"46", "", "#cap"}, {"1", "A", ""}, {"1", "a", ""}}},
        {"a sign's chord is never a character", {{"46", "", "#cap"}, {"46", "", "#cap"}, {"1", "A", ""}}},
        {"the empty chord gives nothing", {{"3456", "", "#num"}, {"", "", "#num"}, {"1", "1", "#num"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is loaded once for all cases, and several of them end with a sign still in
        // effect, which would otherwise change the first stroke of the next case.
        braillePrefix.clear();
        expectStrokes(c.strokes);
    }
}

TEST_F(brailleChord, EntriesWithAnEmptyChordNeverAnswer)
{
    // The releases of a chord's later keys translate the empty chord.
    readTable("[prefixes]\n#e=\n[characters]\nx=\n");
    // Shows that "x=" was stored with empty dots. The silence below is thus the work of
    // translateChord, which must match neither this entry nor the prefix #e, whose dots are empty
    // too.
    ASSERT_EQ(charCount, 1);
    expectStrokes({{"", "", ""}, {"", "", ""}});
}

using brailleKeyboardFile = KeyboardFilesTest;

TEST_F(brailleKeyboardFile, FillsEntriesInFileOrderSkippingEmptyLines)
{
    // Codes are cut to their low eight bits: 300 - 256 = 44, and -1 becomes 255. Everything after
    // the first "=" is the text, so "61==" names code 61 "=" and "7=" gives an empty text. Empty
    // lines take no slot, and the last line needs no line end.
    readKeyboardFile(write("\r\n65=A\r\n\n97=a\r\n7=\r\n300=x\r\n61==\r\n32= \r\n-1=a=b", "english.kky"));

    // The closing pair is the untouched slot after the seven entries; it shows that nothing more
    // was stored.
    const std::vector<std::pair<int, std::string>> expected = {{65, "A"}, {97, "a"}, {7, ""},      {44, "x"},
                                                               {61, "="}, {32, " "}, {255, "a=b"}, {0, ""}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(echoKeys[i].code, expected[i].first);
        EXPECT_EQ(echoKeys[i].text, expected[i].second);
    }
}

TEST_F(brailleKeyboardFile, ReadsCodesInDecimalOrHexadecimal)
{
    // The part before "=", and the code it gives; none: not an integer.
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"65", 65},
        {"0065", 65},
        {" 65", 65},
        {"   +65", 65},
        {"-191", 65},
        {"256", 0},
        {"0", 0},
        {"$41", 65},
        {"$ff", 255},
        {"x41", 65},
        {"X41", 65},
        {"0x41", 65},
        {"0X1Ab", 0xAB},
        {"-$1", 255},
        {"$FFFFFFC1", 0xC1},
        {"2147483647", 255},
        {"-2147483648", 0},
        {"", std::nullopt},
        {"65 ", std::nullopt},
        {"\t65", std::nullopt},
        {"6 5", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"x", std::nullopt},
        {"+-1", std::nullopt},
        {"- 1", std::nullopt},
        {"65a", std::nullopt},
        {"$4G", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"0x-1", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$100000000", std::nullopt},
        {"99999999999", std::nullopt},
        // 2^32 + 65 and its hexadecimal form: wrapping must not make them 65.
        {"4294967361", std::nullopt},
        {"$100000041", std::nullopt},
    };
    for (const auto& [part, code] : cases) {
        SCOPED_TRACE("'" + part + "'");
        const fs::path file = write(part + "=name\r\n", "codes.kky");
        if (code) {
            readKeyboardFile(file);
            EXPECT_EQ(echoKeys[0].code, *code);
            EXPECT_EQ(echoKeys[0].text, "name");
        } else {
            EXPECT_EQ(errorOf([&] { readKeyboardFile(file); }),
                      "Line 1 of " + file.string() + " is not a character code with its name (code=name)");
        }
    }
}

TEST_F(brailleKeyboardFile, ALineThatIsNoIntegerStopsTheReadingAndKeepsTheEntriesBefore)
{
    const fs::path file = write("65=A\r\n\xE8=x\r\n66=B\r\n", "czech.kky");
    // The message names the file and the line, never the line's bytes, which
    // may be anything.
    EXPECT_EQ(errorOf([&] { readKeyboardFile(file); }),
              "Line 2 of " + file.string() + " is not a character code with its name (code=name)");
    EXPECT_EQ(echoKeys[0].code, 65);
    EXPECT_EQ(echoKeys[0].text, "A");
    EXPECT_EQ(echoKeys[1].code, 0);
    EXPECT_EQ(echoKeys[1].text, "");

    // A line without "=" has no code before it, not even a number.
    EXPECT_EQ(errorOf([&] { readKeyboardFile(write("65=A\r\n\r\n66\r\n", "czech.kky")); }),
              "Line 3 of " + file.string() + " is not a character code with its name (code=name)");
    EXPECT_EQ(echoKeys[0].text, "A");
}

TEST_F(brailleKeyboardFile, AMissingFileIsFileNotFoundAndLeavesTheTableEmpty)
{
    readKeyboardFile(write("65=A\n", "czech.kky"));
    EXPECT_EQ(errorOf([&] { readKeyboardFile(dir / "slovak.kky"); }),
              "File not found: " + (dir / "slovak.kky").string());
    EXPECT_EQ(echoKeys[0].code, 0);
    EXPECT_EQ(echoKeys[0].text, "");
}

TEST_F(brailleKeyboardFile, KeepsTheFirstEntriesOfAnOverfullFileAndStillChecksTheRest)
{
    std::vector<std::string> file;
    for (int i = 1; i <= 3000; ++i)
        file.push_back(std::to_string(i) + "=k" + std::to_string(i));
    readKeyboardFile(write(lines(file), "long.kky"));
    EXPECT_EQ(echoKeys[kEchoKeyCapacity - 1].code, 0);
    EXPECT_EQ(echoKeys[kEchoKeyCapacity - 1].text, "k256");

    file.push_back("end=k");
    const fs::path longFile = write(lines(file), "long.kky");
    EXPECT_EQ(errorOf([&] { readKeyboardFile(longFile); }),
              "Line 3001 of " + longFile.string() + " is not a character code with its name (code=name)");
    EXPECT_EQ(echoKeys[0].text, "k1");
}

// The files the program ships with.
class brailleShippedFiles : public KeyboardFilesTest {
protected:
    // These tests only read from this folder. The base still supplies cleared tables, and its
    // cleanup touches nothing but the temporary folder.
    static fs::path data(const std::string& name) { return fs::path(KALMIRA_DATA_DIR) / name; }
};

// The letters are written in UTF-8, while the tables hold Windows-1250 bytes, so both forms go
// through utf8ToCp1250 before they are compared.
struct Letter {
    const char* lower; // UTF-8, for reading
    const char* upper;
    const char* dots;
};

// The Czech six-dot braille alphabet.
const std::vector<Letter> kCzechLetters = {
    {"a", "A", "1"},     {"á", "Á", "16"},   {"b", "B", "12"},    {"c", "C", "14"},    {"č", "Č", "146"},
    {"d", "D", "145"},   {"ď", "Ď", "1456"}, {"e", "E", "15"},    {"é", "É", "345"},   {"ě", "Ě", "126"},
    {"f", "F", "124"},   {"g", "G", "1245"}, {"h", "H", "125"},   {"i", "I", "24"},    {"í", "Í", "34"},
    {"j", "J", "245"},   {"k", "K", "13"},   {"l", "L", "123"},   {"m", "M", "134"},   {"n", "N", "1345"},
    {"ň", "Ň", "1246"},  {"o", "O", "135"},  {"ó", "Ó", "246"},   {"p", "P", "1234"},  {"q", "Q", "12345"},
    {"r", "R", "1235"},  {"ř", "Ř", "2456"}, {"s", "S", "234"},   {"š", "Š", "156"},   {"t", "T", "2345"},
    {"ť", "Ť", "1256"},  {"u", "U", "136"},  {"ú", "Ú", "346"},   {"ů", "Ů", "23456"}, {"v", "V", "1236"},
    {"w", "W", "12356"}, {"x", "X", "1346"}, {"y", "Y", "13456"}, {"ý", "Ý", "12346"}, {"z", "Z", "1356"},
    {"ž", "Ž", "2346"},
};

TEST_F(brailleShippedFiles, TheCzechTableTypesEveryLetterSmallAndCapital)
{
    readBrailleTable(data("czech.kbt"));
    for (const Letter& letter : kCzechLetters) {
        SCOPED_TRACE(letter.lower);
        // If a capital fails, #cap may remain in effect; clearing it keeps the failure from
        // spreading to the next letter.
        braillePrefix.clear();
        // For dots 16 the sequence is 16, 46, 16 and must give "á", nothing, "Á", ending with no
        // prefix so that the capital sign is used up.
        expectStrokes({{letter.dots, utf8ToCp1250(letter.lower), ""},
                       {"46", "", "#cap"},
                       {letter.dots, utf8ToCp1250(letter.upper), ""}});
    }
}

TEST_F(brailleShippedFiles, TheCzechTableTypesDigitsAfterTheNumberSignAndPunctuation)
{
    readBrailleTable(data("czech.kbt"));
    // The comma has an entry under #num and leaves the sign in effect, so 245, 2, 245 types "0,0"
    // without a second number sign. The space then cancels it, and chord 1 is "a" again.
    expectStrokes({{"3456", "", "#num"},
                   {"1", "1", "#num"},
                   {"12", "2", "#num"},
                   {"14", "3", "#num"},
                   {"145", "4", "#num"},
                   {"15", "5", "#num"},
                   {"124", "6", "#num"},
                   {"1245", "7", "#num"},
                   {"125", "8", "#num"},
                   {"24", "9", "#num"},
                   {"245", "0", "#num"},
                   {"2", ",", "#num"},
                   {"245", "0", "#num"},
                   {" ", " ", ""},
                   {"1", "a", ""}});

    const std::vector<std::pair<std::string, std::string>> punctuation = {
        {"3", "."},  {"2", ","},   {"23", ";"},  {"25", ":"},    {"26", "?"}, {"235", "!"},
        {"36", "-"}, {"236", "("}, {"356", ")"}, {"2356", "\""}, {"4", "'"},  {"12456", "/"},
    };
    // The strokes above end without a prefix and no chord listed here sets one, so each mark is
    // looked up under the empty prefix.
    for (const auto& [dots, text] : punctuation)
        expectStrokes({{dots, text, ""}});
}

TEST_F(brailleShippedFiles, TheCzechTableIsWellFormed)
{
    readBrailleTable(data("czech.kbt"));
    ASSERT_EQ(prefixCount, 2);
    EXPECT_EQ(braillePrefixes[0].name, "#cap");
    EXPECT_EQ(braillePrefixes[0].dots, "46");
    EXPECT_EQ(braillePrefixes[1].name, "#num");
    EXPECT_EQ(braillePrefixes[1].dots, "3456");
    for (std::size_t i = 0; i < charCount; ++i) {
        const brlchartype& entry = brailleChars[i];
        SCOPED_TRACE(entry.text);
        // A header that closes a section is stored with its own text as dots, so it is checked for
        // that and skipped; the chord rules below do not apply to it.
        if (entry.text.starts_with('[')) {
            EXPECT_EQ(entry.dots, entry.text) << "only a stored header may begin with [";
            continue;
        }
        EXPECT_TRUE(entry.prefix.empty() || entry.prefix == "#cap" || entry.prefix == "#num");
        EXPECT_FALSE(entry.text.empty());
        // A chord exactly as the keyboard builds it.
        ASSERT_FALSE(entry.dots.empty());
        for (std::size_t d = 0; d < entry.dots.size(); ++d) {
            EXPECT_TRUE(entry.dots[d] >= '1' && entry.dots[d] <= '6') << entry.dots;
            // Strictly rising digits rule out both a wrong order and a repeated dot: "146" passes,
            // "164" and "114" do not. Chords are compared as text, so an entry in another order
            // would not be found.
            if (d > 0) {
                EXPECT_LT(entry.dots[d - 1], entry.dots[d]) << entry.dots;
            }
        }
    }
}

TEST_F(brailleShippedFiles, EachKeyboardFileNamesEveryPrintableCharacter)
{
    struct Language {
        std::string file;
        std::string space;
        std::string period;
    };
    const std::vector<Language> languages = {{"czech.kky", "mezera", "tečka"},
                                             {"english.kky", "space", "period"},
                                             {"slovak.kky", "medzera", "bodka"}};
    // The codes from 32 to 255 without 127 and without the five that Windows-1250 leaves
    // unassigned: 224 - 6 = 218 codes.
    std::set<int> printable;
    for (int code = 32; code < 256; ++code)
        if (code != 127 && code != 0x81 && code != 0x83 && code != 0x88 && code != 0x90 && code != 0x98)
            printable.insert(code);

    for (const Language& language : languages) {
        SCOPED_TRACE(language.file);
        readKeyboardFile(data(language.file));
        std::set<int> named;
        std::size_t entries = 0;
        for (const echokeytype& key : echoKeys) {
            // An empty text is taken as an unused slot. A code listed without a name is skipped
            // here too and then shows up as missing from the set.
            if (key.text.empty())
                continue;
            ++entries;
            named.insert(key.code);
            EXPECT_EQ(key.text.find_first_of("\r\n"), std::string::npos);
            if (key.code == ' ') {
                EXPECT_EQ(key.text, utf8ToCp1250(language.space));
            }
            if (key.code == '.') {
                EXPECT_EQ(key.text, utf8ToCp1250(language.period));
            }
        }
        // Comparing the sets finds missing codes as well as unexpected ones. A set hides repeats,
        // so the number of entries is compared separately.
        EXPECT_EQ(named, printable);
        EXPECT_EQ(entries, printable.size()) << "a code named twice";
    }
}

TEST_F(brailleShippedFiles, TheFilesAreWindows1250WithCrLfLineEnds)
{
    for (const std::string name : {"czech.kbt", "czech.kky", "english.kky", "slovak.kky"}) {
        SCOPED_TRACE(name);
        std::ifstream in(data(name), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A file that cannot be opened also ends up here with no bytes, and stopping keeps the
        // checks below from running on nothing.
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes.ends_with("\r\n"));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\n') {
                // The test for i > 0 comes first, so an LF as the very first byte is reported
                // without reading before the start of the text.
                ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at byte " << i;
            }
        // UTF-8 would show its lead bytes 0xC3/0xC4/0xC5 followed by a
        // continuation byte; Windows-1250 Czech text has none of these pairs.
        EXPECT_EQ(bytes.find("\xC4\x8D"), std::string::npos) << "UTF-8 č";
        EXPECT_EQ(bytes.find("\xC3\xA1"), std::string::npos) << "UTF-8 á";
    }
}

} // namespace
} // namespace kalmira
