#include "base/Host.h"

#include "base/Error.h"

#include <chrono>
#include <thread>

namespace kalmira {
namespace {

class NullHost final : public Host {
public:
    void processMessages() override {}
    // With no window there is no key and no timer to end a wait.
    void waitForMessages() override { soundWait = false; }
    void startSoundTimer(int) override {}
    void stopSoundTimer() override {}
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void screenChanged() override {}
};

NullHost nullHost;
Host* current = &nullHost;

} // namespace

long long Host::clockUs() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

bool runAborted = false;
bool soundWait = false;

Host& host()
{
    return *current;
}

void setHost(Host* newHost)
{
    current = newHost ? newHost : &nullHost;
}

void checkRunAborted()
{
    if (runAborted)
        throw RunAborted();
}

void programSleep(int ms)
{
    checkRunAborted();
    current->sleepMs(ms);
}

} // namespace kalmira
