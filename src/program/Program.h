#pragma once

#include <cstdint>

namespace kalmira {

// The built-in BASIC program, the rockets game, run by the Start command
// until the player quits or declines another game. Errors of the sound
// commands and RunAborted pass through it unhandled.
void runProgram();

// The game's variables. The program sets them to zero when it starts; they
// keep their last values after it returns.
extern double hits;            // rockets shot down in the current game
extern std::int64_t stepPolls; // polls per enemy step: the enemy's slowness
extern double playerTuning;    // 100..800
extern double enemyTuning;     // 700 down to 100; minus 100 is the distance in km
extern double pollCount;       // counted polls in the current step, from 1
extern double shots;           // space presses since the last tuning key

} // namespace kalmira
