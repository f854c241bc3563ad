#include "platform/EspeakCore.h"

#include "base/Cp1250.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string_view>
#include <unistd.h>
#include <utility>

// espeak-ng itself: its one-time set-up, the list of its voices with the
// names they are shown by, the settings it takes, and the trimming of the
// silence it begins each utterance with.
namespace kalmira::platform {

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

namespace {

// espeak-ng hands samples over in pieces of about this length. Short pieces
// reach the mixer sooner; the library synthesizes far faster than real time,
// so their number costs nothing that matters.
constexpr int kChunkMs = 20;

// ---------------------------------------------------------------- names

// The Latin letters of U+00C0..U+017F without their marks, for the few that
// Windows-1250 lacks (a voice called "Māori" is still spoken as a word).
constexpr std::string_view kPlainLatin1 = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
constexpr std::string_view kPlainLatinA =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLl"
    "NnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(kPlainLatin1.size() == 0x100 - 0xC0);
static_assert(kPlainLatinA.size() == 0x180 - 0x100);

// A voice's name from the library (UTF-8) as the voice list shows it.
std::string displayName(std::string_view utf8)
{
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        const int byte = unicodeToCp1250(cp);
        if (cp == U'_')
            out.push_back(' ');
        else if (byte >= 0)
            out.push_back(static_cast<char>(byte));
        else if (cp >= 0xC0 && cp < 0x100)
            out.push_back(kPlainLatin1[cp - 0xC0]);
        else if (cp >= 0x100 && cp < 0x180)
            out.push_back(kPlainLatinA[cp - 0x100]);
        else
            out.push_back('?');
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Where a language comes in the list: the game is Czech, so a fresh
// installation must speak Czech, and the other languages of the menus follow.
int languageRank(std::string_view language)
{
    const auto is = [&](std::string_view code) {
        return language == code ||
               (language.size() > code.size() && language.starts_with(code) && language[code.size()] == '-');
    };
    if (is("cs"))
        return 0;
    if (is("sk"))
        return 1;
    if (language == "en-gb")
        return 2;
    if (language == "en-us")
        return 3;
    if (is("en"))
        return 4;
    return 5;
}

std::string firstLanguage(const espeak_VOICE& voice)
{
    // A priority byte, then the name, for each language the voice speaks.
    if (voice.languages == nullptr || voice.languages[0] == '\0')
        return {};
    return lowerAscii(voice.languages + 1);
}

// MBROLA voices need the mbrola program; without it, loading one only
// prints complaints, so they are not even tried.
bool mbrolaInstalled()
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (dir.empty())
            continue;
        const std::filesystem::path program = std::filesystem::path(dir) / "mbrola";
        if (::access(program.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

Library* initialiseLibrary()
{
    const int rateHz =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kChunkMs, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rateHz <= 0)
        return nullptr;
    espeak_SetSynthCallback(&onEspeakSamples);

    struct Candidate {
        TtsModeInfo mode;
        int rank;
        bool mbrola;
    };
    std::vector<Candidate> found;
    for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v != nullptr && *v != nullptr; ++v) {
        const espeak_VOICE& voice = **v;
        if (voice.name == nullptr || voice.identifier == nullptr)
            continue;
        const std::string language = firstLanguage(voice);
        found.push_back(
            {{voice.identifier, displayName(voice.name), language}, languageRank(language), false});
    }
    if (mbrolaInstalled()) {
        espeak_VOICE mbrolaOnly{};
        mbrolaOnly.languages = "mb";
        std::vector<Candidate> mbrola;
        for (const espeak_VOICE** v = espeak_ListVoices(&mbrolaOnly); v != nullptr && *v != nullptr; ++v) {
            const espeak_VOICE& voice = **v;
            if (voice.name == nullptr || voice.identifier == nullptr)
                continue;
            const std::string language = firstLanguage(voice);
            mbrola.push_back(
                {{voice.identifier, displayName(voice.name), language}, languageRank(language), true});
        }
        // The listing names every voice the library knows of; only those
        // whose database is installed load.
        for (Candidate& c : mbrola) {
            if (espeak_SetVoiceByName(c.mode.modeId.c_str()) == EE_OK)
                found.push_back(std::move(c));
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.mbrola < b.mbrola;
    });

    auto* library = new Library; // lives as long as the process, like the library's own state
    library->sampleRateHz = rateHz;
    for (Candidate& c : found) {
        // The list shows names only, so each must tell its voice apart.
        const bool taken = std::any_of(library->modes.begin(), library->modes.end(),
                                       [&](const TtsModeInfo& m) { return m.modeName == c.mode.modeName; });
        if (taken || c.mode.modeName.empty())
            c.mode.modeName += " (" + displayName(c.mode.modeId) + ")";
        library->modes.push_back(std::move(c.mode));
    }
    return library;
}

} // namespace

Library* library()
{
    static Library* const instance = initialiseLibrary();
    return instance;
}

std::uint32_t clampSpeed(std::uint64_t wpm)
{
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(wpm, EspeakRanges::kSlowestWpm, EspeakRanges::kFastestWpm));
}

std::uint16_t clampPitch(std::uint64_t pitch)
{
    return static_cast<std::uint16_t>(
        std::clamp<std::uint64_t>(pitch, EspeakRanges::kLowestPitch, EspeakRanges::kHighestPitch));
}

int espeakVolumeOf(std::uint32_t volume)
{
    const std::uint32_t louder = std::max(volume & 0xFFFFu, volume >> 16);
    return static_cast<int>((louder * 100 + 65535 / 2) / 65535);
}

// ---------------------------------------------------------------- leading silence

LeadingSilenceTrim::LeadingSilenceTrim(int rateHz)
    : held_(static_cast<std::size_t>(std::max(1, rateHz * kLeadInMs / 1000)))
{
}

LeadingSilenceTrim::Played LeadingSilenceTrim::take(std::span<const std::int16_t> chunk)
{
    if (sounded_)
        return {{}, chunk};
    const std::size_t leadIn = held_.size();
    const auto loud = std::find_if(chunk.begin(), chunk.end(),
                                   [](std::int16_t sample) { return std::abs(int{sample}) > kSilenceLevel; });
    if (loud == chunk.end()) {
        // Still silent: only the last kLeadInMs of it may still be played.
        if (chunk.size() >= leadIn) {
            std::copy(chunk.end() - static_cast<std::ptrdiff_t>(leadIn), chunk.end(), held_.begin());
            heldCount_ = leadIn;
        } else {
            const std::size_t kept = std::min(leadIn, heldCount_ + chunk.size()) - chunk.size();
            if (kept < heldCount_)
                std::copy(held_.begin() + static_cast<std::ptrdiff_t>(heldCount_ - kept),
                          held_.begin() + static_cast<std::ptrdiff_t>(heldCount_), held_.begin());
            std::copy(chunk.begin(), chunk.end(), held_.begin() + static_cast<std::ptrdiff_t>(kept));
            heldCount_ = kept + chunk.size();
        }
        return {};
    }
    sounded_ = true;
    const auto at = static_cast<std::size_t>(loud - chunk.begin());
    Played played;
    if (at >= leadIn) {
        played.fresh = chunk.subspan(at - leadIn);
    } else {
        // The rise began in earlier chunks.
        const std::size_t fromHeld = std::min(leadIn - at, heldCount_);
        played.held = std::span<const std::int16_t>(held_).subspan(heldCount_ - fromHeld, fromHeld);
        played.fresh = chunk;
    }
    // Exact zeros before the rise would only delay it. fresh holds the loud
    // sample, so this stops there at the latest.
    while (!played.held.empty() && played.held.front() == 0)
        played.held = played.held.subspan(1);
    if (played.held.empty()) {
        while (played.fresh.front() == 0)
            played.fresh = played.fresh.subspan(1);
    }
    return played;
}

} // namespace kalmira::platform
