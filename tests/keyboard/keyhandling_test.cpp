#include "keyboard/BrailleTable.h"
#include "keyboard/KeyHandling.h"
#include "keyboard/KeyboardState.h"
#include "runtime/Keys.h"
#include "runtime/Sound.h"
#include "support/FakeHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace kalmira {
namespace {

// A keyboard whose keys go down and up as a person presses them, with the
// held-key state the window keeps.
class Keyboard final : public KeyWindow {
public:
    bool isHeld(int virtualKey) const override { return held.count(virtualKey) != 0; }
    void altF4() override { ++altF4s; }
    bool keyPredatesSpeech() const override { return late; }

    // A key goes down: key-down, then the character it types, if any.
    void down(int virtualKey, int typed = -1)
    {
        held.insert(virtualKey);
        FormKeyDown(virtualKey, shift(), *this);
        if (typed >= 0)
            FormKeyPress(static_cast<char>(typed), *this);
    }
    void up(int virtualKey)
    {
        FormKeyUp(virtualKey, shift(), *this);
        held.erase(virtualKey);
    }
    void tap(int virtualKey, int typed = -1)
    {
        down(virtualKey, typed);
        up(virtualKey);
    }
    unsigned shift() const
    {
        return (isHeld(vk::Shift) ? ssShift : 0u) | (isHeld(vk::Menu) ? ssAlt : 0u) |
               (isHeld(vk::Control) ? ssCtrl : 0u);
    }
    std::set<int> held;
    int altF4s = 0;
    bool late = false; // the key was handed on after the text it predates began
};

std::string code(int c)
{
    return std::string(1, static_cast<char>(c));
}

class KeyHandlingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        keyBuffer.clear();
        pendingKey.clear();
        brailleChord.clear();
        braillePrefix.clear();
        brailleKeys = false;
        soundWait = false;
    }
    void TearDown() override { brailleKeys = false; }

    // A braille table with a capital sign and a number sign.
    void loadTable()
    {
        const auto path =
            std::filesystem::temp_directory_path() / ("kalmira-keys-" + std::to_string(::getpid()) + ".kbt");
        std::ofstream(path, std::ios::binary) << "[prefixes]\r\n#cap=46\r\n#num=3456\r\n"
                                                 "[characters]\r\na=1\r\nb=12\r\n"
                                                 "[#cap]\r\nA=1\r\nB=12\r\n[#num]\r\n1=1\r\n2=12\r\n";
        readBrailleTable(path);
        std::filesystem::remove(path);
    }
    test::FakeHost host;
    Keyboard kb;
};

TEST_F(KeyHandlingTest, ClassicKeysReachTheSlotAsTheProgramExpects)
{
    // A typed letter only at its release.
    kb.down('A', 'a');
    EXPECT_EQ(keyBuffer, "");
    kb.up('A');
    EXPECT_EQ(keyBuffer, "a");

    // An arrow is there while it is down, gone at its release.
    kb.down(vk::Right);
    EXPECT_EQ(keyBuffer, code(136));
    kb.up(vk::Right);
    EXPECT_EQ(keyBuffer, "");

    // Enter stays until read.
    kb.tap(vk::Return, 13);
    EXPECT_EQ(keyBuffer, code(13));
    EXPECT_EQ(readKey(), code(13));

    // Tab delivers nothing at all; its character waits for a release that
    // is below 32 and so never lands.
    kb.tap(vk::Tab, 9);
    EXPECT_EQ(keyBuffer, "");

    // Escape, F7, F6, F8.
    const struct {
        int key;
        int want;
    } downCodes[] = {{vk::Escape, 27}, {vk::F7, 7}, {vk::F6, 8}, {vk::F8, 13}, {vk::Back, 8}};
    for (const auto& c : downCodes) {
        kb.down(c.key);
        EXPECT_EQ(keyBuffer, code(c.want)) << c.key;
        kb.up(c.key);
    }
}

TEST_F(KeyHandlingTest, ArrowCodesWithShiftSpaceAndCtrl)
{
    const struct {
        const char* name;
        std::vector<int> hold;
        int arrow;
        int want;
    } cases[] = {
        {"Up", {}, vk::Up, 129},
        {"Left", {}, vk::Left, 132},
        {"Up+Left", {vk::Up}, vk::Left, 133},
        {"all four", {vk::Up, vk::Down, vk::Left}, vk::Right, 143},
        {"Shift+Right", {vk::Shift}, vk::Right, 152},
        {"Space+Right", {vk::Space}, vk::Right, 168},
        {"Shift+Space+Right", {vk::Shift, vk::Space}, vk::Right, 184},
        {"Shift+Space+all four", {vk::Shift, vk::Space, vk::Up, vk::Down, vk::Left}, vk::Right, 191},
        {"Ctrl+Left", {vk::Control}, vk::Left, 133},
        {"Ctrl+Shift+Left", {vk::Control, vk::Shift}, vk::Left, 133},
        {"Ctrl+Space+Right", {vk::Control, vk::Space}, vk::Right, 137},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kb.held.clear();
        for (int k : c.hold)
            kb.held.insert(k);
        kb.down(c.arrow);
        EXPECT_EQ(keyBuffer, code(c.want));
    }
}

