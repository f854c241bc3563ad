#include "base/Cp1250.h"
#include "base/Error.h"
#include "base/Host.h"
#include "runtime/Screen.h"
#include "shell/Settings.h"
#include "speech/Speech.h"
#include "speech/VoiceEngine.h"
#include "speech/VoiceSettings.h"
#include "support/FakeEngine.h"
#include "support/FakeHost.h"
#include "texts/ResourceLocalizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <unistd.h>

namespace kalmira {
namespace {

using test::FakeEngine;

// The voice dialog's controls without a window: sliders clamp and run their
// change handler as real ones do.
class FakeControls final : public VoiceControls {
public:
    struct Bar {
        int min = 0, max = 10, position = 0, frequency = 1;
    };
    void clearVoices() override
    {
        names.clear();
        selected = -1;
    }
    void addVoice(const std::string& name) override { names.push_back(name); }
    int voiceCount() const override { return static_cast<int>(names.size()); }
    std::string voiceText(int index) const override { return names[static_cast<std::size_t>(index)]; }
    int selectedVoice() const override { return selected; }
    void setSelectedVoice(int index) override { selected = index; }
    void setBarMax(VoiceBar bar, int value) override
    {
        bars[bar].max = value;
        bars[bar].min = std::min(bars[bar].min, value);
        move(bar, bars[bar].position);
    }
    void setBarMin(VoiceBar bar, int value) override
    {
        bars[bar].min = value;
        bars[bar].max = std::max(bars[bar].max, value);
        move(bar, bars[bar].position);
    }
    void setBarPosition(VoiceBar bar, int value) override { move(bar, value); }
    void setBarFrequency(VoiceBar bar, int value) override { bars[bar].frequency = value; }
    int barPosition(VoiceBar bar) const override { return bars.at(bar).position; }
    void enableBars() override { barsEnabled = true; }
    bool dialogActive() const override { return active; }
    [[noreturn]] void fatalMessage(const std::string& text) override { throw Fatal{cp1250ToUtf8(text)}; }

    struct Fatal {
        std::string message;
    };
    std::vector<std::string> names;
    int selected = -1;
    std::map<VoiceBar, Bar> bars{{VoiceBar::Speed, {}}, {VoiceBar::Pitch, {}}, {VoiceBar::Volume, {}}};
    bool barsEnabled = false;
    bool active = false;

private:
    void move(VoiceBar bar, int value)
    {
        Bar& b = bars[bar];
        value = std::clamp(value, b.min, b.max);
        if (value == b.position)
            return;
        b.position = value;
        voiceBarChanged(bar, value);
    }
};

// Records what the system voice is asked; the test ends its streams.
class FakeSystemVoice final : public SystemVoice {
public:
    void speak(const std::string& text) override { spoken.push_back(text); }
    void purge() override { ++purges; }
    std::vector<std::string> spoken;
    int purges = 0;
};

class SpeechTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSpeechBackend(nullptr); // FakeHost installed itself as the speech: use the real facade
        folder = std::filesystem::temp_directory_path() /
                 ("kalmira-speech-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        setSettingsPath((folder / "kalmira.ini").string());
        setVoiceControls(&controls);
        setSystemVoice(&systemVoice);
        voiceAllowed = true;
        useSapi5 = false;
        sapi4Ready = false;
        languageBase = 2000;
        setEngines({{"zlw/cs", "Czech", "cs"}, {"zlw/sk", "Slovak", "sk"}, {"en", "English", "en"}});
    }
    void TearDown() override
    {
        setEngineFactory({});
        initSapi4();
        setVoiceControls(nullptr);
        setSystemVoice(nullptr);
        voiceAllowed = useSapi5 = sapi4Ready = false;
        languageBase = 1000;
        std::filesystem::remove_all(folder);
    }

    void setEngines(std::vector<TtsModeInfo> modes)
    {
        auto log = engineLog;
        setEngineFactory(
            [modes, log, attrs = attributes] { return std::make_unique<FakeEngine>(modes, log, attrs); });
        initSapi4();
    }

    // The engine ends each utterance when the program waits for it.
    void engineSpeaksOnWait()
    {
        host.onWait = [this] {
            TtsNotifySink* sink = engineLog->sink;
            if (!started) {
                sink->AudioStart(0);
                started = true;
            } else {
                sink->AudioStop(0);
                started = false;
            }
            return true;
        };
    }

