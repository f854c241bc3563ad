#pragma once

#include <filesystem>
#include <utility>

#include <string>
#include <string_view>
#include <unistd.h>

// Writing files that a user keeps (the settings file, the memory image) so
// that a refused, failed or interrupted write never leaves them truncated:
// the new content goes to a file beside the old one and replaces it in one
// rename.
namespace kalmira {

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int newFd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = newFd;
    }
    // Hands the descriptor on; it is no longer closed here.
    int release() { return std::exchange(fd_, -1); }
    // Closes now and reports whether the close succeeded (it may report a
    // deferred write error).
    bool close()
    {
        const int old = std::exchange(fd_, -1);
        return old < 0 || ::close(old) == 0;
    }

private:
    int fd_;
};

// Writes all bytes, retrying after signals.
bool writeAll(int fd, std::string_view bytes);

// A new file beside a file it is to replace, removed unless it has been
// renamed over it: the old file stays whole until the new one is complete.
class TempFile {
public:
    explicit TempFile(const std::filesystem::path& besides);
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        file_.reset();
        if (!name_.empty() && !committed_)
            ::unlink(name_.c_str());
    }

    bool valid() const { return file_.valid(); }
    int fd() const { return file_.get(); }
    const std::string& name() const { return name_; }
    bool close() { return file_.close(); }
    bool renameTo(const std::string& target)
    {
        committed_ = ::rename(name_.c_str(), target.c_str()) == 0;
        return committed_;
    }

private:
    Fd file_;
    std::string name_;
    bool committed_ = false;
};

// A file that is a link is replaced where the link points, so that the link
// survives.
std::string resolvedTarget(const std::string& path);

// Removes what writes of the file that were killed half-way left beside it:
// the new files that never replaced it (".<name>.<8 hex digits>"). Only
// plain files of that exact name that have not changed for a while go, so
// that a write under way in another instance of the program is left alone.
// Best effort: nothing is reported.
void removeLeftoverTempFiles(const std::string& path);

// Makes the rename of a replaced file durable; best effort.
void syncFolderOf(const std::string& file);

// The absolute, normalized spelling of a path, for messages.
std::string absolutePath(const std::string& path);

// Replaces the whole file with the bytes; false when the system refuses or
// the file is read-only. A replaced file keeps its permission bits.
bool replaceFile(const std::string& path, std::string_view bytes);

} // namespace kalmira
