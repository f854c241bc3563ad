#include "runtime/Keys.h"

#include "base/Host.h"

#include <cmath>

namespace kalmira {

std::string keyBuffer;

std::string readKey()
{
    host().processMessages();
    checkRunAborted();
    std::string key;
    key.swap(keyBuffer);
    return key;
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
