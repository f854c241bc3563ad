// The sound bank (sounds.dat): the object stream, its collection of waves and
// each wave's RIFF image, then what the sound output asks of each wave.

#include "FuzzInput.h"

#include "base/Error.h"
#include "files/SoundBank.h"

#include <span>
#include <vector>

using namespace kalmira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<WaveItemData> items;
    try {
        readSoundBank(std::span<const std::uint8_t>(data, size), items);
    } catch (const Error&) {
        // A damaged bank; the items before the fault stay and are used.
    }

    // Everything an item holds was copied out of the input (names only ever
    // shrink when converted), so a bank can never cost more than its size:
    // a length field that asks for more must have been refused.
    std::size_t held = 0;
    for (const WaveItemData& item : items)
        held += item.name.size() + item.format.size() + item.samples.size();
    fuzz::check(held <= size, "items hold more bytes than the bank has");

    for (const WaveItemData& item : items) {
        fuzz::check(item.maxPlayingCount >= 0, "negative MaxPlayingCount");
        fuzz::check(item.hasData || item.samples.empty(), "samples without a data chunk");
        fuzz::check(findWave(items, item.name) != nullptr, "an item is not found by its own name");
        if (const auto pcm = playablePcmFormat(item.format)) {
            fuzz::check(pcm->bytesPerFrame == pcm->channels * pcm->bitsPerSample / 8,
                        "frame size does not match the format");
            fuzz::check(pcm->bytesPerFrame > 0, "playable format without a frame size");
        }
    }
    return 0;
}
