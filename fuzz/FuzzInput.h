#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

// What the fuzz targets share. The readers take files, not bytes, so each
// input is written to a file first; a folder in memory (/dev/shm where there
// is one) keeps that cheap at thousands of inputs a second.
namespace kalmira::fuzz {

// A folder of this process's own, made on first use and reused: each input
// overwrites the files of the one before.
inline const std::filesystem::path& workFolder()
{
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
            base = std::filesystem::temp_directory_path();
        std::string pattern = (base / "kalmira_fuzz_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        // Removed at exit so that long runs and replays leave nothing behind;
        // a crash leaves the folder, which holds the input that caused it.
        static const std::string made = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// Replaces the file with exactly these bytes. Failing to write is a fault of
// the machine, not of the reader, and must not pass as a clean run.
inline void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    ::close(fd);
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// A broken invariant: report it the way a sanitizer would, with the reason,
// and crash so that the fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline void check(bool holds, const char* what)
{
    if (!holds)
        fail(what);
}

} // namespace kalmira::fuzz
