#pragma once

namespace kalmira {

class Host;

// The pace of a program's polls. A program that waits for a key, or that
// counts its time in polls as the game does, calls readKey in a loop; one
// poll stands for kNominalPollUs, the same on every machine, so that the
// game's first enemy step lasts its 800000 polls, 0.8 s, plus its tone.
//
// Polls run far faster than that, so they run in short bursts and, once
// ahead of their schedule by more than kSleepAheadUs, wait on the window's
// messages until the schedule catches up: a key ends the wait at once, and
// the processor is idle meanwhile. On a machine slower than the schedule
// nothing waits. A poll handles the messages the host knows to be waiting;
// every few polls it looks at the clock and handles all messages whatever
// the host knows: every kLookPolls polls, or more often when the polls are
// slow, so that a look comes about every kLookUs of real time. When the
// schedule begins anew the looks begin at every poll and space out as the
// polls prove fast.
//
// The runtime's commands that take time (a print, a tone, a click, a pause,
// a typed line) restart the schedule at the next poll: that time is not
// owed to the polls that follow, so a tone or a spoken report lengthens a
// step as it always has. Any other lag (a late wake-up, a machine so busy
// that the program waits for a core, a handler run inside a poll) is caught
// up by polls that do not sleep, up to kGapUs; a longer one is forgiven
// rather than made up in a burst.
class PollPacer {
public:
    static constexpr long long kNominalPollUs = 1;
    static constexpr long long kSleepAheadUs = 2000;
    static constexpr long long kGapUs = 250000;
    static constexpr int kLookPolls = 512;
    static constexpr long long kLookUs = 500;

    // One poll: handles the waiting messages and keeps the schedule.
    void poll(Host& host);
    // The next poll looks at the clock and begins a new schedule.
    void restart();

private:
    void look(Host& host);

    bool started_ = false;
    long long scheduleStartUs_ = 0;
    long long schedulePolls_ = 0; // since the schedule began, at the last look
    long long lastLookUs_ = 0;
    int lookEvery_ = 1; // polls from one look to the next
    int untilLook_ = 1;
};

} // namespace kalmira
