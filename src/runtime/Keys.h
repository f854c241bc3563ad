#pragma once

#include <string>

namespace kalmira {

// The text of the last key delivered and not yet read; one slot, not a queue.
// Filled by the main window's key handlers, emptied by readKey.
extern std::string keyBuffer;

// Handles the waiting window messages once, then returns the buffer's content
// and empties it. Never waits: an empty text means that no key came.
std::string readKey();

// The one-character text of the integer part of code, modulo 256.
std::string chr(double code);

} // namespace kalmira
