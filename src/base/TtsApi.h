#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The speech engine as the speech facade and the voice dialog use it: an
// enumerator of engine modes (voices), the engine of a selected mode, its
// attributes and a notification sink. Our layer over espeak-ng implements it;
// tests fake it. Every call is made on the UI thread, and the sink is called
// there too. A failing call raises Error with the system's message.
namespace kalmira {

// One engine mode: what the voice list shows and what selects it.
struct TtsModeInfo {
    std::string modeId;   // opaque, stable across runs of the same installation
    std::string modeName; // Windows-1250, as listed in the voice dialog
    std::string language; // e.g. "cs", "sk", "en-gb"; informative
};

// Told when the engine's audio starts and stops. Called on the UI thread.
class TtsNotifySink {
public:
    virtual ~TtsNotifySink() = default;
    virtual void AttribChanged(std::uint32_t) {}
    // The first sample of an utterance is being played.
    virtual void AudioStart(std::uint64_t timeStamp) = 0;
    // The last sample has been played, or the speech was reset. Every
    // TextData is followed by exactly one AudioStop, also when it produced no
    // sound or was reset before its first sample.
    virtual void AudioStop(std::uint64_t timeStamp) = 0;
};

// An attribute either works or answers "not implemented".
enum class TtsResult { Ok, NotImplemented };

// Speed, pitch and volume in the engine's own units. A set outside the
// engine's range is clamped to it, so reading back after setting 0 and the
// largest value gives the range.
class TtsAttributes {
public:
    virtual ~TtsAttributes() = default;
    virtual TtsResult SpeedGet(std::uint32_t& speed) = 0;
    virtual TtsResult SpeedSet(std::uint32_t speed) = 0;
    virtual TtsResult PitchGet(std::uint16_t& pitch) = 0;
    virtual TtsResult PitchSet(std::uint16_t pitch) = 0;
    // Low word left channel, high word right, each 0..65535.
    virtual TtsResult VolumeGet(std::uint32_t& volume) = 0;
    virtual TtsResult VolumeSet(std::uint32_t volume) = 0;
};

// The engine of a selected mode.
class TtsCentral {
public:
    virtual ~TtsCentral() = default;
    // Queues a text (Windows-1250) to be spoken; returns at once.
    virtual void TextData(const std::string& text) = 0;
    // Cuts synthesis and queued audio: silence within one audio buffer.
    virtual void AudioReset() = 0;
    // Applies a tag ("\Spd=170\", "\Pit=50\", "\Vol=65280\") to what is
    // spoken next.
    virtual void Inject(const std::string& tag) = 0;
    virtual std::uint32_t Register(TtsNotifySink* sink) = 0;
    virtual void UnRegister(std::uint32_t key) = 0;
    virtual TtsAttributes& attributes() = 0;
};

// The engine modes installed, in a fixed order.
class TtsEnum {
public:
    virtual ~TtsEnum() = default;
    virtual void Reset() = 0;
    // The next mode; false after the last.
    virtual bool Next(TtsModeInfo& mode) = 0;
    // The engine of a mode; raises Error when it cannot be had.
    virtual std::unique_ptr<TtsCentral> Select(const std::string& modeId) = 0;
};

} // namespace kalmira
