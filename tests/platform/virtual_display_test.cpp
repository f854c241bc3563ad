// The virtual braille display the end-to-end tests stand on, checked against
// BRLTTY with BrlAPI's own client library and nothing of the program: what a
// client writes is what the display shows, the display's keys reach the
// client as BrlAPI reports them, and BRLTTY can be stopped and started again
// under a client. A fault here would make every braille scenario lie.

#include "support/VirtualBrailleDisplay.h"

#include <brlapi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

using kalmira::test::VirtualBrailleDisplay;
using Ms = VirtualBrailleDisplay::Ms;

namespace {

constexpr Ms kWait(3000);

// A BrlAPI client that takes the display as its default client, as a
// desktop client does when BRLTTY has no screen to tell its windows apart.
class Client {
public:
    explicit Client(const std::string& host)
        : handle_(static_cast<brlapi_handle_t*>(std::malloc(brlapi_getHandleSize())))
    {
        brlapi_connectionSettings_t settings{const_cast<char*>("none"), const_cast<char*>(host.c_str())};
        connected_ = brlapi__openConnection(handle_, &settings, nullptr) >= 0 &&
                     brlapi__enterTtyModeWithPath(handle_, nullptr, 0, nullptr) >= 0;
    }
    ~Client()
    {
        if (connected_)
            brlapi__closeConnection(handle_);
        std::free(handle_);
    }
    bool connected() const { return connected_; }

    // Writes UTF-8 text with the cursor under the given cell (from 0; none
    // when negative).
    bool write(const std::string& text, int cursor)
    {
        brlapi_writeArguments_t args = BRLAPI_WRITEARGUMENTS_INITIALIZER;
        args.regionBegin = 1;
        args.regionSize = -static_cast<int>(text.size());
        args.text = text.c_str();
        args.textSize = static_cast<int>(text.size());
        args.charset = const_cast<char*>("UTF-8");
        args.cursor = cursor < 0 ? BRLAPI_CURSOR_OFF : cursor + 1;
        return brlapi__write(handle_, &args) >= 0;
    }

    // The display's width as the server says it now; 0 on a failure.
    unsigned width()
    {
        brlapi_param_displaySize_t size{};
        const ssize_t got = brlapi__getParameter(handle_, BRLAPI_PARAM_DISPLAY_SIZE, 0, BRLAPI_PARAMF_GLOBAL,
                                                 &size, sizeof size);
        return got == static_cast<ssize_t>(sizeof size) ? size.columns : 0;
    }

    // The next key, or 0 when none came in time or the connection failed.
    brlapi_keyCode_t readKey()
    {
        brlapi_keyCode_t code = 0;
        return brlapi__readKeyWithTimeout(handle_, static_cast<int>(kWait.count()), &code) == 1 ? code : 0;
    }

private:
    brlapi_handle_t* handle_;
    bool connected_ = false;
};

// BrlAPI ends a client with an exception it cannot handle (a connection
// lost inside a call); in a test that is a failure, not a crash.
void ignoreBrlapiExceptions()
{
    brlapi_setExceptionHandler([](int, brlapi_packetType_t, const void*, size_t) {});
}

class VirtualDisplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (VirtualBrailleDisplay::brlttyPath().empty())
            GTEST_SKIP() << "brltty is not installed (Debian package brltty)";
        ignoreBrlapiExceptions();
        display = std::make_unique<VirtualBrailleDisplay>(20);
        const std::string failure = display->start();
        ASSERT_EQ(failure, "");
    }

    std::unique_ptr<VirtualBrailleDisplay> display;
};

TEST_F(VirtualDisplayTest, ShowsWhatAClientWritesWithItsCursorAndEscapedCharacters)
{
    Client client(display->brlapiHost());
    ASSERT_TRUE(client.connected()) << display->log();

    // Quotes and backslashes are escaped on the driver's lines; a letter
    // outside ASCII arrives as itself; blanks fill the rest of the cells.
    ASSERT_TRUE(client.write("say \"ř\\x\"", 5));
    ASSERT_TRUE(display->waitForText("say", kWait)) << display->log();
    EXPECT_EQ(display->text(), "say \"ř\\x\"" + std::string(11, ' '));
    EXPECT_TRUE(display->waitFor([&] { return display->cursorCell() == 5; }, kWait));

    ASSERT_TRUE(client.write("no cursor", -1));
    ASSERT_TRUE(display->waitForText("no cursor", kWait));
    EXPECT_TRUE(display->waitFor([&] { return display->cursorCell() == -1; }, kWait));
    EXPECT_EQ(display->texts().back(), display->text());
}

