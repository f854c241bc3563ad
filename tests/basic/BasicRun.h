#pragma once

#include "base/Cp1250.h"
#include "basic/Basic.h"
#include "runtime/Keys.h"
#include "runtime/Numbers.h"
#include "runtime/Screen.h"
#include "runtime/Sound.h"
#include "runtime/SoundCommands.h"
#include "support/FakeHost.h"
#include "support/LoggedWaves.h"
#include "texts/ResourceLocalizer.h"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kalmira::test {

// A key as the key handlers deliver a typed one: into the slot and to the
// keys typed for a line.
inline void deliverTyped(const std::string& text)
{
    keyBuffer = text;
    queueTypedKey(text, false);
}

// A typed key or, with control, a control key's code as the handlers
// deliver it; the keys that only edit a line never reach the slot.
inline void deliverTyped(const TypedKey& key)
{
    const auto code = static_cast<unsigned char>(key.text.front());
    if (!key.control || code > keycode::kLineRead)
        keyBuffer = key.text;
    queueTypedKey(key.text, key.control, key.namedByScreenReader);
}

// One run of a BASIC program against the fake host and a logging sound
// bank, in English with a point for the decimal separator. Keys for INPUT
// come one per wait; keys for INKEY$ one per message pump.
class BasicRun {
public:
    BasicRun()
    {
        resetScreenState();
        keyBuffer.clear();
        clearTypedKeys();
        runAborted = false;
        breakRequested = false;
        deviceSounds = true;
        soundVolume = 0;
        lastTimbre = 1;
        lastDuration = 1;
        soundWait = false;
        languageBase = 2000;
        setDecimalSeparator('.');
        setSoundWaves(&waves);
        host.onWait = [this] {
            if (typed.empty())
                return false;
            deliverTyped(typed.front());
            typed.pop_front();
            return true;
        };
        host.onPump = [this] {
            if (!polled.empty()) {
                keyBuffer = polled.front();
                polled.pop_front();
            }
        };
    }
    ~BasicRun()
    {
        setSoundWaves(nullptr);
        runAborted = false;
        breakRequested = false;
        keyBuffer.clear();
        clearTypedKeys();
        languageBase = 1000;
    }
    BasicRun(const BasicRun&) = delete;
    BasicRun& operator=(const BasicRun&) = delete;

    // The source is UTF-8 as a file would be.
    void run(std::string_view source, std::FILE* dataFile = nullptr, const BasicLimits& limits = {})
    {
        runBasicProgram(loadBasicProgram(source), dataFile, limits);
    }

    // Each character of the text is one key; "\r" is Enter.
    void type(const std::string& keys)
    {
        for (const char c : keys)
            typed.push_back({std::string(1, c == '\r' ? '\x0D' : c), false});
    }
    // A control key: Enter, an arrow, keycode::kLineHome...
    void press(unsigned char code, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            typed.push_back({keyText(code), true});
    }

    // What was spoken, in UTF-8.
    std::vector<std::string> said() const
    {
        std::vector<std::string> out;
        for (const auto& u : host.spoken)
            out.push_back(cp1250ToUtf8(u.text));
        return out;
    }

    // A screen row without its trailing blanks, UTF-8.
    static std::string row(int r)
    {
        std::string s = screenLines()[static_cast<std::size_t>(r)];
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return cp1250ToUtf8(s);
    }

    FakeHost host;
    LoggedWaves waves{"snd11", "snd13", "snd23", "snd33", "snd43", "click15"};
    std::deque<TypedKey> typed;     // delivered one per wait for messages
    std::deque<std::string> polled; // delivered one per message pump
};

// The message of a load error in English, or "" when the program loads.
inline std::string loadError(std::string_view source)
{
    const std::int32_t saved = languageBase;
    languageBase = 2000;
    std::string message;
    try {
        loadBasicProgram(source);
    } catch (const BasicError& e) {
        message = e.what();
    }
    languageBase = saved;
    return message;
}

} // namespace kalmira::test
