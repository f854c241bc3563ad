#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// What the audio tests and the sound benchmarks share: setting SDL's driver
// for one run, reading back what SDL's disk driver wrote, and finding the
// sounds in it.
namespace kalmira::test {

// Sets environment variables for one test and puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    void set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The left channel of what the disk driver wrote: interleaved stereo float
// frames. Throws std::runtime_error when the file is not there.
inline std::vector<float> readLeftChannel(const std::filesystem::path& raw)
{
    std::ifstream file(raw, std::ios::binary);
    if (!file)
        throw std::runtime_error("the disk driver wrote no " + raw.string());
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    constexpr std::size_t kFrameBytes = 2 * sizeof(float);
    std::vector<float> left(bytes.size() / kFrameBytes);
    for (std::size_t i = 0; i < left.size(); ++i)
        std::copy_n(bytes.data() + i * kFrameBytes, sizeof(float), reinterpret_cast<char*>(&left[i]));
    return left;
}

// A stretch of frames, [begin, end).
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t frames() const { return end - begin; }
};

// The mixer writes exact zeros when nothing plays, so any other value is
// sound. A tone or a decaying click touches zero only for a sample or two at
// a time; a silence of minGap frames or more separates two sounds.
inline std::vector<Span> soundingSpans(const std::vector<float>& signal, std::size_t minGap)
{
    std::vector<Span> spans;
    std::optional<Span> open;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        if (signal[i] == 0.0f)
            continue;
        if (open && i - open->end < minGap) {
            open->end = i + 1;
            continue;
        }
        if (open)
            spans.push_back(*open);
        open = Span{i, i + 1};
    }
    if (open)
        spans.push_back(*open);
    return spans;
}

} // namespace kalmira::test
