#pragma once

#include "base/BrailleDisplay.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The braille display through BRLTTY's BrlAPI. A thread of its own connects,
// takes the display, writes and reads keys, so that a BRLTTY that is absent,
// slow or restarting never holds up the UI thread. Reports reach the UI
// thread through host().postToUiThread. See README.md for its thread.
namespace kalmira::platform {

class BrlapiDisplay final : public BrailleDisplay {
public:
    // Both reports run on the UI thread, never after the object is gone.
    // changed: the display was taken (cells() may have changed) or lost.
    using KeyReport = std::function<void(const BrailleKey&)>;
    using ChangeReport = std::function<void()>;

    // How long a failed or lost connection waits before the next try.
    static constexpr int kRetryMs = 2000;

    BrlapiDisplay(KeyReport onKey, ChangeReport onChange);
    ~BrlapiDisplay() override;
    BrlapiDisplay(const BrlapiDisplay&) = delete;
    BrlapiDisplay& operator=(const BrlapiDisplay&) = delete;

    // The window whose focus BRLTTY follows (an X window id); 0 when the
    // window system gives none. Takes effect at the next connection.
    void setWindowId(std::uint32_t windowId);

    // Held: the client connects and keeps trying until it has the display.
    // Not held: it lets the display go to whoever else wants it.
    void setHeld(bool held);

    // As the UI thread last heard it.
    int cells() const override { return cells_; }
    void write(const std::string& text, int cursor) override;

    // The key of the display a BrlAPI key code stands for (commands, not a
    // driver's own key names), or none for a key the program has no use for.
    static std::optional<BrailleKey> keyOf(std::uint64_t code);

    struct Shared; // with the client's thread, which may outlive the object

    // The client's report of the display's width (0: lost), on the UI thread.
    void cellsReported(int cells);

private:
    std::shared_ptr<Shared> shared_;
    int cells_ = 0;
};

} // namespace kalmira::platform
