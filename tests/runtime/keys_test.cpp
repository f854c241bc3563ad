#include "base/Error.h"
#include "runtime/Keys.h"
#include "support/FakeHost.h"

#include <gtest/gtest.h>

namespace kalmira {
namespace {

class KeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        keyBuffer.clear();
        runAborted = false;
    }
    void TearDown() override { runAborted = false; }
    test::FakeHost host;
};

TEST_F(KeysTest, ReadKeyHandlesMessagesOnceAndEmptiesTheSlot)
{
    host.onPump = [] { keyBuffer = std::string(1, 'a'); };
    EXPECT_EQ(readKey(), "a");
    EXPECT_EQ(host.pumps, 1);
    host.onPump = nullptr;
    EXPECT_EQ(readKey(), "");
    EXPECT_EQ(host.pumps, 2);
}

TEST_F(KeysTest, TwoKeysBetweenReadsLeaveOnlyTheLater)
{
    host.onPump = [] {
        keyBuffer = "x";
        keyBuffer = "y";
    };
    EXPECT_EQ(readKey(), "y");
}

TEST_F(KeysTest, KeyTypedBeforeARunIsStillThere)
{
    keyBuffer = "n";
    EXPECT_EQ(readKey(), "n");
}

TEST_F(KeysTest, ReadKeyNeverWaits)
{
    EXPECT_EQ(readKey(), "");
    EXPECT_TRUE(host.sleeps.empty());
}

TEST_F(KeysTest, ClosedWindowUnwindsTheProgramAtTheNextRead)
{
    host.onPump = [] { runAborted = true; };
    EXPECT_THROW(readKey(), RunAborted);
}

TEST(Chr, IntegerPartModulo256)
{
    const struct {
        double code;
        unsigned char byte;
    } cases[] = {
        {65, 'A'}, {132, 132}, {136.9, 136}, {256 + 65, 'A'}, {-1, 255}, {0, 0}, {255.5, 255}, {1e18, 0},
    };
    for (const auto& c : cases) {
        const std::string s = chr(c.code);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(static_cast<unsigned char>(s[0]), c.byte) << "code " << c.code;
    }
}

} // namespace
} // namespace kalmira
