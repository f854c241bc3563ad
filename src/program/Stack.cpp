#include "program/Stack.h"

#include <utility>

namespace kalmira {

std::unique_ptr<stackNode> returnStack;

namespace {
std::size_t nodesAlive = 0;
} // namespace

stackNode::stackNode(std::int32_t nodeValue, std::unique_ptr<stackNode> below)
    : value(nodeValue), link(std::move(below))
{
    ++nodesAlive;
}

stackNode::~stackNode()
{
    // Each assignment frees one node whose own link is already empty.
    while (link)
        link = std::move(link->link);
    --nodesAlive;
}

void stackClear()
{
    returnStack.reset();
}

void stackPush(std::int32_t value)
{
    returnStack = std::make_unique<stackNode>(value, std::move(returnStack));
}

std::int32_t stackPop()
{
    if (!returnStack)
        return 0;
    const std::int32_t value = returnStack->value;
    returnStack = std::move(returnStack->link);
    return value;
}

std::size_t stackNodesAlive()
{
    return nodesAlive;
}

} // namespace kalmira
