#include "runtime/Keys.h"

#include "base/Host.h"
#include "runtime/PollPacer.h"

#include <cmath>
#include <deque>

namespace kalmira {

std::string keyBuffer;
bool screenReaderNamesKeys = false;

namespace {
PollPacer pacer;
std::deque<TypedKey> typedKeys;
int lineInputDepth = 0;
} // namespace

void queueTypedKey(const std::string& text, bool control, bool namedByScreenReader)
{
    if (!text.empty() && typedKeys.size() < kMaxTypedKeys)
        typedKeys.push_back({text, control, namedByScreenReader});
}

bool takeTypedKey(TypedKey& key)
{
    if (typedKeys.empty())
        return false;
    key = std::move(typedKeys.front());
    typedKeys.pop_front();
    return true;
}

bool typedKeysWaiting()
{
    return !typedKeys.empty();
}

void clearTypedKeys()
{
    typedKeys.clear();
}

bool lineInputActive()
{
    return lineInputDepth > 0;
}

LineInputScope::LineInputScope()
{
    ++lineInputDepth;
}

LineInputScope::~LineInputScope()
{
    --lineInputDepth;
}

std::string readKey()
{
    pacer.poll(host());
    checkRunAborted();
    std::string key;
    key.swap(keyBuffer);
    typedKeys.clear();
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
