/*
 * Offers the voices of espeak-ng one by one and hands out a mode object for the one selected. The
 * engine and its modes do no synthesis: they share one EspeakCore, which queues the texts, runs
 * the thread and calls the sinks. A mode keeps only its own id and settings; tags are parsed here
 * and end in the same setters as direct calls. A text goes from TextData to the core with a copy
 * of the settings, and mixer events come back through the engine to the same core.
 */
#include "platform/EspeakEngine.h"

#include "base/Cp1250.h"
#include "base/Error.h"
#include "platform/EspeakCore.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace kalmira::platform {

namespace {

// Tags look like "\Spd=170\"; several may follow each other. A name the
// engine does not know is passed over, as engines do with tags meant for
// others; text that is not a tag is refused.
struct Tag {
    std::string name; // lower case
    std::optional<std::uint64_t> value;
};

// Every tag needs its own pair of backslashes: "\Spd=170\\Pit=40\" gives two tags, while
// "\Spd=170\Pit=40\" is refused, because after the first tag the scan stands on "P". Empty text
// gives an empty list.
std::vector<Tag> parseTags(std::string_view text)
{
    const auto refuse = [&] {
        return Error("The speech engine does not understand the tag \"" + cp1250ToUtf8(text) + "\"");
    };
    std::vector<Tag> tags;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\')
            throw refuse();
        const std::size_t end = text.find('\\', i + 1);
        if (end == std::string_view::npos || end == i + 1)
            throw refuse();
        const std::string_view body = text.substr(i + 1, end - i - 1);
        const std::size_t equals = body.find('=');
        Tag tag;
        // Without an equals sign the count is npos, so the whole body becomes the name and the
        // value stays unset.
        tag.name = lowerAscii(body.substr(0, equals));
        if (equals != std::string_view::npos) {
            const std::string_view digits = body.substr(equals + 1);
            if (digits.empty())
                throw refuse();
            std::uint64_t value = 0;
            for (char c : digits) {
                if (c < '0' || c > '9')
                    throw refuse();
                // Capped after every digit, so the 64-bit product cannot overflow however long the
                // number is, and the result fits 32 bits.
                value =
                    std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 0xFFFFFFFFu);
            }
            tag.value = value;
        }
        tags.push_back(std::move(tag));
        i = end + 1;
    }
    return tags;
}

class EspeakMode final : public TtsCentral, public TtsAttributes {
public:
    // core_ must stay declared before id_: the parameter has been moved from by the time addMode
    // is called on the member.
    EspeakMode(std::shared_ptr<EspeakCore> core, std::string voiceId)
        : core_(std::move(core)), id_(core_->addMode())
    {
        settings_.voiceId = std::move(voiceId);
    }
    // Removes this mode's sinks first, so they hear nothing of the cut. If one of its texts is
    // unfinished, the core resets, which ends the other modes' texts too.
    ~EspeakMode() override { core_->dropMode(id_); }
    EspeakMode(const EspeakMode&) = delete;
    EspeakMode& operator=(const EspeakMode&) = delete;

    void TextData(const std::string& text) override { core_->speak(id_, cp1250ToUtf8(text), settings_); }
    void AudioReset() override { core_->reset(); }
    void Inject(const std::string& tag) override
    {
        // All or nothing: a refused tag changes no setting.
        const std::vector<Tag> tags = parseTags(tag);
        for (const Tag& t : tags) {
            if (!t.value)
                continue;
            // The speed cast loses nothing, since parseTags caps values at 32 bits. Pitch is
            // clamped before it is narrowed: a plain cast to 16 bits would turn 65586 into 50.
            if (t.name == "spd")
                SpeedSet(static_cast<std::uint32_t>(*t.value));
            else if (t.name == "pit")
                PitchSet(clampPitch(*t.value));
            else if (t.name == "vol") {
                // One number sets both channels: 32768 becomes 0x80008000. The cap keeps a larger
                // number from spilling into the upper half.
                const auto channel = static_cast<std::uint32_t>(std::min<std::uint64_t>(*t.value, 0xFFFFu));
                VolumeSet(channel | (channel << 16));
            }
        }
    }
    std::uint32_t Register(TtsNotifySink* sink) override { return core_->registerSink(id_, sink); }
    void UnRegister(std::uint32_t key) override { core_->unregisterSink(id_, key); }
    TtsAttributes& attributes() override { return *this; }

    TtsResult SpeedGet(std::uint32_t& speed) override
    {
        speed = settings_.speedWpm;
        return TtsResult::Ok;
    }
    TtsResult SpeedSet(std::uint32_t speed) override
    {
        settings_.speedWpm = clampSpeed(speed);
        return TtsResult::Ok;
    }
    TtsResult PitchGet(std::uint16_t& pitch) override
    {
        pitch = settings_.pitch;
        return TtsResult::Ok;
    }
    TtsResult PitchSet(std::uint16_t pitch) override
    {
        settings_.pitch = clampPitch(pitch);
        return TtsResult::Ok;
    }
    TtsResult VolumeGet(std::uint32_t& volume) override
    {
        volume = settings_.volume;
        return TtsResult::Ok;
    }
    TtsResult VolumeSet(std::uint32_t volume) override
    {
        settings_.volume = volume; // every value of either channel is in range
        return TtsResult::Ok;
    }

private:
    std::shared_ptr<EspeakCore> core_;
    std::uint64_t id_;
    VoiceSettings settings_; // for the texts given from now on
};

} // namespace

// ---------------------------------------------------------------- the engine

bool EspeakEngine::available()
{
    const Library* lib = library();
    return lib != nullptr && !lib->modes.empty();
}

EspeakEngine::EspeakEngine(Mixer* mixer, LeadingSilence leading)
{
    // Must come before the core is made, which uses library() without a null check.
    if (!available())
        throw Error("The speech engine espeak-ng cannot be initialized");
    core_ = std::make_shared<EspeakCore>(mixer, leading);
}

EspeakEngine::~EspeakEngine()
{
    // Explicit, because a surviving mode still holds the core and would otherwise keep its thread
    // running on a mixer that may be gone.
    core_->shutdown();
}

const std::vector<TtsModeInfo>& EspeakEngine::modes()
{
    static const std::vector<TtsModeInfo> none;
    const Library* lib = library();
    return lib != nullptr ? lib->modes : none;
}

void EspeakEngine::Reset()
{
    cursor_ = 0;
}

bool EspeakEngine::Next(TtsModeInfo& mode)
{
    const auto& all = modes();
    if (cursor_ >= all.size())
        return false;
    // At the end of the list mode is left as it was, and further calls return false until Reset.
    mode = all[cursor_++];
    return true;
}

std::unique_ptr<TtsCentral> EspeakEngine::Select(const std::string& modeId)
{
    const auto& all = modes();
    const bool known =
        std::any_of(all.begin(), all.end(), [&](const TtsModeInfo& m) { return m.modeId == modeId; });
    if (!known)
        throw Error("The speech engine has no voice \"" + cp1250ToUtf8(modeId) + "\"");
    // The mode id doubles as the voice name that the core passes to espeak_SetVoiceByName.
    return std::make_unique<EspeakMode>(core_, modeId);
}

void EspeakEngine::handleMixerEvent(const MixerEvent& event)
{
    core_->handleMixerEvent(event);
}

void EspeakEngine::deliverPending()
{
    core_->deliverPending();
}

void EspeakEngine::setWakeUp(std::function<void()> wakeUp)
{
    core_->setWakeUp(std::move(wakeUp));
}

} // namespace kalmira::platform
