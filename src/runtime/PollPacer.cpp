#include "runtime/PollPacer.h"

#include "base/Host.h"

#include <algorithm>

namespace kalmira {

void PollPacer::poll(Host& host)
{
    if (--untilLook_ > 0) {
        if (host.messagesWaiting())
            host.processMessages();
        return;
    }
    look(host);
}

void PollPacer::restart()
{
    started_ = false;
    lookEvery_ = 1;
    untilLook_ = 1;
}

void PollPacer::look(Host& host)
{
    long long now = host.clockUs();
    if (!started_) {
        started_ = true;
        scheduleStartUs_ = now;
        schedulePolls_ = 0;
    } else {
        schedulePolls_ += lookEvery_;
        // Slow polls (a program that computes between them) look more
        // often, so that a message never waits long for the next look.
        const long long took = now - lastLookUs_;
        if (took > kLookUs)
            lookEvery_ = static_cast<int>(std::max<long long>(1, lookEvery_ * kLookUs / took));
        else if (took < kLookUs / 4)
            lookEvery_ = std::min(kLookPolls, lookEvery_ * 2);

        const long long ahead = scheduleStartUs_ + schedulePolls_ * kNominalPollUs - now;
        if (ahead < -kGapUs || ahead > kGapUs) {
            // Behind by more than is worth making up, or a clock that is not
            // the one the schedule began on: begin anew here.
            scheduleStartUs_ = now;
            schedulePolls_ = 0;
            lookEvery_ = 1;
        } else if (ahead > kSleepAheadUs) {
            host.waitForMessagesUs(ahead);
            now = host.clockUs();
        }
    }
    host.processMessages();
    lastLookUs_ = now;
    untilLook_ = lookEvery_;
}

} // namespace kalmira