TEST_F(KeyHandlingTest, ModifiersAndBackspace)
{
    kb.down(vk::Shift);
    kb.down(vk::Back);
    EXPECT_EQ(keyBuffer, code(25));
    kb.up(vk::Back);
    EXPECT_EQ(keyBuffer, code(25)) << "a release below 32 leaves the slot";
    kb.up(vk::Shift);
    keyBuffer = "x";
    kb.down(vk::Shift);
    EXPECT_EQ(keyBuffer, "");
}

TEST_F(KeyHandlingTest, AShiftReleasedBeforeItsLetterKeepsTheCapital)
{
    // How people (and xdotool) type a capital: Shift up before the letter.
    kb.down(vk::Shift);
    kb.down('P', 'P');
    kb.up(vk::Shift);
    EXPECT_EQ(keyBuffer, "") << "nothing yet: a letter arrives at its own release";
    kb.up('P');
    EXPECT_EQ(keyBuffer, "P");
    // Enter's release still drops what it typed, so that a later key without
    // a character (an arrow) delivers no phantom Enter.
    kb.tap(vk::Return, 13);
    keyBuffer.clear();
    kb.tap(vk::Right);
    EXPECT_EQ(keyBuffer, "");
}

TEST_F(KeyHandlingTest, AutoRepeatRepeatsThePressOnly)
{
    kb.down(vk::Left);
    EXPECT_EQ(readKey(), code(132));
    // The repeat: key-down again with the key still held.
    FormKeyDown(vk::Left, 0, kb);
    EXPECT_EQ(readKey(), code(132));
    kb.down('B', 'b');
    FormKeyDown('B', 0, kb);
    FormKeyPress('b', kb);
    kb.up('B');
    EXPECT_EQ(keyBuffer, "b");
}

TEST_F(KeyHandlingTest, EveryKeyStopsSpeechAndEndsASoundWait)
{
    soundWait = true;
    host.timerMs = 200;
    kb.down('Q', 'q');
    EXPECT_EQ(host.stops, 1);
    EXPECT_FALSE(soundWait);
    EXPECT_EQ(host.timerStops, 1);
}

TEST_F(KeyHandlingTest, AKeyThatPredatesTheSpeechLeavesItButStillEndsASoundWait)
{
    kb.late = true;
    soundWait = true;
    kb.down(vk::Control);
    EXPECT_EQ(host.stops, 0);
    EXPECT_FALSE(soundWait);
    kb.up(vk::Control);
    kb.late = false;
    kb.tap('X', 'x');
    EXPECT_EQ(host.stops, 1);
}

TEST_F(KeyHandlingTest, AltF4OnlyWithAlt)
{
    kb.tap(vk::F4);
    EXPECT_EQ(kb.altF4s, 0);
    kb.held.insert(vk::Menu);
    kb.down(vk::F4);
    EXPECT_EQ(kb.altF4s, 1);
}

TEST_F(KeyHandlingTest, BrailleChordIsTranslatedAtTheFirstRelease)
{
    loadTable();
    brailleKeys = true;
    kb.down('F', 'f');
    kb.down('D', 'd');
    kb.up('F');
    EXPECT_EQ(readKey(), "b");
    kb.up('D');
    EXPECT_EQ(readKey(), "");
}

