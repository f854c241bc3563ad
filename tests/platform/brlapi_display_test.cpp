#include "platform/BrlapiDisplay.h"

#include "support/FakeHost.h"

#include <gtest/gtest.h>

#include <brlapi.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace kalmira::platform {
namespace {

std::string describe(const std::optional<BrailleKey>& key)
{
    if (!key)
        return "none";
    return std::to_string(static_cast<int>(key->command)) + "/" + std::to_string(key->value);
}

TEST(BrlapiDisplay, KeyCodesBecomeTheKeysTheProgramKnows)
{
    using enum BrailleCommand;
    const std::uint64_t cmd = BRLAPI_KEY_TYPE_CMD;
    const std::uint64_t sym = BRLAPI_KEY_TYPE_SYM;
    const struct Case {
        const char* name;
        std::uint64_t code;
        std::optional<BrailleKey> key;
    } cases[] = {
        {"a typed letter", sym | BRLAPI_KEY_SYM_UNICODE | 'a', BrailleKey{Character, 'a'}},
        {"a typed letter with its case flag", BRLAPI_KEY_FLG_UPPER | sym | BRLAPI_KEY_SYM_UNICODE | 'A',
         BrailleKey{Character, 'A'}},
        {"a typed Czech letter", sym | BRLAPI_KEY_SYM_UNICODE | 0x10D, BrailleKey{Character, 0x10D}},
        {"a Latin-1 key symbol", sym | 0xE9, BrailleKey{Character, 0xE9}},
        {"the space of the braille keys", sym | BRLAPI_KEY_SYM_UNICODE | ' ', BrailleKey{Space, 0}},
        {"dots with none raised", cmd | BRLAPI_KEY_CMD_PASSDOTS, BrailleKey{Space, 0}},
        {"Enter", sym | BRLAPI_KEY_SYM_LINEFEED, BrailleKey{Enter, 0}},
        {"Backspace", sym | BRLAPI_KEY_SYM_BACKSPACE, BrailleKey{Backspace, 0}},
        {"Escape", sym | BRLAPI_KEY_SYM_ESCAPE, BrailleKey{Escape, 0}},
        {"Left", sym | BRLAPI_KEY_SYM_LEFT, BrailleKey{ArrowLeft, 0}},
        {"Right", sym | BRLAPI_KEY_SYM_RIGHT, BrailleKey{ArrowRight, 0}},
        {"Up", sym | BRLAPI_KEY_SYM_UP, BrailleKey{ArrowUp, 0}},
        {"Down", sym | BRLAPI_KEY_SYM_DOWN, BrailleKey{ArrowDown, 0}},
        {"line up", cmd | BRLAPI_KEY_CMD_LNUP, BrailleKey{LineUp, 0}},
        {"line down", cmd | BRLAPI_KEY_CMD_LNDN, BrailleKey{LineDown, 0}},
        {"top", cmd | BRLAPI_KEY_CMD_TOP, BrailleKey{Top, 0}},
        {"top left", cmd | BRLAPI_KEY_CMD_TOP_LEFT, BrailleKey{Top, 0}},
        {"bottom", cmd | BRLAPI_KEY_CMD_BOT, BrailleKey{Bottom, 0}},
        {"pan left", cmd | BRLAPI_KEY_CMD_FWINLT, BrailleKey{PanLeft, 0}},
        {"pan right", cmd | BRLAPI_KEY_CMD_FWINRT, BrailleKey{PanRight, 0}},
        {"pan right, skipping blanks", cmd | BRLAPI_KEY_CMD_FWINRTSKIP, BrailleKey{PanRight, 0}},
        {"the routing key of cell 7", cmd | BRLAPI_KEY_CMD_ROUTE | 6, BrailleKey{Route, 6}},
        // What the program has no use for is no key at all.
        {"dots the server did not translate", cmd | BRLAPI_KEY_CMD_PASSDOTS | 0x01, std::nullopt},
        {"a command of BRLTTY's own", cmd | BRLAPI_KEY_CMD_HOME, std::nullopt},
        {"another block of commands", cmd | BRLAPI_KEY_CMD_ROUTE_LINE | 2, std::nullopt},
        {"a function key", sym | BRLAPI_KEY_SYM_FUNCTION, std::nullopt},
        {"a control character", sym | BRLAPI_KEY_SYM_UNICODE | 0x07, std::nullopt},
        {"a driver's own key code", UINT64_C(0x40000000) | 5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(BrlapiDisplay::keyOf(c.code)), describe(c.key));
    }
}

TEST(BrlapiDisplay, WithoutBrlttyNothingIsReportedAndWritesAreDropped)
{
    test::FakeHost host;
    // A server that is not there: the client keeps trying, quietly.
    ::setenv("BRLAPI_HOST", ":kalmira-none", 1);
    int keys = 0;
    int changes = 0;
    {
        BrlapiDisplay display([&](const BrailleKey&) { ++keys; }, [&] { ++changes; });
        display.setHeld(true);
        display.write("Hello", 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        host.runPosted();
        EXPECT_EQ(display.cells(), 0);
        display.setHeld(false);
    }
    ::unsetenv("BRLAPI_HOST");
    // A report posted before the client was gone finds no one to tell.
    host.runPosted();
    EXPECT_EQ(keys, 0);
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace kalmira::platform
