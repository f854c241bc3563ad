#include "program/Stack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kalmira {
namespace {

class StackTest : public ::testing::Test {
protected:
    void SetUp() override { stackClear(); }
    void TearDown() override { stackClear(); }
};

TEST_F(StackTest, PopsInTheReverseOrderOfThePushes)
{
    const std::int32_t values[] = {250, std::numeric_limits<std::int32_t>::min(), 0, -7,
                                   std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t v : values)
        stackPush(v);
    ASSERT_NE(returnStack, nullptr);
    EXPECT_EQ(returnStack->value, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(returnStack->link->value, -7);

    for (int i = 4; i >= 0; --i)
        EXPECT_EQ(stackPop(), values[i]);
    EXPECT_EQ(returnStack, nullptr);
}

TEST_F(StackTest, EveryNodeIsReleasedByAPopOrAClear)
{
    ASSERT_EQ(stackNodesAlive(), 0u);
    stackPush(1);
    stackPush(2);
    EXPECT_EQ(stackNodesAlive(), 2u);
    stackPop();
    EXPECT_EQ(stackNodesAlive(), 1u);
    stackPop();
    EXPECT_EQ(stackNodesAlive(), 0u);

    // A deep stack too, released at once without recursing node by node.
    for (int i = 0; i < 1'000'000; ++i)
        stackPush(i);
    EXPECT_EQ(stackNodesAlive(), 1'000'000u);
    stackClear();
    EXPECT_EQ(stackNodesAlive(), 0u);
    EXPECT_EQ(returnStack, nullptr);

    // Usable again after a clear.
    stackPush(42);
    EXPECT_EQ(stackPop(), 42);
    EXPECT_EQ(stackNodesAlive(), 0u);
}

TEST_F(StackTest, PoppingAnEmptyStackGivesZeroAndLeavesItEmpty)
{
    EXPECT_EQ(stackPop(), 0);
    EXPECT_EQ(returnStack, nullptr);
    stackPush(5);
    stackPop();
    EXPECT_EQ(stackPop(), 0);
    EXPECT_EQ(stackNodesAlive(), 0u);
    stackClear(); // clearing an empty stack is harmless
    EXPECT_EQ(returnStack, nullptr);
}

} // namespace
} // namespace kalmira
