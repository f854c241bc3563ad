#include "base/Error.h"
#include "files/IniFile.h"
#include "keyboard/KeyboardState.h"
#include "runtime/Sound.h"
#include "shell/Settings.h"
#include "speech/Speech.h"
#include "speech/VoiceSettings.h"
#include "texts/ResourceLocalizer.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kalmira {
namespace {

class FakeMarks final : public SettingsMarks {
public:
    bool sapi5Checked() const override { return sapi5; }
    void setSapi5Checked(bool checked) override { sapi5 = checked; }
    void setBrailleChecked(bool checked) override { braille = checked; }
    void updatestatusbar() override { ++statusUpdates; }
    bool sapi5 = false;
    bool braille = false;
    int statusUpdates = 0;
};

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = (folder / "kalmira.ini").string();
        setSettingsPath(path);
        // The values start-up leaves before the settings are read.
        voiceAllowed = false;
        deviceSounds = true;
        soundVolume = 0;
        brailleKeys = false;
        echoMode = 0;
        autoChange = false;
    }

    void write(const std::string& content) { test::writeWholeFile(path, content); }
    std::string read() const { return test::readWholeFile(path); }

    test::ScratchFolder folder{"settings"};
    std::string path;
    FakeMarks marks;
};

TEST_F(SettingsTest, FirstRunWritesThreeSectionsAndSixKeysInOrder)
{
    loadSettings(marks, false);
    EXPECT_EQ(read(), "[voice]\r\nvoiceallowed=0\r\n"
                      "[sounds]\r\nkalmirasounds=1\r\nsndvolume=0\r\n"
                      "[keyboard]\r\nbraillekeys=0\r\necho=0\r\nautochanging=0\r\n");
    EXPECT_EQ(marks.statusUpdates, 0);
    EXPECT_FALSE(voiceAllowed);
}

TEST_F(SettingsTest, BrailleDisplayMarkIsStoredOnlyOnceChanged)
{
    loadSettings(marks, false);
    const std::string firstRun = read();
    EXPECT_TRUE(readBrailleDisplay()) << "on when the file has no mark";
    EXPECT_EQ(read(), firstRun) << "reading the mark writes nothing";

    writeBrailleDisplay(false);
    EXPECT_FALSE(readBrailleDisplay());
    EXPECT_EQ(read(), firstRun + "[braille]\r\ndisplay=0\r\n");
    // The general keys written again keep the user's mark.
    saveSettings();
    loadSettings(marks, false);
    EXPECT_FALSE(readBrailleDisplay());
    writeBrailleDisplay(true);
    EXPECT_TRUE(readBrailleDisplay());
}

struct LoadCase {
    const char* name;
    std::string file;
    bool voice, sounds;
    int volume;
    bool braille;
    int echo;
    bool autochange, sapi5;
};

TEST_F(SettingsTest, ExistingFileIsReadWithItsDefaults)
{
    const LoadCase cases[] = {
        {"only echo 2", "[keyboard]\r\necho=2\r\n", true, true, 0, false, 2, false, false},
        {"braillekeys yes is not an integer", "[keyboard]\nbraillekeys=yes\n", true, true, 0, false, 1, false,
         false},
        {"hexadecimal volume", "[sounds]\nsndvolume=0x10\n", true, true, 16, false, 1, false, false},
        {"sapi5 read through another case", "[VOICE]\nSapi5=1\nvoiceallowed=0\n", false, true, 0, false, 1,
         false, true},
        {"everything set",
         "[voice]\nvoiceallowed=0\n[sounds]\nkalmirasounds=0\nsndvolume=-2600\n"
         "[keyboard]\nbraillekeys=7\necho=0\nautochanging=1\n",
         false, false, -2600, true, 0, true, false},
        {"garbage", std::string("\0\xff[\x01=\n=[]\n[keyboard\necho=\n", 26), true, true, 0, false, 1, false,
         false},
        {"only the language", "[environment]\r\nlanguage=2000\r\n", true, true, 0, false, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.file);
        marks = FakeMarks();
        loadSettings(marks, false);
        EXPECT_EQ(voiceAllowed, c.voice);
        EXPECT_EQ(deviceSounds, c.sounds);
        EXPECT_EQ(soundVolume, c.volume);
        EXPECT_EQ(brailleKeys, c.braille);
        EXPECT_EQ(marks.braille, c.braille);
        EXPECT_EQ(echoMode, c.echo);
        EXPECT_EQ(autoChange, c.autochange);
        EXPECT_EQ(marks.sapi5, c.sapi5);
        EXPECT_EQ(marks.statusUpdates, 1);

        // Every general key is back in the file, booleans as 0 or 1.
        IniFile ini(path);
        EXPECT_EQ(ini.readString("voice", "voiceallowed", "?"), c.voice ? "1" : "0");
        EXPECT_EQ(ini.readString("sounds", "kalmirasounds", "?"), c.sounds ? "1" : "0");
        EXPECT_EQ(ini.readString("sounds", "sndvolume", "?"), std::to_string(c.volume));
        EXPECT_EQ(ini.readString("keyboard", "braillekeys", "?"), c.braille ? "1" : "0");
        EXPECT_EQ(ini.readString("keyboard", "echo", "?"), std::to_string(c.echo));
        EXPECT_EQ(ini.readString("keyboard", "autochanging", "?"), c.autochange ? "1" : "0");
    }
}