    std::vector<std::string> calls(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& c : engineLog->calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

    test::FakeHost host;
    std::filesystem::path folder;
    FakeControls controls;
    FakeSystemVoice systemVoice;
    std::shared_ptr<FakeEngine::Log> engineLog = std::make_shared<FakeEngine::Log>();
    std::shared_ptr<FakeEngine::Attributes> attributes = std::make_shared<FakeEngine::Attributes>();
    bool started = false;
};

TEST_F(SpeechTest, SpeakWaitWaitsForTheEndOfItsUtterance)
{
    fillVoiceList();
    selectVoiceMode();
    engineSpeaksOnWait();
    speakWait("ahoj");
    EXPECT_EQ(calls("text"), std::vector<std::string>{"text ahoj"});
    // One wait to hear the start, one for the end: it did not return at the
    // start, nor before the engine had begun.
    EXPECT_EQ(host.waits, 2);
    EXPECT_FALSE(sapi4Speaking);
}

TEST_F(SpeechTest, NothingIsSpokenWithoutAVoiceOrAText)
{
    fillVoiceList();
    selectVoiceMode();
    speakWait("");
    voiceAllowed = false;
    speakWait("ahoj");
    EXPECT_TRUE(calls("text").empty());
    EXPECT_EQ(host.waits, 0);
}

TEST_F(SpeechTest, SystemVoiceSpeaksEvenWithVoiceNotAllowed)
{
    useSapi5 = true;
    voiceAllowed = false;
    host.onWait = [] {
        voice5EndStream();
        return true;
    };
    speakWait("ready");
    EXPECT_EQ(systemVoice.spoken, std::vector<std::string>{"ready"});
    EXPECT_FALSE(speechPending);
    speakWait("");
    EXPECT_EQ(systemVoice.spoken.size(), 1u);
    stopSpeech();
    stopSpeech();
    EXPECT_EQ(systemVoice.purges, 2) << "the system voice is purged at every key";
}

TEST_F(SpeechTest, KeyStopsAnUtteranceThatHasNotYetSounded)
{
    fillVoiceList();
    selectVoiceMode();
    engineLog->calls.clear();
    stopSpeech();
    EXPECT_TRUE(calls("reset").empty()) << "nothing to stop";
    host.onWait = [this] {
        // A key before the first sample: the reset ends the utterance.
        stopSpeech();
        engineLog->sink->AudioStop(0);
        return true;
    };
    speakWait("dlouhá věta");
    EXPECT_EQ(calls("reset").size(), 1u);
}

// stopSpeech says whether it cut a text: the key that did is spent on that.
// The engine reports the end of a cut text late; a key in between silenced
// nothing, or a burst of typing would lose its second key too.
TEST_F(SpeechTest, OnlyTheKeyThatCutATextSilencedIt)
{
    fillVoiceList();
    selectVoiceMode();
    std::vector<bool> cut;
    host.onWait = [&] {
        engineLog->sink->AudioStart(0);
        cut.push_back(stopSpeech());
        cut.push_back(stopSpeech()); // before the engine's report of the end
        engineLog->sink->AudioStop(0);
        return true;
    };
    speakWait("dlouhá věta");
    cut.push_back(stopSpeech()); // after it
    EXPECT_EQ(cut, (std::vector<bool>{true, false, false}));

    useSapi5 = true;
    cut.clear();
    host.onWait = [&] {
        cut.push_back(stopSpeech());
        cut.push_back(stopSpeech());
        voice5EndStream();
        return true;
    };
    speakWait("ready");
    EXPECT_EQ(cut, (std::vector<bool>{true, false}));
}

TEST_F(SpeechTest, NestedSpeechEndsInOrder)
{
    fillVoiceList();
    selectVoiceMode();
    int depth = 0;
    host.onWait = [&] {
        if (depth == 0) {
            // A key handler speaks while the first utterance is waited for:
            // the key stops the first, then its own is spoken.
            ++depth;
            stopSpeech();
            engineLog->sink->AudioStop(0); // the first, cut
            host.onWait = [&] {
                engineLog->sink->AudioStop(0); // the handler's own
                return true;
            };
            speakWait("Words");
        }
        return true;
    };
    speakWait("first");
    EXPECT_EQ(calls("text"), (std::vector<std::string>{"text first", "text Words"}));
}

// The system voice as it behaves: texts queue and end one by one, in order,
// each after its own start. Every wait of the program lets the voice play
// the head of its queue to its end.
class QueueingSystemVoice final : public SystemVoice {
public:
    void speak(const std::string& text) override { queue.push_back(text); }
    void purge() override
    {
        ++purges;
        while (!queue.empty()) {
            queue.erase(queue.begin());
            voice5EndStream();
        }
    }
    void playHead()
    {
        if (queue.empty())
            return;
        voice5StartStream();
        heard.push_back(queue.front());
        queue.erase(queue.begin());
        voice5EndStream();
    }
    std::vector<std::string> queue;
    std::vector<std::string> heard;
    int purges = 0;
};

TEST_F(SpeechTest, SystemVoiceSpeaksAHandlersTextAfterThePrintAndEachWaitLastsToItsOwnEnd)
{
    QueueingSystemVoice voice;
    setSystemVoice(&voice);
    useSapi5 = true;
    std::vector<std::string> returned; // each speakWait as it returns, with what had been heard then
    bool handlerRan = false;
    host.onWait = [&] {
        if (!handlerRan) {
            // F2 during the print: the handler speaks while the print plays.
            handlerRan = true;
            speakWait("Chars - Classic");
            returned.push_back("handler after " + std::to_string(voice.heard.size()));
            return true;
        }
        voice.playHead();
        return true;
    };
    speakWait("nepřítel je ");
    returned.push_back("print after " + std::to_string(voice.heard.size()));
    EXPECT_EQ(voice.heard, (std::vector<std::string>{"nepřítel je ", "Chars - Classic"}))
        << "both whole, in order";
    EXPECT_EQ(voice.purges, 0) << "nothing was cut";
    EXPECT_EQ(returned, (std::vector<std::string>{"handler after 2", "print after 2"}))
        << "the handler's wait lasts to its own text's end, and the print's wait to the end of both";
    EXPECT_FALSE(speechPending);
    useSapi5 = false;
    setSystemVoice(&systemVoice);
}

// The main window closed during a run: whichever voice speaks falls silent at
// once, and the run unwinds without another word or pause.
TEST_F(SpeechTest, ClosingDuringARunSilencesBothBackEndsAndNothingMoreIsSaidOrPaused)
{
    for (const bool systemVoiceInUse : {false, true}) {
        SCOPED_TRACE(systemVoiceInUse ? "system voice" : "engine");
        QueueingSystemVoice voice;
        setSystemVoice(&voice);
        fillVoiceList();
        selectVoiceMode();
        useSapi5 = systemVoiceInUse;
        engineLog->calls.clear();
        host.sleeps.clear();
        host.onWait = [&] {
            // What the window's close does in the middle of the print.
            runAborted = true;
            silenceSpeech();
            if (!systemVoiceInUse)
                engineLog->sink->AudioStop(0); // the reset cuts the utterance
            return true;
        };
        speakWait("first");
        EXPECT_EQ(voice.purges, 1) << "the system voice is purged whichever back end is in use";
        EXPECT_EQ(calls("reset").size(), 1u) << "and the engine is reset";
        EXPECT_THROW(printText(", and the rest", 0), RunAborted);
        EXPECT_THROW(speakWait("more"), RunAborted);
        runAborted = false;
        EXPECT_TRUE(host.sleeps.empty()) << "no punctuation pause after the close";
        EXPECT_EQ(calls("text").size(), systemVoiceInUse ? 0u : 1u)
            << "only the first text reached the engine";
        EXPECT_EQ(voice.queue.size() + voice.heard.size(), 0u) << "nothing queued or heard after the purge";
        useSapi5 = false;
        setSystemVoice(&systemVoice);
    }
}

// A screen reader hands a key on late: the Ctrl of Ctrl+S can reach the
// program after the print that Ctrl+S started. Such a key must not cut it;
// a key pressed after the print began must.
TEST_F(SpeechTest, OnlyAKeyPressedAfterATextBeganMayCutIt)
{
    fillVoiceList();
    selectVoiceMode();
    host.inputTime = 1050; // the S of Ctrl+S, which started the print
    std::vector<bool> predates;
    host.onWait = [&] {
        predates = {keyPredatesSpeech(1000), keyPredatesSpeech(1050), keyPredatesSpeech(1100),
                    keyPredatesSpeech(0)};
        engineLog->sink->AudioStop(0);
        return true;
    };
    speakWait("Vudazo");
    EXPECT_EQ(predates, (std::vector<bool>{true, true, false, false}))
        << "the late Ctrl, a Ctrl in the same millisecond as S, a later key, a key with no time stamp";
    EXPECT_FALSE(keyPredatesSpeech(1000)) << "nothing is being spoken any more";
}

TEST_F(SpeechTest, StartUpSelectsTheSavedVoiceWithoutWritingAndTheFirstStartStillSaves)
{
    fillVoiceList();
    writeVoiceSettings({"Slovak", 60, 200, 255});
    const auto before = std::filesystem::last_write_time(folder / "kalmira.ini");
    const auto size = std::filesystem::file_size(folder / "kalmira.ini");
    selectVoiceAtStartUp();
    EXPECT_EQ(calls("select").back(), "select zlw/sk");
    EXPECT_EQ(controls.bars[VoiceBar::Speed].position, 200);
    EXPECT_NE(ttsCentral(), nullptr) << "speech works before the first Start";
    EXPECT_FALSE(sapi4Ready) << "the first Start still takes its own steps";
    EXPECT_EQ(std::filesystem::last_write_time(folder / "kalmira.ini"), before);
    EXPECT_EQ(std::filesystem::file_size(folder / "kalmira.ini"), size);

    // A first run: nothing saved, the list's choice speaks; nothing written.
    std::filesystem::remove(folder / "kalmira.ini");
    fillVoiceList();
    engineLog->calls.clear();
    selectVoiceAtStartUp();
    EXPECT_EQ(calls("select"), std::vector<std::string>{"select zlw/cs"});
    EXPECT_FALSE(std::filesystem::exists(folder / "kalmira.ini"));
    engineSpeaksOnWait();
    speakWait("Chars - Classic");
    EXPECT_EQ(calls("text").back(), "text Chars - Classic");
    stopSpeech();
    prepareVoiceForRun();
    EXPECT_EQ(readVoiceSettings().person, "Czech") << "the first Start saves the voice as before";
}

TEST_F(SpeechTest, VoiceListChoosesJakubExactlyElseTheFirst)
{
    const struct {
        std::vector<TtsModeInfo> modes;
        int want;
    } cases[] = {
        {{{"a", "Anna", ""}, {"j", "Jakub", ""}}, 1},
        {{{"a", "Anna", ""}, {"j", "jakub", ""}}, 0},
        {{{"a", "Anna", ""}}, 0},
    };
    for (const auto& c : cases) {
        setEngines(c.modes);
        fillVoiceList();
        EXPECT_EQ(controls.selected, c.want);
        ASSERT_TRUE(chosenMode().has_value());
        EXPECT_EQ(chosenMode()->modeName, c.modes[static_cast<std::size_t>(c.want)].modeName);
    }
    fillVoiceList();
    EXPECT_EQ(controls.names.size(), 1u) << "each mode once, however often the list is filled";
}

TEST_F(SpeechTest, SelectionReadsTheEngineRangesIntoTheSliders)
{
    fillVoiceList();
    selectVoiceMode();
    EXPECT_EQ(calls("select"), std::vector<std::string>{"select zlw/cs"});
    const auto& speed = controls.bars[VoiceBar::Speed];
    EXPECT_EQ(speed.min, 80);
    EXPECT_EQ(speed.max, 450);
    EXPECT_EQ(speed.position, 150);
    EXPECT_EQ(speed.frequency, 37);
    EXPECT_EQ(controls.bars[VoiceBar::Pitch].max, 99);
    EXPECT_EQ(controls.bars[VoiceBar::Volume].max, 255);
    EXPECT_EQ(controls.bars[VoiceBar::Volume].position, 0xC0);
    EXPECT_TRUE(controls.barsEnabled);
    EXPECT_EQ(attributes->speed, 150u) << "the probe gives the engine back its value";
    EXPECT_TRUE(sapi4Ready);
    EXPECT_NE(engineLog->sink, nullptr);
}

TEST_F(SpeechTest, AttributeTheEngineLacksKeepsItsSlider)
{
    attributes->speedWorks = false;
    fillVoiceList();
    selectVoiceMode();
    EXPECT_EQ(controls.bars[VoiceBar::Speed].max, 10);
    EXPECT_EQ(controls.bars[VoiceBar::Pitch].max, 99);
    EXPECT_TRUE(controls.barsEnabled);
}

TEST_F(SpeechTest, SavedVoiceIsFoundWithoutRegardToCaseAndItsValuesApplied)
{
    fillVoiceList();
    writeVoiceSettings({"SLOVAK", 60, 200, 255});
    loadVoiceSettings();
    EXPECT_EQ(controls.selected, 1);
    EXPECT_EQ(calls("select").back(), "select zlw/sk");
    EXPECT_EQ(controls.bars[VoiceBar::Pitch].position, 60);
    EXPECT_EQ(controls.bars[VoiceBar::Speed].position, 200);
    // 255 on a slider that stood elsewhere: the tag carries 255 * 256.
    const auto injected = calls("inject");
    EXPECT_NE(std::find(injected.begin(), injected.end(), "inject \\Vol=65280\\"), injected.end());
    EXPECT_NE(std::find(injected.begin(), injected.end(), "inject \\Spd=200\\"), injected.end());
    EXPECT_NE(std::find(injected.begin(), injected.end(), "inject \\Pit=60\\"), injected.end());
}

TEST_F(SpeechTest, SavedVoiceNoEngineOffersEndsTheProgram)
{
    fillVoiceList();
    writeVoiceSettings({"Jakub", 0, 0, 255});
    try {
        loadVoiceSettings();
        FAIL() << "the program must end";
    } catch (const FakeControls::Fatal& fatal) {
        EXPECT_EQ(fatal.message, "Can't find the voice specified in the ini file: Jakub");
    }
}

TEST_F(SpeechTest, SliderMovedInTheDialogIsSpokenWithItsTag)
{
    fillVoiceList();
    selectVoiceMode();
    controls.active = true;
    engineSpeaksOnWait();
    engineLog->calls.clear();
    controls.setBarPosition(VoiceBar::Volume, 200);
    EXPECT_EQ(engineLog->calls, (std::vector<std::string>{"reset", "inject \\Vol=51200\\", "text 200"}));
}

TEST_F(SpeechTest, FirstRunBeforeAStartSelectsAndSavesTheChosenVoice)
{
    fillVoiceList();
    prepareVoiceForRun();
    EXPECT_TRUE(sapi4Ready);
    const VoiceSettings saved = readVoiceSettings();
    EXPECT_EQ(saved.person, "Czech");
    EXPECT_EQ(saved.speed, 150);
    voiceAllowed = false;
    engineLog->calls.clear();
    sapi4Ready = false;
    prepareVoiceForRun();
    EXPECT_TRUE(engineLog->calls.empty()) << "voice not allowed: the engine is left alone";
}

TEST_F(SpeechTest, StatementMakesTheVoiceReadyOnceAndThenLeavesItAsItStands)
{
    fillVoiceList();
    selectVoiceAtStartUp();
    // Before any run: the statement makes the voice ready as a Start does.
    prepareVoiceForStatement();
    EXPECT_TRUE(sapi4Ready);
    EXPECT_EQ(readVoiceSettings().person, "Czech");

    // The file changes; a statement keeps the voice the command line speaks
    // with, a run reads the file again.
    writeVoiceSettings({"Slovak", 60, 200, 255});
    engineLog->calls.clear();
    prepareVoiceForStatement();
    EXPECT_TRUE(engineLog->calls.empty()) << "the engine is left as it stands";
    EXPECT_EQ(controls.selected, 0);
    prepareVoiceForRun();
    EXPECT_EQ(calls("select").back(), "select zlw/sk");
    EXPECT_EQ(controls.bars[VoiceBar::Speed].position, 200);
}

TEST_F(SpeechTest, NoEngineMeansNoVoices)
{
    setEngineFactory([] { return std::unique_ptr<TtsEnum>(); });
    initSapi4();
    EXPECT_FALSE(speechEngineAvailable());
    fillVoiceList();
    EXPECT_TRUE(controls.names.empty());
    speakWait("ahoj");
    EXPECT_EQ(host.waits, 0);
}

} // namespace
} // namespace kalmira
