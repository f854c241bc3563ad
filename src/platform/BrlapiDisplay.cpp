#include "platform/BrlapiDisplay.h"

#include "base/Cp1250.h"
#include "base/Host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <brlapi.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kalmira::platform {

// What the UI thread and the client's thread share. Everything but owner is
// guarded by mutex; owner is the UI thread's alone.
struct BrlapiDisplay::Shared {
    std::mutex mutex;
    std::condition_variable wake; // the waits while not connected
    int eventFd = -1;             // the wait while connected: beside BrlAPI's socket
    bool stop = false;
    bool held = false;
    std::uint32_t windowId = 0;
    bool writePending = false;
    std::string text; // UTF-8
    int cursor = -1;
    bool finished = false;
    std::condition_variable finishedWake;

    BrlapiDisplay* owner = nullptr; // UI thread only; null once the object is gone
    KeyReport onKey;
    ChangeReport onChange;

    // Wakes the client's thread from either of its waits; call under mutex.
    void notify()
    {
        wake.notify_all();
        const std::uint64_t one = 1;
        if (eventFd >= 0)
            (void)!::write(eventFd, &one, sizeof one);
    }
};

namespace {

// The library's default answer to an error the server reports on a request
// that waits for none (a write to a display of no cells, say) is to abort
// the process. A refused write is no reason to end a run.
void BRLAPI_STDCALL ignoreException(brlapi_handle_t*, int, brlapi_packetType_t, const void*, size_t) {}

// The largest display the program writes to; anything wider is a fault of
// the server, not a display.
constexpr unsigned kMaxCells = 256;

void postCells(const std::shared_ptr<BrlapiDisplay::Shared>& shared, int cells);

class Client {
public:
    explicit Client(std::shared_ptr<BrlapiDisplay::Shared> shared)
        : shared_(std::move(shared)), handleStore_(brlapi_getHandleSize()),
          handle_(reinterpret_cast<brlapi_handle_t*>(handleStore_.data()))
    {
    }

