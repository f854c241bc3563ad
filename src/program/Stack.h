#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The return stack of the built-in program: BASIC's GOSUB pushes the line to
// come back to, RETURN pops it.
namespace kalmira {

struct stackNode {
    stackNode(std::int32_t nodeValue, std::unique_ptr<stackNode> below);
    // Unlinks the nodes below one by one, so that a deep stack cannot exhaust
    // the call stack while it is released.
    ~stackNode();
    stackNode(const stackNode&) = delete;
    stackNode& operator=(const stackNode&) = delete;

    std::int32_t value;
    std::unique_ptr<stackNode> link; // the node below; none for the bottom one
};

// The top node; none when the stack is empty.
extern std::unique_ptr<stackNode> returnStack;

// Releases every node.
void stackClear();

// A new node holding value becomes the top.
void stackPush(std::int32_t value);

// Removes the top node and returns its value. The program pops only after a
// push; should an empty stack be popped anyway it stays empty and gives 0, a
// line number no BASIC program has, rather than failing.
std::int32_t stackPop();

// Nodes created and not yet released: lets tests see that nothing leaks.
std::size_t stackNodesAlive();

} // namespace kalmira
