#include "platform/WaveList.h"

#include "runtime/Cp1250.h"
#include "runtime/Error.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kalmira::platform {

namespace {

constexpr int kWaitPollMs = 10;
const char* const kCannotMakeBuffer = "Sound Buffer cannot be made";
constexpr std::uint32_t kMinRateHz = 100;
constexpr std::uint32_t kMaxRateHz = 200'000;

std::uint16_t readU16(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t readU32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(readU16(bytes, at)) |
           (static_cast<std::uint32_t>(readU16(bytes, at + 2)) << 16);
}

struct PcmFormat {
    int channelCount;
    int rateHz;
    int bitsPerSample;
};

// The wave format block as the sound output takes it: plain PCM, or the
// extensible form whose sub-format is PCM; 8 or 16 bits; mono or stereo; the
// rates a sound card's buffers take.
std::optional<PcmFormat> pcmFormatOf(const std::vector<std::uint8_t>& format)
{
    constexpr std::uint16_t kPcm = 1;
    constexpr std::uint16_t kExtensible = 0xFFFE;
    // The PCM sub-format GUID after its first two bytes (which hold the tag).
    constexpr std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (format.size() < 16)
        return std::nullopt;
    const std::uint16_t tag = readU16(format, 0);
    if (tag == kExtensible) {
        if (format.size() < 40 || readU16(format, 24) != kPcm ||
            !std::equal(std::begin(kGuidTail), std::end(kGuidTail), format.begin() + 26))
            return std::nullopt;
    } else if (tag != kPcm) {
        return std::nullopt;
    }
    const int channels = readU16(format, 2);
    const std::uint32_t rate = readU32(format, 4);
    const int blockAlign = readU16(format, 12);
    const int bits = readU16(format, 14);
    if (!SampleBuffer::canConvert(bits, channels) || blockAlign != channels * bits / 8 || rate < kMinRateHz ||
        rate > kMaxRateHz)
        return std::nullopt;
    return PcmFormat{channels, static_cast<int>(rate), bits};
}

// Letter case in Windows-1250, as the names' code page has it: ASCII, the
// block 0xC0..0xDE (but the multiplication sign) and ten scattered capitals.
unsigned char foldCase(unsigned char c)
{
    constexpr unsigned char kScattered[][2] = {{0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E},
                                               {0x8F, 0x9F}, {0xA3, 0xB3}, {0xA5, 0xB9}, {0xAA, 0xBA},
                                               {0xAF, 0xBF}, {0xBC, 0xBE}};
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<unsigned char>(c + 0x20);
    for (const auto& pair : kScattered) {
        if (c == pair[0])
            return pair[1];
    }
    return c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldCase(static_cast<unsigned char>(x)) == foldCase(static_cast<unsigned char>(y));
           });
}

} // namespace

// ---------------------------------------------------------------- WaveItem

WaveItem::WaveItem(WaveList& owner, WaveItemData wave) : owner_(owner), wave_(std::move(wave))
{
    wave_.maxPlayingCount = std::max(wave_.maxPlayingCount, 0);
}

void WaveItem::makeBuffer()
{
    dropBuffer();
    if (wave_.format.empty() && !wave_.hasData)
        return; // an item without a wave: silent, as in the bank
    const std::optional<PcmFormat> format = pcmFormatOf(wave_.format);
    if (!format)
        throw Error(kCannotMakeBuffer);
    if (!wave_.hasData)
        return; // plays nothing
    samples_ = std::make_shared<const SampleBuffer>(wave_.samples, format->bitsPerSample,
                                                    format->channelCount, format->rateHz);
}

void WaveItem::dropBuffer()
{
    if (Mixer* mixer = owner_.mixer_) {
        if (loopedVoice_)
            mixer->releaseVoice(*loopedVoice_);
        for (VoiceId copy : copies_)
            mixer->releaseVoice(copy);
    }
    loopedVoice_.reset();
    copies_.clear();
    samples_.reset();
}