    void run()
    {
        std::unique_lock lock(shared_->mutex);
        while (!shared_->stop) {
            if (!shared_->held) {
                disconnect(true);
                shared_->wake.wait(lock, [this] { return shared_->stop || shared_->held; });
                continue;
            }
            if (!connected_) {
                const std::uint32_t windowId = shared_->windowId;
                lock.unlock();
                const bool ok = connect(windowId);
                lock.lock();
                if (!ok) {
                    shared_->wake.wait_for(lock, std::chrono::milliseconds(BrlapiDisplay::kRetryMs),
                                           [this] { return shared_->stop || !shared_->held; });
                    continue;
                }
                // What was asked before was meant for no display; the UI
                // writes again when it hears of this one.
                shared_->writePending = false;
                postCells(shared_, cells_);
                continue;
            }
            std::string text;
            int cursor = -1;
            const bool write = shared_->writePending;
            if (write) {
                text.swap(shared_->text);
                cursor = shared_->cursor;
                shared_->writePending = false;
            }
            lock.unlock();
            // Keys and the server's reports first: a write at a width the
            // display no longer has is refused, and the connection with it.
            bool alive = readKeys();
            bool resized = alive && takeSizeChange();
            if (alive && !resized && write)
                alive = writeText(text, cursor) && readKeys();
            // A report read with the write's answer is not waited on.
            resized = resized || (alive && takeSizeChange());
            alive = alive && (resized || waitForInput());
            lock.lock();
            if (resized) {
                // What the UI asked for was laid out for the old width; it
                // writes again when it hears of the new one.
                shared_->writePending = false;
                postCells(shared_, cells_);
            }
            if (!alive) {
                disconnect(true);
                shared_->wake.wait_for(lock, std::chrono::milliseconds(BrlapiDisplay::kRetryMs),
                                       [this] { return shared_->stop; });
            }
        }
        disconnect(false);
        shared_->finished = true;
        shared_->finishedWake.notify_all();
    }

private:
    bool connect(std::uint32_t windowId)
    {
        // No settings of our own: BRLAPI_HOST and BRLAPI_AUTH (or the
        // defaults) say where the server is and how to prove who we are.
        fd_ = brlapi__openConnection(handle_, nullptr, nullptr);
        if (fd_ < 0)
            return false;
        brlapi__setExceptionHandler(handle_, ignoreException);
        connected_ = true;
        unsigned width = 0;
        unsigned height = 0;
        if (brlapi__getDisplaySize(handle_, &width, &height) < 0 || width == 0) {
            // A server with no display yet (its driver still looking for
            // one) is tried again later, when it may have one.
            disconnect(false);
            return false;
        }
        // The window's own path: BRLTTY gives the display to the client of
        // the window that has the focus, as it does for any desktop client.
        // Without a window, or where that is refused, the root: the default
        // client, which is what a server without a screen driver shows.
        int entered = -1;
        if (windowId != 0) {
            const int path = static_cast<int>(windowId & 0x7FFFFFFF);
            entered = brlapi__enterTtyModeWithPath(handle_, &path, 1, nullptr);
        }
        if (entered < 0)
            entered = brlapi__enterTtyModeWithPath(handle_, nullptr, 0, nullptr);
        if (entered < 0) {
            disconnect(false);
            return false;
        }
        // Characters, not dots: BRLTTY translates the braille keys with the
        // user's text table, the one that renders what we write.
        const brlapi_param_retainDots_t retainDots = 0;
        brlapi__setParameter(handle_, BRLAPI_PARAM_RETAIN_DOTS, 0, BRLAPI_PARAMF_LOCAL, &retainDots,
                             sizeof retainDots);
        cells_ = static_cast<int>(std::min(width, kMaxCells));
        // A display with a split mode, or another display plugged in, changes
        // its width under the connection; the server says so.
        brlapi_param_displaySize_t size{};
        sizeChanged_ = false;
        brlapi__watchParameter(handle_, BRLAPI_PARAM_DISPLAY_SIZE, 0, BRLAPI_PARAMF_GLOBAL, &sizeReported,
                               this, &size, sizeof size);
        return true;
    }

    // Called inside BrlAPI's own calls on this thread. The value it brings
    // is not trusted (BrlAPI 0.8 hands it on in the server's byte order):
    // the size is asked again.
    static void BRLAPI_STDCALL sizeReported(brlapi_param_t, brlapi_param_subparam_t, brlapi_param_flags_t,
                                            void* client, const void*, size_t)
    {
        static_cast<Client*>(client)->sizeChanged_ = true;
    }

    // True when the display's width changed since it was last looked at.
    bool takeSizeChange()
    {
        if (!sizeChanged_)
            return false;
        sizeChanged_ = false;
        brlapi_param_displaySize_t size{};
        if (brlapi__getParameter(handle_, BRLAPI_PARAM_DISPLAY_SIZE, 0, BRLAPI_PARAMF_GLOBAL, &size,
                                 sizeof size) != static_cast<ssize_t>(sizeof size))
            return false;
        const int width = static_cast<int>(std::min<unsigned>(size.columns, kMaxCells));
        if (width == cells_)
            return false;
        cells_ = width;
        return true;
    }

    void disconnect(bool report)
    {
        if (!connected_)
            return;
        brlapi__closeConnection(handle_);
        connected_ = false;
        fd_ = -1;
        cells_ = 0;
        if (report)
            postCells(shared_, 0);
    }

    // False when the connection is gone. The text is written over exactly
    // the cells the display has now, whatever width it was laid out for: a
    // write past the display's end is refused (and may bring BRLTTY 6.5
    // down), and one short of it would leave old cells standing.
    bool writeText(const std::string& text, int cursor)
    {
        if (cells_ <= 0)
            return true;
        std::string shown;
        int count = 0;
        for (std::size_t i = 0; i < text.size() && count < cells_; ++count) {
            std::size_t end = i + 1;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
            shown.append(text, i, end - i);
            i = end;
        }
        shown.append(static_cast<std::size_t>(cells_ - count), ' ');
        brlapi_writeArguments_t arguments = BRLAPI_WRITEARGUMENTS_INITIALIZER;
        arguments.regionBegin = 1;
        arguments.regionSize = cells_;
        arguments.text = shown.c_str();
        arguments.textSize = static_cast<int>(shown.size());
        arguments.charset = const_cast<char*>("UTF-8");
        arguments.cursor = cursor < 0 || cursor >= cells_ ? BRLAPI_CURSOR_OFF : cursor + 1;
        if (brlapi__write(handle_, &arguments) >= 0)
            return true;
        return !lost();
    }

