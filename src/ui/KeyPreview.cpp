#include "ui/KeyPreview.h"

#include "ui/QtKeys.h"

#include <QKeyEvent>

#include <algorithm>

namespace kalmira {

quint64 KeyPreview::physicalKeyOf(const QKeyEvent& event)
{
    // The scan code names the key itself; an event without one (a test's, a
    // synthesized one) falls back on Qt's key code.
    return event.nativeScanCode() != 0 ? 0x100000000ULL | event.nativeScanCode() : quint64(event.key());
}

int KeyPreview::press(const QKeyEvent& event)
{
    const quint64 physical = physicalKeyOf(event);
    const auto held = held_.find(physical);
    const int virtualKey = held != held_.end() ? held->second : virtualKeyOf(event);
    held_[physical] = virtualKey;
    return virtualKey;
}

int KeyPreview::release(const QKeyEvent& event)
{
    const quint64 physical = physicalKeyOf(event);
    const auto held = held_.find(physical);
    const int virtualKey = held != held_.end() ? held->second : virtualKeyOf(event);
    held_.erase(physical);
    return virtualKey;
}

bool KeyPreview::isHeld(int virtualKey) const
{
    return std::any_of(held_.begin(), held_.end(),
                       [&](const auto& entry) { return entry.second == virtualKey; });
}

void KeyPreview::noteInput(unsigned long long stamp)
{
    current_ = stamp;
    latest_ = std::max(latest_, stamp);
}

} // namespace kalmira