TEST_F(SettingsTest, LanguageIsLeftAloneByTheGeneralKeys)
{
    write("[environment]\r\nlanguage=2000\r\n");
    readLanguage();
    EXPECT_EQ(languageBase, 2000);
    loadSettings(marks, false);
    EXPECT_EQ(IniFile(path).readString("environment", "language", ""), "2000");
    languageBase = 1000;
    readLanguage();
    EXPECT_EQ(languageBase, 2000);
    languageBase = 1000;
}

TEST_F(SettingsTest, Sapi5GoesIntoTheSectionFirstWrittenAsVoice)
{
    loadSettings(marks, false);
    writeSapi5(true);
    const std::string file = read();
    EXPECT_EQ(file.find("[Voice]"), std::string::npos);
    EXPECT_NE(file.find("[voice]\r\nvoiceallowed=0\r\nSAPI5=1\r\n"), std::string::npos);
    marks = FakeMarks();
    loadSettings(marks, false);
    EXPECT_TRUE(marks.sapi5);
}

TEST_F(SettingsTest, VoiceKeysRoundTripWithTheirDefaults)
{
    const VoiceSettings none = readVoiceSettings();
    EXPECT_EQ(none.person, "");
    EXPECT_EQ(none.pitch, 0);
    EXPECT_EQ(none.speed, 0);
    EXPECT_EQ(none.volume, 255);
    writeVoiceSettings({"\xC8"
                        "e\x9Atina (Jakub)",
                        50, 175, 200});
    const VoiceSettings back = readVoiceSettings();
    EXPECT_EQ(back.person, "\xC8"
                           "e\x9Atina (Jakub)");
    EXPECT_EQ(back.pitch, 50);
    EXPECT_EQ(back.speed, 175);
    EXPECT_EQ(back.volume, 200);
    EXPECT_EQ(readVoicePerson(), back.person);
    EXPECT_TRUE(readVoiceAllowed());
}

// A settings file that cannot be written stops nothing: the settings hold
// for the session, and the first refused write leaves one notice with the
// full path; a new settings path is told again.
TEST_F(SettingsTest, RefusedWritesLeaveOneNoticeAndStopNothing)
{
    const std::string missing = (folder / "gone" / "kalmira.ini").string();
    setSettingsPath(missing);
    loadSettings(marks, true);
    EXPECT_TRUE(voiceAllowed) << "the first run went on to its last step";
    EXPECT_EQ(takeSettingsNotice(), "Unable to write to " + missing);
    echoMode = 2;
    saveSettings();
    writeSapi5(true);
    EXPECT_EQ(takeSettingsNotice(), "");
    EXPECT_FALSE(std::filesystem::exists(missing));

    setSettingsPath(missing);
    saveSettings();
    EXPECT_NE(takeSettingsNotice(), "");
}

TEST(SettingsPath, ExtensionOfTheProgramFileIsReplaced)
{
    const struct {
        const char* program;
        const char* ini;
    } cases[] = {
        {"/opt/k/kalmira", "/opt/k/kalmira.ini"},
        {"/opt/k/redore.exe", "/opt/k/redore.ini"},
        {"/home/u/my.games/kalmira", "/home/u/my.games/kalmira.ini"},
        {"/home/u/.local/bin/kalmira.bin", "/home/u/.local/bin/kalmira.ini"},
        {"kalmira", "kalmira.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settingsPathFor(c.program), c.ini);
}

} // namespace
} // namespace kalmira