    // Hands every key waiting to the UI thread; false when the connection is
    // gone. A write that waited for its answer may have read keys that came
    // first, so this runs after every write as well as on input.
    bool readKeys()
    {
        for (;;) {
            brlapi_keyCode_t code = 0;
            const int got = brlapi__readKeyWithTimeout(handle_, 0, &code);
            if (got < 0 && interrupted())
                continue; // keys may still wait behind the report
            if (got < 0)
                return !lost();
            if (got == 0)
                return true;
            if (const auto key = BrlapiDisplay::keyOf(code)) {
                const BrailleKey pressed = *key;
                host().postToUiThread([shared = shared_, pressed] {
                    if (shared->owner != nullptr && shared->onKey)
                        shared->onKey(pressed);
                });
            }
        }
    }

    bool waitForInput()
    {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {shared_->eventFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            return true; // a signal: look again
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!::read(shared_->eventFd, &count, sizeof count);
        }
        // A closed socket reads as input: the next read of a key finds it.
        return true;
    }

    // A call cut short by a signal or by a report of the server (the
    // display's new size) is no lost connection.
    static bool interrupted()
    {
        return brlapi_error.brlerrno == BRLAPI_ERROR_LIBCERR && brlapi_error.libcerrno == EINTR;
    }

    static bool lost()
    {
        if (interrupted())
            return false;
        const int error = brlapi_error.brlerrno;
        return error == BRLAPI_ERROR_EOF || error == BRLAPI_ERROR_LIBCERR ||
               error == BRLAPI_ERROR_ILLEGAL_INSTRUCTION;
    }

    std::shared_ptr<BrlapiDisplay::Shared> shared_;
    std::vector<unsigned char> handleStore_;
    brlapi_handle_t* handle_;
    brlapi_fileDescriptor fd_ = -1;
    bool connected_ = false;
    int cells_ = 0;
    bool sizeChanged_ = false;
};

void postCells(const std::shared_ptr<BrlapiDisplay::Shared>& shared, int cells)
{
    host().postToUiThread([shared, cells] {
        if (shared->owner == nullptr)
            return;
        shared->owner->cellsReported(cells);
        if (shared->onChange)
            shared->onChange();
    });
}

} // namespace

BrlapiDisplay::BrlapiDisplay(KeyReport onKey, ChangeReport onChange) : shared_(std::make_shared<Shared>())
{
    shared_->owner = this;
    shared_->onKey = std::move(onKey);
    shared_->onChange = std::move(onChange);
    shared_->eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::thread([shared = shared_] { Client(shared).run(); }).detach();
}

BrlapiDisplay::~BrlapiDisplay()
{
    shared_->owner = nullptr;
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    shared_->notify();
    // A client caught in a connection that does not answer is left behind
    // rather than holding up the exit; it owns what it still uses.
    shared_->finishedWake.wait_for(lock, std::chrono::seconds(1), [this] { return shared_->finished; });
    if (shared_->finished && shared_->eventFd >= 0) {
        ::close(shared_->eventFd);
        shared_->eventFd = -1;
    }
}

void BrlapiDisplay::setWindowId(std::uint32_t windowId)
{
    const std::lock_guard lock(shared_->mutex);
    shared_->windowId = windowId;
}

void BrlapiDisplay::setHeld(bool held)
{
    const std::lock_guard lock(shared_->mutex);
    if (shared_->held == held)
        return;
    shared_->held = held;
    shared_->notify();
}

