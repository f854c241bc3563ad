#include "ui/KeyPreview.h"

#include "ui/QtKeys.h"

#include <QByteArray>
#include <QKeyEvent>

#include <xcb/xcb.h>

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

void KeyPreview::noteSystemKey(quint32 scanCode, bool press, unsigned long long stamp)
{
    if (systemKeys_.size() == kMaxSystemKeys)
        systemKeys_.pop_front();
    systemKeys_.push_back({scanCode, press, stamp});
}

unsigned long long KeyPreview::stampOf(const QInputEvent& event)
{
    const QEvent::Type type = event.type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return event.timestamp();
    const auto& key = static_cast<const QKeyEvent&>(event);
    const bool press = type == QEvent::KeyPress;
    const quint32 scanCode = key.nativeScanCode();
    const auto sameKey = [&](const SystemKey& k) {
        return k.scanCode == scanCode && k.press == press &&
               (key.timestamp() == 0 || k.stamp == key.timestamp());
    };
    const auto found = std::find_if(systemKeys_.begin(), systemKeys_.end(), sameKey);
    if (found == systemKeys_.end())
        return key.timestamp();
    const unsigned long long stamp = found->stamp;
    systemKeys_.erase(found);
    return key.timestamp() != 0 ? key.timestamp() : stamp;
}

bool SystemKeyStamps::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto responseType = static_cast<quint8>(event->response_type & ~0x80);
    if (responseType == XCB_KEY_PRESS || responseType == XCB_KEY_RELEASE) {
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        keys_.noteSystemKey(key->detail, responseType == XCB_KEY_PRESS, key->time);
    }
    return false;
}

} // namespace kalmira
