#include "runtime/Keys.h"

#include "base/Host.h"
#include "runtime/PollPacer.h"

#include <cmath>

namespace kalmira {

std::string keyBuffer;

namespace {
PollPacer pacer;
}

std::string readKey()
{
    pacer.poll(host());
    checkRunAborted();
    std::string key;
    key.swap(keyBuffer);
    return key;
}

void restartPollSchedule()
{
    pacer.restart();
}

std::string chr(double code)
{
    if (!std::isfinite(code))
        return std::string(1, '\0');
    double byte = std::fmod(std::trunc(code), 256.0);
    if (byte < 0)
        byte += 256.0;
    return std::string(1, static_cast<char>(static_cast<unsigned char>(byte)));
}

} // namespace kalmira