VoiceId WaveItem::newVoice()
{
    std::optional<VoiceId> voice = owner_.mixer_->createVoice(samples_);
    if (!voice)
        throw Error(kCannotMakeBuffer);
    return *voice;
}

void WaveItem::setLooped(bool looped)
{
    if (looped == wave_.looped)
        return;
    stop();
    wave_.looped = looped;
}

void WaveItem::setFrequency(int rateHz)
{
    frequencyHz_ = rateHz;
    if (loopedVoice_)
        owner_.mixer_->setRate(*loopedVoice_, rateHz);
}

void WaveItem::setVolume(int attenuationCentiBel)
{
    volumeCentiBel_ = attenuationCentiBel;
    if (loopedVoice_)
        owner_.mixer_->setVolume(*loopedVoice_, attenuationCentiBel);
}

void WaveItem::play(bool wait)
{
    Mixer* mixer = owner_.mixer_;
    if (!mixer || !samples_)
        return;
    if (wave_.looped) {
        if (!loopedVoice_)
            loopedVoice_ = newVoice();
        mixer->start(*loopedVoice_, frequencyHz_, volumeCentiBel_, true);
        return;
    }

    std::optional<VoiceId> chosen;
    for (VoiceId copy : copies_) {
        if (!mixer->isPlaying(copy)) {
            chosen = copy;
            break;
        }
    }
    if (!chosen) {
        if (wave_.maxPlayingCount == 0 || static_cast<std::size_t>(wave_.maxPlayingCount) > copies_.size()) {
            // Out of mixer voices with copies at hand, the oldest copy serves,
            // as if the limit had been reached.
            std::optional<VoiceId> voice = mixer->createVoice(samples_);
            if (voice)
                copies_.push_back(*voice);
            else if (copies_.empty())
                throw Error(kCannotMakeBuffer);
            chosen = voice;
        }
        if (!chosen) {
            chosen = copies_.front();
            std::rotate(copies_.begin(), copies_.begin() + 1, copies_.end());
        }
    }
    mixer->start(*chosen, frequencyHz_, volumeCentiBel_, false);

    if (wait) {
        while (mixer->isPlaying(*chosen))
            owner_.sleepMs_(kWaitPollMs);
    }
}

void WaveItem::stop()
{
    Mixer* mixer = owner_.mixer_;
    if (!mixer)
        return;
    if (loopedVoice_)
        mixer->stop(*loopedVoice_);
    for (VoiceId copy : copies_)
        mixer->stop(copy);
}

// ---------------------------------------------------------------- WaveList

WaveList::WaveList(SleepMs sleepMs) : sleepMs_(std::move(sleepMs))
{
    if (!sleepMs_)
        sleepMs_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

WaveList::~WaveList()
{
    release();
}

void WaveList::setMixer(Mixer* mixer)
{
    if (mixer == mixer_)
        return;
    for (auto& item : items_)
        item->dropBuffer();
    mixer_ = mixer;
    if (mixer_) {
        for (auto& item : items_)
            item->makeBuffer();
    }
}

void WaveList::clear()
{
    for (auto& item : items_)
        item->dropBuffer();
    items_.clear();
}

void WaveList::load(std::vector<WaveItemData> waves)
{
    clear();
    items_.reserve(waves.size());
    for (WaveItemData& wave : waves)
        items_.push_back(std::unique_ptr<WaveItem>(new WaveItem(*this, std::move(wave))));
    if (mixer_) {
        for (auto& item : items_)
            item->makeBuffer();
    }
}

WaveItem& WaveList::find(std::string_view name)
{
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (equalIgnoringCase((*it)->name(), name))
            return **it;
    }
    throw Error("Wave '" + cp1250ToUtf8(name) + "' not found");
}

void WaveList::release()
{
    clear();
    mixer_ = nullptr;
}

} // namespace kalmira::platform
