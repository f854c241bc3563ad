#pragma once

#include <functional>

namespace kalmira {

// What the runtime needs of the world around it. The main window implements
// it over Qt's event loop; tests fake it.
class Host {
public:
    virtual ~Host() = default;

    // Handles the window messages that are waiting, once, and returns. Key,
    // menu and timer handlers run inside it.
    virtual void processMessages() = 0;

    // Handles window messages, sleeping until at least one has come: the wait
    // of a sound command, which must cost no processor time.
    virtual void waitForMessages() = 0;

    // Whether a window message is known to wait, found out at next to no
    // cost: readKey asks on every poll and handles the messages only then,
    // and every few polls it handles them anyway, for what this cannot see.
    // A host that cannot tell cheaply says yes, and readKey then handles the
    // messages on every poll.
    virtual bool messagesWaiting() { return true; }

    // A monotonic clock in microseconds, from any fixed moment: what keeps a
    // program's polls on their schedule.
    virtual long long clockUs() const;

    // Handles window messages, sleeping until one comes or us microseconds
    // have passed: where polls that run ahead of their schedule wait, so
    // that a key ends the wait at once. A host that cannot wait (the
    // default) returns at once, and its polls run as fast as they can.
    virtual void waitForMessagesUs(long long us) { (void)us; }

    // Arms the main window's timer, whose handler clears soundWait. Zero
    // leaves it off.
    virtual void startSoundTimer(int ms) = 0;
    virtual void stopSoundTimer() = 0;

    // A plain sleep that handles no window messages.
    virtual void sleepMs(int ms) = 0;

    // The running program's own pause (BASIC's DELAY): the time passes on
    // the window's messages, so that keys, the menus, the close and
    // Ctrl+Break are handled during it. Returns when ms have passed, or
    // sooner once the run has been aborted or ended() says so after a
    // handled message. A host that cannot wait on its messages sleeps the
    // time (the default).
    virtual void pauseMs(int ms, const std::function<bool()>& ended)
    {
        (void)ended;
        sleepMs(ms);
    }

    // The screen rows or the print position changed; a view redraws.
    virtual void screenChanged() = 0;

    // The time stamp of the latest input event the window has seen, in the
    // window system's clock (milliseconds); 0 when it keeps none.
    virtual unsigned long long latestInputTime() const { return 0; }

    // Runs the call later on the UI thread, after the messages already
    // waiting; calls run in the order posted. Safe from any thread: it is how
    // the audio and synthesis threads hand work to the UI thread. A host
    // with no UI thread (the default) drops the call.
    virtual void postToUiThread(std::function<void()> call) { (void)call; }
};

// On while a sound command waits for its duration; the host's sound timer
// clears it when the duration is over, and a key's handler when it ends the
// sound early.
extern bool soundWait;

// The host in use. Until one is set, a host that handles nothing, sleeps for
// real and shows nothing.
Host& host();
void setHost(Host* newHost);

// Set once the main window has been closed during a run; the runtime's waits
// then raise RunAborted so that the built-in program unwinds.
extern bool runAborted;

// Raises RunAborted when the run must end. Called after each message pump.
void checkRunAborted();

// The running program's own pauses (punctuation, a game's rest): a plain
// sleep of the host, but none once the run has been aborted, which raises
// RunAborted instead so that a closed window is not kept waiting.
void programSleep(int ms);

} // namespace kalmira
