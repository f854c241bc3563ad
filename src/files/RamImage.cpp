/*
 * Moves the emulated memory between one process-wide array and a file: loading reads straight into
 * the array, and saving hands the whole array to replaceFile.
 */
#include "files/RamImage.h"

#include "base/Error.h"
#include "files/SafeFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace kalmira {

std::array<std::uint8_t, kRamSize> ramImage{};

void loadRamImage(const std::string& path)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so the S_ISREG test gets to
    // refuse it.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return;
        throw Error("Unable to read " + absolutePath(path));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Error("Unable to read " + absolutePath(path));
    // One read may give fewer bytes than asked. A 100-byte file gives 100, then 0 ends the loop.
    std::size_t done = 0;
    while (done < kRamSize) {
        const ssize_t got = ::read(fd.get(), ramImage.data() + done, kRamSize - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Error("Unable to read " + absolutePath(path));
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
}

void saveRamImage(const std::string& path)
{
    const std::string_view bytes(reinterpret_cast<const char*>(ramImage.data()), ramImage.size());
    if (!replaceFile(path, bytes))
        throw Error("Unable to write to " + absolutePath(path));
}

} // namespace kalmira
