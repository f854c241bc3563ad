#pragma once

#include <cstdint>

// Keyboard settings shared with the settings file and the status bar.
namespace kalmira {

extern bool brailleKeys;      // the six-key braille keyboard is on
extern std::int32_t echoMode; // 0 sounds, 1 characters, 2 words
extern bool autoChange;       // stored only; cleared when braille keys go on

} // namespace kalmira
