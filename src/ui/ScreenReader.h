#pragma once

#include <QObject>

#include <functional>
#include <optional>

class QAccessibleEvent;

// Living beside a screen reader. The program speaks for itself; a screen
// reader speaks too. Where both would say the same thing, one of them keeps
// quiet: the program leaves message boxes and the names of the controls a
// focus reaches to the screen reader, and the screen reader is not told of
// what the program speaks itself (a running program's prints, the voice
// dialog's values in the voice being chosen).
namespace kalmira {

// Whether a screen reader runs: the desktop's accessibility status says that
// one may (org.a11y.Status ScreenReaderEnabled or IsEnabled) and some
// assistive technology listens for the applications' events, so that a flag
// left behind by a screen reader that ended counts as none; false without
// a session bus.
//
// The desktop is asked on a thread of its own, about twice a second while
// someone asks here, and this returns its latest answer at once: a bus that
// does not answer never holds up the window. Only the first question, and
// one after a long pause, waits for the answer, and that briefly.
bool screenReaderRunning();

// Tests decide the answer; nullopt asks the desktop again.
void setScreenReaderRunningForTests(std::optional<bool> running);

// Accessibility events for which this returns true are not passed to the
// screen reader. One filter at a time; an empty one passes everything.
using AccessibilityEventFilter = std::function<bool(QAccessibleEvent* event)>;
void setAccessibilityEventFilter(AccessibilityEventFilter filter);

// Tests see the events the filter passes instead of the platform's bridge;
// an empty one restores the bridge.
void setAccessibilityBridgeForTests(std::function<void(QAccessibleEvent* event)> bridge);

} // namespace kalmira
