#include "runtime/Numbers.h"
#include "runtime/Screen.h"
#include "support/FakeHost.h"

#include <gtest/gtest.h>

#include <limits>

namespace kalmira {
namespace {

struct NumberCase {
    double value;
    char separator;
    const char* text;
};

TEST(NumberToText, GeneralFormatWithFifteenDigits)
{
    const NumberCase cases[] = {
        {0, ',', "0"},
        {-0.0, ',', "0"},
        {-5, ',', "-5"},
        {600, ',', "600"},
        {2.5, ',', "2,5"},
        {2.5, '.', "2.5"},
        {1.0 / 3, ',', "0,333333333333333"},
        {-1.0 / 3, '.', "-0.333333333333333"},
        {2.0 / 3, '.', "0.666666666666667"},
        {0.05, ',', "0,05"},
        {0.0001, ',', "0,0001"},
        {0.00012345, '.', "0.00012345"},
        {1e-5, ',', "1E-5"},
        {-1.5e-7, '.', "-1.5E-7"},
        {123456789012345, ',', "123456789012345"},
        {999999999999999, '.', "999999999999999"},
        {1234567890123456, ',', "1,23456789012346E15"},
        {1e15, ',', "1E15"},
        {1.5e20, ',', "1,5E20"},
        {1e100, '.', "1E100"},
        {1e-300, '.', "1E-300"},
        {0.1 + 0.2, '.', "0.3"},
        {100, '.', "100"},
        {12.75, ',', "12,75"},
    };
    for (const auto& c : cases) {
        setDecimalSeparator(c.separator);
        EXPECT_EQ(numberToText(c.value), c.text) << "value " << c.value;
    }
    setDecimalSeparator('.');
}

TEST(NumberToText, NonFiniteValuesHaveAText)
{
    EXPECT_EQ(numberToText(std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(numberToText(-std::numeric_limits<double>::infinity()), "-INF");
    EXPECT_EQ(numberToText(std::numeric_limits<double>::quiet_NaN()), "NAN");
}

TEST(PrintNumber, JoinsTheRowAndIsASeparateUtterance)
{
    test::FakeHost host;
    test::resetScreenState();
    printText("nep\xF8\xEDtel je ", 1);
    const int col = screenCursor.getCol();
    printNumber(1, 600);
    printText(" kilometr\xF9 od c\xEDle.", 0);
    EXPECT_EQ(screenLines()[0].substr(0, 15), "nep\xF8\xEDtel je 600");
    ASSERT_EQ(host.spoken.size(), 3u);
    EXPECT_EQ(host.spoken[1].text, "600");
    EXPECT_EQ(col + 3, 15);
}

TEST(PrintNumber, NegativeNumberIsSpokenWithItsSignAndNoPause)
{
    test::FakeHost host;
    test::resetScreenState();
    printNumber(0, -5);
    EXPECT_TRUE(host.sleeps.empty());
    ASSERT_EQ(host.spoken.size(), 1u);
    EXPECT_EQ(host.spoken[0].text, "-5");
    EXPECT_EQ(screenCursor.getRow(), 1);
}

TEST(PrintNumber, FractionBelowOneIsSpokenWithoutThePunctuationPause)
{
    test::FakeHost host;
    test::resetScreenState();
    setDecimalSeparator(',');
    printNumber(2, 0.5);
    setDecimalSeparator('.');
    EXPECT_TRUE(host.sleeps.empty());
    ASSERT_EQ(host.spoken.size(), 1u);
    EXPECT_EQ(host.spoken[0].text, "0,5");
    EXPECT_EQ(screenCursor.getCol(), 8);
}

} // namespace
} // namespace kalmira
