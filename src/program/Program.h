#pragma once

namespace kalmira {

// The built-in BASIC program, run by the Start command until it returns.
void runProgram();

} // namespace kalmira
