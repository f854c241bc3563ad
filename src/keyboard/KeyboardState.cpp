#include "keyboard/KeyboardState.h"

namespace kalmira {

bool brailleKeys = false;
std::int32_t echoMode = 0;
bool autoChange = false;

} // namespace kalmira
