/*
 * Replaces a file by writing the new bytes to a temporary file beside it and renaming that over
 * the target. replaceFile runs the steps in a fixed order: resolve a link, check the target,
 * write, copy the mode, flush, close, rename, flush the folder. When it returns false the target
 * has not been replaced, and the TempFile destructor unlinks whatever temporary was made.
 * removeLeftoverTempFiles recognises files by the same prefix and suffix rules the TempFile
 * constructor names them by, so the two must change together.
 */
#include "files/SafeFile.h"

#include <cerrno>
#include <chrono>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

namespace kalmira {

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take fewer bytes than asked; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

namespace {

constexpr int kTempSuffixLength = 8;
// A write takes milliseconds; a new file this old was left by one that died.
constexpr auto kLeftoverAge = std::chrono::seconds(10);

std::filesystem::path folderOf(const std::filesystem::path& file)
{
    // A bare file name has an empty parent, which cannot be opened as a folder, so "." stands in
    // for it.
    return file.has_parent_path() ? file.parent_path() : ".";
}

std::string tempPrefixFor(const std::filesystem::path& file)
{
    return "." + file.filename().string() + ".";
}

bool isTempSuffix(std::string_view suffix)
{
    return suffix.size() == kTempSuffixLength &&
           suffix.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace

TempFile::TempFile(const std::filesystem::path& besides)
{
    const std::filesystem::path folder = folderOf(besides);
    const std::string base = tempPrefixFor(besides);
    auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= static_cast<unsigned long long>(::getpid()) << 32;
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        static constexpr char digits[] = "0123456789abcdef";
        std::string suffix;
        // The digits come from the top 32 bits of the seed, highest first: the shifts run 60, 56,
        // down to 32.
        for (int i = 0; i < kTempSuffixLength; ++i)
            suffix += digits[(seed >> (60 - 4 * i)) & 0xF];
        const std::string candidate = (folder / (base + suffix)).string();
        // 0666 lets the umask decide, as for any new file.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file_.reset(fd);
            name_ = candidate;
            return;
        }
        // Only a name already taken is worth another try. After any other error name_ stays empty
        // and valid() is false, so the destructor has nothing to unlink.
        if (errno != EEXIST)
            return;
    }
}

std::string resolvedTarget(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        const std::filesystem::path target = std::filesystem::canonical(path, ec);
        if (!ec)
            return target.string();
    }
    return path;
}

void removeLeftoverTempFiles(const std::string& path)
{
    const std::filesystem::path target(resolvedTarget(path));
    const std::string prefix = tempPrefixFor(target);
    std::error_code ec;
    std::filesystem::directory_iterator entries(folderOf(target), ec);
    if (ec)
        return;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        // For "a.ini" the prefix is ".a.ini.", so ".a.ini.0123abcd" passes and ".a.ini.bak" does
        // not. The size test comes first so that substr has something to cut.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            !isTempSuffix(std::string_view(name).substr(prefix.size())))
            continue;
        // symlink_status: a link of that name is not followed, and not ours.
        if (!std::filesystem::is_regular_file(entry.symlink_status(ec)) || ec)
            continue;
        const auto changed = entry.last_write_time(ec);
        // A change time in the future gives a negative age, which also counts as too young to
        // remove.
        if (ec || now - changed < kLeftoverAge)
            continue;
        std::filesystem::remove(entry.path(), ec);
    }
}

void syncFolderOf(const std::string& file)
{
    const std::filesystem::path p(file);
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get()); // best effort: the new file is complete either way
}

std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

bool replaceFile(const std::string& path, std::string_view bytes)
{
    const std::string target = resolvedTarget(path);
    struct stat st {};
    const bool existed = ::stat(target.c_str(), &st) == 0;
    // A rename would put a plain file in the place of a FIFO or device, so anything but a regular
    // file is refused.
    if (existed && !S_ISREG(st.st_mode))
        return false;
    // A file the user made read-only stays as it is, as an in-place write
    // would have been refused.
    if (existed && ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                    ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
        return false;
    // Built from the resolved target, so both names lie in one folder and the rename need not
    // cross file systems.
    TempFile temp(target);
    if (!temp.valid() || !writeAll(temp.fd(), bytes))
        return false;
    // The mode given to open is narrowed by the umask; fchmod is not, so the old bits come back
    // exactly. It needs the descriptor and so precedes the close.
    if (existed && ::fchmod(temp.fd(), st.st_mode & 07777) != 0)
        return false;
    // The content is flushed before the rename, so that after a crash the target's name does not
    // lead to data that never reached the disk. A close that reports a late write error also stops
    // the rename.
    if (::fsync(temp.fd()) != 0 || !temp.close() || !temp.renameTo(target))
        return false;
    syncFolderOf(target);
    return true;
}

} // namespace kalmira
