#include "runtime/Sound.h"

namespace kalmira {

bool deviceSounds = true;
int soundVolume = 0;
std::uint8_t lastTimbre = 1;
int lastDuration = 1;

} // namespace kalmira