void BrlapiDisplay::write(const std::string& text, int cursor)
{
    if (cells_ <= 0)
        return;
    std::string utf8 = cp1250ToUtf8(text);
    const std::lock_guard lock(shared_->mutex);
    shared_->text = std::move(utf8);
    shared_->cursor = cursor;
    shared_->writePending = true;
    shared_->notify();
}

void BrlapiDisplay::cellsReported(int cells)
{
    cells_ = cells;
}

std::optional<BrailleKey> BrlapiDisplay::keyOf(std::uint64_t code)
{
    const std::uint64_t type = code & BRLAPI_KEY_TYPE_MASK;
    if (type == BRLAPI_KEY_TYPE_SYM) {
        const std::uint64_t sym = code & BRLAPI_KEY_CODE_MASK;
        std::uint64_t character = 0;
        if (sym & BRLAPI_KEY_SYM_UNICODE)
            character = sym & (BRLAPI_KEY_SYM_UNICODE - 1);
        else if (sym >= 0x20 && sym <= 0xFF) // the Latin-1 key symbols are their characters
            character = sym;
        if (character == ' ')
            return BrailleKey{BrailleCommand::Space, 0};
        if (character > ' ' && character <= 0x10FFFF)
            return BrailleKey{BrailleCommand::Character, static_cast<std::uint32_t>(character)};
        switch (sym) {
        case BRLAPI_KEY_SYM_LINEFEED: return BrailleKey{BrailleCommand::Enter, 0};
        case BRLAPI_KEY_SYM_BACKSPACE: return BrailleKey{BrailleCommand::Backspace, 0};
        case BRLAPI_KEY_SYM_ESCAPE: return BrailleKey{BrailleCommand::Escape, 0};
        case BRLAPI_KEY_SYM_LEFT: return BrailleKey{BrailleCommand::ArrowLeft, 0};
        case BRLAPI_KEY_SYM_RIGHT: return BrailleKey{BrailleCommand::ArrowRight, 0};
        case BRLAPI_KEY_SYM_UP: return BrailleKey{BrailleCommand::ArrowUp, 0};
        case BRLAPI_KEY_SYM_DOWN: return BrailleKey{BrailleCommand::ArrowDown, 0};
        default: return std::nullopt;
        }
    }
    if (type != BRLAPI_KEY_TYPE_CMD)
        return std::nullopt;
    const std::uint64_t block = code & BRLAPI_KEY_CMD_BLK_MASK;
    const auto argument = static_cast<std::uint32_t>(code & BRLAPI_KEY_CMD_ARG_MASK);
    if (block == BRLAPI_KEY_CMD_ROUTE)
        return BrailleKey{BrailleCommand::Route, argument};
    // Dots with no dot raised: the space bar of a braille keyboard whose
    // characters come as dots.
    if (block == BRLAPI_KEY_CMD_PASSDOTS && argument == 0)
        return BrailleKey{BrailleCommand::Space, 0};
    if (block != 0)
        return std::nullopt;
    switch (argument) {
    case BRLAPI_KEY_CMD_LNUP: return BrailleKey{BrailleCommand::LineUp, 0};
    case BRLAPI_KEY_CMD_LNDN: return BrailleKey{BrailleCommand::LineDown, 0};
    case BRLAPI_KEY_CMD_TOP:
    case BRLAPI_KEY_CMD_TOP_LEFT: return BrailleKey{BrailleCommand::Top, 0};
    case BRLAPI_KEY_CMD_BOT:
    case BRLAPI_KEY_CMD_BOT_LEFT: return BrailleKey{BrailleCommand::Bottom, 0};
    case BRLAPI_KEY_CMD_FWINLT:
    case BRLAPI_KEY_CMD_FWINLTSKIP: return BrailleKey{BrailleCommand::PanLeft, 0};
    case BRLAPI_KEY_CMD_FWINRT:
    case BRLAPI_KEY_CMD_FWINRTSKIP: return BrailleKey{BrailleCommand::PanRight, 0};
    default: return std::nullopt;
    }
}

} // namespace kalmira::platform
