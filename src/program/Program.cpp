#include "program/Program.h"

namespace kalmira {

// The rockets game is not carried yet: the Start command runs an empty
// program and prints "ready".
void runProgram() {}

} // namespace kalmira