// The names of the display's keys the scenarios press, and what a client
// reads for each: navigation and routing as BRLTTY's commands, typed dots
// as the character of the text table, the editing keys as key symbols.
TEST_F(VirtualDisplayTest, KeysOfTheDisplayReachTheClient)
{
    Client client(display->brlapiHost());
    ASSERT_TRUE(client.connected()) << display->log();
    const struct {
        const char* press;
        brlapi_keyCode_t code;
    } cases[] = {
        {"LNUP", BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_LNUP},
        {"LNDN", BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_LNDN},
        {"TOP", BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_TOP},
        {"BOT", BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_BOT},
        {"FWINLT", BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_FWINLT},
        {"FWINRT", BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_FWINRT},
        // The driver counts routing keys from 1 and adds that to the
        // command, which counts cells from 0: "ROUTE 3" is the fourth cell.
        {"ROUTE 3", BRLAPI_KEY_TYPE_CMD | BRLAPI_KEY_CMD_ROUTE | 3},
        {"PASSDOTS 1", BRLAPI_KEY_TYPE_SYM | 'a'},
        {"PASSDOTS 3", BRLAPI_KEY_TYPE_SYM | 'b'},
        {"PASSCHAR 32", BRLAPI_KEY_TYPE_SYM | ' '},
        {"KEY_ENTER", BRLAPI_KEY_TYPE_SYM | BRLAPI_KEY_SYM_LINEFEED},
        {"KEY_BACKSPACE", BRLAPI_KEY_TYPE_SYM | BRLAPI_KEY_SYM_BACKSPACE},
        {"KEY_ESCAPE", BRLAPI_KEY_TYPE_SYM | BRLAPI_KEY_SYM_ESCAPE},
        {"KEY_CURSOR_LEFT", BRLAPI_KEY_TYPE_SYM | BRLAPI_KEY_SYM_LEFT},
        {"KEY_CURSOR_UP", BRLAPI_KEY_TYPE_SYM | BRLAPI_KEY_SYM_UP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press);
        display->press(c.press);
        EXPECT_EQ(client.readKey(), c.code);
    }
}

TEST_F(VirtualDisplayTest, ResizedItHasTheNewWidthForItsClient)
{
    Client client(display->brlapiHost());
    ASSERT_TRUE(client.connected()) << display->log();
    ASSERT_EQ(client.width(), 20u);
    display->resize(12);
    EXPECT_EQ(display->cells(), 12);
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (client.width() != 12u && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(Ms(20));
    ASSERT_EQ(client.width(), 12u) << display->log();
    ASSERT_TRUE(client.write("twelve cells", -1));
    EXPECT_TRUE(display->waitFor([&] { return display->text() == "twelve cells"; }, kWait))
        << "[" << display->text() << "]\n"
        << display->log();
}

TEST_F(VirtualDisplayTest, StoppedAndStartedAgainItServesANewClient)
{
    {
        Client client(display->brlapiHost());
        ASSERT_TRUE(client.connected()) << display->log();
        display->stop();
        EXPECT_FALSE(display->running());
        EXPECT_EQ(client.readKey(), 0u) << "a client of a stopped BRLTTY still reads keys";
        Client late(display->brlapiHost());
        EXPECT_FALSE(late.connected());
    }
    ASSERT_EQ(display->start(), "");
    Client client(display->brlapiHost());
    ASSERT_TRUE(client.connected()) << display->log();
    ASSERT_TRUE(client.write("again", 0));
    EXPECT_TRUE(display->waitForText("again", kWait)) << display->log();
}

TEST_F(VirtualDisplayTest, EndingItEndsBrlttyAndRemovesItsSocket)
{
    const pid_t pid = display->pid();
    const std::string socket = "/var/lib/BrlAPI/" + display->brlapiHost().substr(1);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(std::filesystem::exists(socket));
    display.reset();
    EXPECT_NE(::kill(pid, 0), 0) << "BRLTTY still runs";
    EXPECT_FALSE(std::filesystem::exists(socket));
}

} // namespace