TEST_F(KeyHandlingTest, BrailleSpaceLettersAndPrefixes)
{
    loadTable();
    brailleKeys = true;

    kb.tap(vk::Space, ' ');
    EXPECT_EQ(keyBuffer, " ");

    kb.tap('Q', 'q');
    EXPECT_EQ(keyBuffer, "") << "a non-dot letter types nothing";

    // Capital sign, then dot 1 twice.
    kb.down('J', 'j');
    kb.down('L', 'l');
    kb.up('J');
    EXPECT_EQ(keyBuffer, "");
    kb.up('L');
    kb.tap('F', 'f');
    EXPECT_EQ(keyBuffer, "A");
    kb.tap('F', 'f');
    EXPECT_EQ(keyBuffer, "a");

    // The number sign stays until the space bar.
    for (int k : {'S', 'J', 'K', 'L'})
        kb.down(k, std::tolower(k));
    for (int k : {'S', 'J', 'K', 'L'})
        kb.up(k);
    kb.tap('F', 'f');
    EXPECT_EQ(keyBuffer, "1");
    kb.down('F', 'f');
    kb.down('D', 'd');
    kb.up('F');
    EXPECT_EQ(readKey(), "2");
    kb.up('D');
    kb.tap(vk::Space, ' ');
    kb.tap('F', 'f');
    EXPECT_EQ(keyBuffer, "a");

    // Any key without a dot cancels a prefix too.
    for (int k : {'J', 'L'})
        kb.down(k, std::tolower(k));
    for (int k : {'J', 'L'})
        kb.up(k);
    kb.tap('1', '1');
    kb.tap('F', 'f');
    EXPECT_EQ(keyBuffer, "a");
}

// The keys typed for a line, oldest first; a control key's code in <>.
std::string drainTypedKeys()
{
    std::string out;
    for (TypedKey key; takeTypedKey(key);)
        out += key.control ? "<" + std::to_string(static_cast<unsigned char>(key.text[0])) + ">" : key.text;
    return out;
}

// Beside the slot every key goes to the keys typed for a line, once, in the
// order pressed: keys a typist rolls over keep their order, Enter is one key
// though the window system also gives its character, Ctrl+Left is one code.
TEST_F(KeyHandlingTest, TypedKeysKeepTheOrderPressedAndTheirKind)
{
    clearTypedKeys();
    kb.down('T', 't');
    kb.down('H', 'h');
    kb.up('T');
    kb.up('H');
    kb.tap(vk::Return, 13);
    kb.tap(vk::Shift);
    kb.tap(vk::Left);
    kb.down(vk::Control);
    kb.tap(vk::Left);
    kb.up(vk::Control);
    kb.tap(vk::Back, 8);
    EXPECT_EQ(drainTypedKeys(), "th<13><132><133><8>");

    loadTable();
    brailleKeys = true;
    kb.down('F', 'f');
    kb.down('D', 'd');
    kb.up('F');
    kb.up('D');
    kb.tap('K', 'k');  // a chord the table lacks: no character
    kb.down('J', 'j'); // the capital sign: no character of its own
    kb.down('L', 'l');
    kb.up('L');
    kb.up('J');
    kb.tap('F', 'f');
    EXPECT_EQ(drainTypedKeys(), "bA");
}

// Home, End, Delete and F3 edit a typed line and give a program no key: the
// slot keeps what it held at their press, the typed keys get their codes. With a modifier,
// or spent on silencing speech, they give nothing.
TEST_F(KeyHandlingTest, TheLinesOwnKeysGoToTheTypedKeysOnly)
{
    clearTypedKeys();
    kb.tap(vk::Return, 13);
    for (const int key : {vk::Home, vk::End, vk::Delete, vk::F3}) {
        keyBuffer = "a";
        kb.down(key);
        EXPECT_EQ(keyBuffer, "a") << key;
        kb.up(key);
    }
    kb.down(vk::Shift);
    kb.tap(vk::Home);
    kb.up(vk::Shift);
    EXPECT_EQ(drainTypedKeys(), "<13><1><2><3><4>");

    soundWait = true;
    kb.tap(vk::End);
    EXPECT_FALSE(soundWait);
    EXPECT_EQ(drainTypedKeys(), "");
}

// A key that ends a sound's wait is spent on that: it reaches the slot, as a
// game expects, but no line. While a line is typed every key is the line's.
TEST_F(KeyHandlingTest, AKeyThatEndsASoundIsSpentOutsideALine)
{
    for (const bool sixKeys : {false, true}) {
        SCOPED_TRACE(sixKeys ? "braille keyboard" : "classic keyboard");
        if (sixKeys)
            loadTable();
        brailleKeys = sixKeys;
        clearTypedKeys();
        soundWait = true;
        kb.tap('F', 'f');
        kb.tap('F', 'f');
        EXPECT_EQ(keyBuffer, sixKeys ? "a" : "f");
        EXPECT_EQ(drainTypedKeys(), sixKeys ? "a" : "f");
        const LineInputScope typing;
        soundWait = true;
        kb.tap('F', 'f');
        EXPECT_FALSE(soundWait);
        EXPECT_EQ(drainTypedKeys(), sixKeys ? "a" : "f");
    }
}

} // namespace
} // namespace kalmira
