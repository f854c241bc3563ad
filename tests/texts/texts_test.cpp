/*
 * Checks the lookup that adds an offset to a language base and returns a Windows-1250 text, and
 * the language list read from the same table. The first tests use the table in place by default,
 * with blocks at 1000, 2000 and 3000. The CustomTable tests install small tables through setTable,
 * which is static state shared between tests, so their TearDown passes an empty table afterwards.
 * Most accented texts are compared as UTF-8.
 */
#include "base/Cp1250.h"
#include "texts/ResourceLocalizer.h"

#include <gtest/gtest.h>

namespace kalmira {
namespace {

std::string utf8Text(int base, int offset)
{
    return cp1250ToUtf8(TResourceLocalizer::GetText(base, offset));
}

TEST(Texts, EveryLanguageHasAllFiftySevenTexts)
{
    for (int base : {1000, 2000, 3000}) {
        for (int offset = 0; offset < 57; ++offset)
            EXPECT_FALSE(TResourceLocalizer::GetText(base, offset).empty()) << base + offset;
        // Offsets 0 to 56 make the 57 texts, so 57 is the first that must come back empty.
        EXPECT_TRUE(TResourceLocalizer::GetText(base, 57).empty()) << base;
    }
    EXPECT_TRUE(TResourceLocalizer::GetText(4000, 0).empty());
}

// The interpreter's texts stand apart from the window's, so that a window
// text asked for a little past its range (echo mode 9) still finds none.
TEST(Texts, TheInterpretersTextsFollowAGap)
{
    for (int base : {1000, 2000, 3000}) {
        // ASSERT rather than EXPECT: one stray text in the gap ends the test instead of reporting
        // up to 143 failures.
        for (int offset = 57; offset < 200; ++offset)
            ASSERT_TRUE(TResourceLocalizer::GetText(base, offset).empty()) << base + offset;
        for (int offset = 200; offset <= 226; ++offset)
            EXPECT_FALSE(TResourceLocalizer::GetText(base, offset).empty()) << base + offset;
        EXPECT_TRUE(TResourceLocalizer::GetText(base, 227).empty()) << base;
        for (int offset = 240; offset <= 243; ++offset)
            EXPECT_FALSE(TResourceLocalizer::GetText(base, offset).empty()) << base + offset;
        EXPECT_FALSE(TResourceLocalizer::GetText(base, 250).empty()) << base + 250;
        for (int offset = 260; offset <= 277; ++offset)
            EXPECT_FALSE(TResourceLocalizer::GetText(base, offset).empty()) << base + offset;
        EXPECT_TRUE(TResourceLocalizer::GetText(base, 278).empty()) << base;
    }
    EXPECT_EQ(utf8Text(2000, 200), "&Open program...");
}

TEST(Texts, LookupsByBaseAndOffset)
{
    // Only the sum counts: 1001 + 1 finds entry 1002, the text of base 1000 at offset 2, while
    // 1001 + 56 lands on 1057, just past the block.
    const struct {
        int base, offset;
        const char* utf8;
    } cases[] = {
        {2000, 3, "&Start"},
        {1000, 3, "&Spustit"},
        {3000, 3, "&Spustiť"},
        {3000, 57, ""},
        {2000, 44, "Please retype"},
        {2000, 50, "Words"},
        {1000, 50, "Slova"},
        {3000, 50, "Slová"},
        {1000, 25, "hotovo"},
        {2000, 25, "ready"},
        {1000, 1, "Překladač Kalmira Basicu"},
        {3000, 36, "O programe"},
        {3000, 37, "verzia"},
        {1001, 1, "&Program"}, // a base a little off a block start shifts the texts
        {1001, 56, ""},
        {-5000, 0, ""},
        {2147483647, 56, ""}, // no overflow past the 32-bit range
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8Text(c.base, c.offset), c.utf8) << c.base << "+" << c.offset;
}

TEST(Texts, CzechLettersArriveAsWindows1250)
{
    // The literal is split after \xC8 because a hex escape takes in every hex digit that follows,
    // and "e" is one.
    EXPECT_EQ(TResourceLocalizer::GetText(1000, 0), "\xC8"
                                                    "e\x9Atina");
    EXPECT_EQ(TResourceLocalizer::GetText(1000, 42), "Nelze nal\xE9zt soubor");
}

TEST(Texts, ListLanguagesGivesTheThreeBlocksInOrder)
{
    // The stale entry shows that the list is replaced, not appended to.
    std::vector<LanguageItem> list{{"stale", 1}};
    TResourceLocalizer::ListLanguages(list);
    // Must be an ASSERT, since the lines below index the list.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(cp1250ToUtf8(list[0].name), "Čeština");
    EXPECT_EQ(list[0].base, 1000);
    EXPECT_EQ(list[1].name, "English");
    EXPECT_EQ(list[1].base, 2000);
    EXPECT_EQ(cp1250ToUtf8(list[2].name), "Slovenčina");
    EXPECT_EQ(list[2].base, 3000);
}

class CustomTable : public ::testing::Test {
protected:
    void TearDown() override { TResourceLocalizer::setTable({}); }
};

TEST_F(CustomTable, LongTextIsCutTo255Characters)
{
    // Static storage keeps the characters behind c_str() and the table alive until TearDown, which
    // runs after the body's locals are gone.
    static const std::string longText(300, 'x');
    static const TextEntry table[] = {{1000, "Lang"}, {1001, longText.c_str()}};
    TResourceLocalizer::setTable(table);
    EXPECT_EQ(TResourceLocalizer::GetText(1000, 1), std::string(255, 'x'));
}

TEST_F(CustomTable, LanguageListEndsAtTheFirstMissingBlockAndAFourthBlockNeedsNoCode)
{
    // With no entry at 5000 the listing stops after 4000, so "F" at 6000 is left out.
    static const TextEntry table[] = {{1000, "A"}, {2000, "B"}, {3000, "C"}, {4000, "D"}, {6000, "F"}};
    TResourceLocalizer::setTable(table);
    std::vector<LanguageItem> list;
    TResourceLocalizer::ListLanguages(list);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3].name, "D");
    EXPECT_EQ(list[3].base, 4000);
}

TEST_F(CustomTable, EmptyTableGivesNoLanguages)
{
    // Without an entry at 1000 the listing ends at once, and 2000 is not reached.
    static const TextEntry table[] = {{2000, "only English"}};
    TResourceLocalizer::setTable(table);
    std::vector<LanguageItem> list{{"x", 1}};
    TResourceLocalizer::ListLanguages(list);
    EXPECT_TRUE(list.empty());
}

} // namespace
} // namespace kalmira
