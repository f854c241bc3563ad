#include "files/DataFile.h"

#include "base/Error.h"
#include "files/SafeFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace kalmira {

namespace {

FileKind kindOf(const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return FileKind::plain;
    if (S_ISDIR(st.st_mode))
        return FileKind::folder;
    if (S_ISFIFO(st.st_mode))
        return FileKind::fifo;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return FileKind::device;
    return FileKind::other;
}

// Opened without blocking (a FIFO's open would wait for a writer) and looked
// at before a byte is read.
int openWithoutBlocking(const std::string& path, FileBytes& result, struct stat& st)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        result.error = errno;
        if (result.error == ENOENT) {
            result.fault = ReadFault::missing;
        } else {
            // A folder cannot be opened for writing, but it can for reading;
            // what cannot be opened at all may still be one.
            result.fault = ReadFault::failed;
            if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
                result.fault = ReadFault::notAFile;
                result.kind = kindOf(st);
            }
        }
        return -1;
    }
    if (::fstat(fd.get(), &st) != 0) {
        result.error = errno;
        result.fault = ReadFault::failed;
        return -1;
    }
    result.kind = kindOf(st);
    if (result.kind != FileKind::plain) {
        result.fault = ReadFault::notAFile;
        return -1;
    }
    return fd.release();
}

} // namespace

FileKind fileKindAt(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileKind::missing : FileKind::other;
    return kindOf(st);
}

std::string notAFileReason(FileKind kind)
{
    switch (kind) {
    case FileKind::plain: return {};
    case FileKind::missing: return "it does not exist";
    case FileKind::folder: return "it is a folder, not a file";
    case FileKind::fifo: return "it is a FIFO, not a file";
    case FileKind::device: return "it is a device, not a file";
    case FileKind::other: break;
    }
    return "it is not a plain file";
}

FileBytes readPlainFile(const std::string& path, std::size_t maxBytes)
{
    FileBytes result;
    struct stat st {};
    Fd fd(openWithoutBlocking(path, result, st));
    if (!fd.valid())
        return result;
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        result.fault = ReadFault::tooLarge;
        return result;
    }
    // The size is only a hint (the file may grow while it is read): the
    // bound holds for what is read.
    result.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == result.bytes.size()) {
            if (result.bytes.size() > maxBytes) {
                result.fault = ReadFault::tooLarge;
                result.bytes.clear();
                return result;
            }
            result.bytes.resize(result.bytes.size() + 1);
        }
        const ssize_t got = ::read(fd.get(), result.bytes.data() + done, result.bytes.size() - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            result.fault = ReadFault::failed;
            result.bytes.clear();
            return result;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    result.bytes.resize(done);
    return result;
}

std::FILE* openPlainFile(const std::string& path)
{
    FileBytes result;
    struct stat st {};
    Fd fd(openWithoutBlocking(path, result, st));
    if (result.fault == ReadFault::missing)
        return nullptr;
    std::string message = "Unable to read " + absolutePath(path);
    if (result.fault == ReadFault::notAFile)
        throw Error(message + ": " + notAFileReason(result.kind));
    if (!fd.valid())
        throw Error(message + ": " + std::strerror(result.error));
    // A plain file's reads never block; the stream reads it as any file.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* stream = ::fdopen(fd.get(), "rb");
    if (stream == nullptr)
        throw Error(message + ": " + std::strerror(errno));
    static_cast<void>(fd.release());
    return stream;
}

} // namespace kalmira
