#include "keyboard/KeyboardState.h"
#include "platform/WaveList.h"
#include "runtime/Keys.h"
#include "runtime/Sound.h"
#include "ui/KeyPreview.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

#include "support/WindowFixture.h"

#include <functional>
#include <memory>
#include <vector>

using namespace kalmira;
using namespace kalmira::test;

// Real key events through the main window's key preview.
class KeyboardWindowTest : public QObject {
    Q_OBJECT

private:
    WindowFixture fx;

    QWidget* target() const { return Form1->printmemo; }

    // A key that types text Qt has no key code for, as a national layout
    // sends it.
    void sendText(QEvent::Type type, const QString& text)
    {
        QKeyEvent event(type, 0, Qt::NoModifier, text);
        QApplication::sendEvent(target(), &event);
    }

    // A key event as the window system hands it on once no short-cut took it.
    void send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              bool repeat = false)
    {
        QKeyEvent event(type, key, modifiers, QString(), repeat);
        QApplication::sendEvent(target(), &event);
    }

    // The window shown and active, so that its short-cuts work.
    void showActive()
    {
        Form1->show();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        target()->setFocus();
    }

private slots:
    void init()
    {
        fx.init();
        keyBuffer.clear();
    }
    void cleanup()
    {
        fx.cleanup();
        brailleKeys = false;
        echoMode = 0;
    }

    void typedCharactersArriveAtTheirRelease()
    {
        fx.open(2000);
        showActive();
        QTest::keyPress(target(), Qt::Key_A);
        QCOMPARE(keyBuffer, std::string());
        QTest::keyRelease(target(), Qt::Key_A);
        QCOMPARE(keyBuffer, std::string("a"));

        sendText(QEvent::KeyPress, QString::fromUtf8("ř"));
        sendText(QEvent::KeyRelease, QString::fromUtf8("ř"));
        QCOMPARE(keyBuffer, std::string("\xF8"));

        send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        send(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(readKey(), std::string(1, char(137)));
        send(QEvent::KeyRelease, Qt::Key_Right, Qt::ControlModifier);
        send(QEvent::KeyRelease, Qt::Key_Control);

        send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        send(QEvent::KeyPress, Qt::Key_Space, Qt::ShiftModifier);
        send(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(keyBuffer, std::string(1, char(184)));
        send(QEvent::KeyRelease, Qt::Key_Right, Qt::ShiftModifier);
        send(QEvent::KeyRelease, Qt::Key_Space, Qt::ShiftModifier);
        send(QEvent::KeyRelease, Qt::Key_Shift);

        send(QEvent::KeyPress, Qt::Key_Up);
        send(QEvent::KeyPress, Qt::Key_Left);
        QCOMPARE(keyBuffer, std::string(1, char(133)));
        send(QEvent::KeyRelease, Qt::Key_Left);
        QCOMPARE(keyBuffer, std::string());
        send(QEvent::KeyRelease, Qt::Key_Up);

        QTest::keyClick(target(), Qt::Key_Return);
        QCOMPARE(keyBuffer, std::string("\r"));
    }

    // The key preview's bookkeeping on its own: a release finds the key that
    // went down by its physical key, whatever the modifiers made of it, and
    // the keyboard leaving the screen forgets every held key.
    void keyPreviewFollowsThePhysicalKey()
    {
        KeyPreview keys;
        const auto event = [](QEvent::Type type, int key, quint32 scanCode, const QString& text = {}) {
            return QKeyEvent(type, key, Qt::NoModifier, scanCode, 0, 0, text);
        };
        QCOMPARE(keys.press(event(QEvent::KeyPress, Qt::Key_1, 10, "1")), int('1'));
        QVERIFY(keys.isHeld('1'));
        // Shift went down meanwhile: the same key now says "+".
        QCOMPARE(keys.release(event(QEvent::KeyRelease, Qt::Key_Plus, 10, "+")), int('1'));
        QVERIFY(!keys.isHeld('1'));
        QCOMPARE(keys.press(event(QEvent::KeyPress, Qt::Key_Space, 65, " ")), int(' '));
        QCOMPARE(keys.press(event(QEvent::KeyPress, Qt::Key_Space, 65, " ")), int(' ')); // auto-repeat
        keys.forgetHeldKeys();
        QVERIFY(!keys.isHeld(' '));
        keys.noteInput(1050);
        keys.noteInput(1000); // a key handed on late
        QCOMPARE(keys.latestInputTime(), 1050ULL);
        QCOMPARE(keys.currentInputTime(), 1000ULL);
    }

    // A screen reader's bridge holds each key back and hands on a copy
    // stamped 0: the copy gets its key's stamp as the window system
    // delivered it, oldest first, and a key that came through in time keeps
    // its own stamp and is not taken for a later copy.
    void keyHandedOnLateKeepsItsSystemStamp()
    {
        KeyPreview keys;
        // The events live until the end of the statement that asks.
        std::vector<std::unique_ptr<QKeyEvent>> events;
        const auto event = [&](QEvent::Type type, quint32 scanCode, unsigned long long stamp) -> QKeyEvent& {
            events.push_back(
                std::make_unique<QKeyEvent>(type, Qt::Key_A, Qt::NoModifier, scanCode, 0, 0, "a"));
            events.back()->setTimestamp(stamp);
            return *events.back();
        };
        keys.noteSystemKey(37, true, 5000);  // Ctrl down
        keys.noteSystemKey(39, true, 5000);  // S down, in the same millisecond
        keys.noteSystemKey(37, false, 5140); // Ctrl up
        keys.noteSystemKey(38, true, 6000);
        keys.noteSystemKey(38, true, 6100); // the same key again before the first came through

        QCOMPARE(keys.stampOf(event(QEvent::KeyPress, 39, 5000)), 5000ULL); // came through in time
        QCOMPARE(keys.stampOf(event(QEvent::KeyPress, 37, 0)), 5000ULL);
        QCOMPARE(keys.stampOf(event(QEvent::KeyRelease, 37, 0)), 5140ULL);
        QCOMPARE(keys.stampOf(event(QEvent::KeyPress, 38, 0)), 6000ULL);
        QCOMPARE(keys.stampOf(event(QEvent::KeyPress, 38, 0)), 6100ULL);
        // Nothing left to match: the event's own stamp, 0.
        QCOMPARE(keys.stampOf(event(QEvent::KeyPress, 39, 0)), 0ULL);
        QCOMPARE(keys.stampOf(event(QEvent::KeyPress, 37, 7000)), 7000ULL);

        // Keys that never reach the window (a dialog's, the menu's) do not
        // pile up: only the newest few are kept.
        for (unsigned long long i = 0; i < 1000; ++i)
            keys.noteSystemKey(50, true, 8000 + i);
        QVERIFY(keys.stampOf(event(QEvent::KeyPress, 50, 0)) >= 8000 + 1000 - 64);
    }

    void autoRepeatNeverReleasesTheKey()
    {
        fx.open(2000);
        showActive();
        send(QEvent::KeyPress, Qt::Key_Left);
        QCOMPARE(readKey(), std::string(1, char(132)));
        // A repeat as the window system sends it: release and press, both
        // marked as repeats.
        send(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier, true);
        send(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, true);
        QCOMPARE(keyBuffer, std::string(1, char(132)));
        // Left is still held: with Up it makes 133.
        send(QEvent::KeyPress, Qt::Key_Up);
        QCOMPARE(keyBuffer, std::string(1, char(133)));
    }

    void brailleChordOnFAndD()
    {
        fx.open(2000);
        showActive();
        brailleKeys = true;
        QTest::keyPress(target(), Qt::Key_F);
        QTest::keyPress(target(), Qt::Key_D);
        QTest::keyRelease(target(), Qt::Key_F);
        QCOMPARE(readKey(), std::string("b"));
        QTest::keyRelease(target(), Qt::Key_D);
        QCOMPARE(readKey(), std::string());
    }

    void echoCommandCyclesAndSpeaks()
    {
        fx.open(2000);
        QCOMPARE(echoMode, 1);
        showActive();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(target(), Qt::Key_F1);
        QCOMPARE(fx.speech.spoken, (std::vector<std::string>{"Words", "Sounds", "Chars"}));
        QCOMPARE(echoMode, 1);
        QCOMPARE(Form1->StatusBar->text(), QString("Chars - Classic"));
        QVERIFY(fx.readSettings().contains("echo=1\r\n"));
        QTest::keyClick(target(), Qt::Key_F2);
        QCOMPARE(fx.speech.spoken.back(), std::string("Chars - Classic"));
    }

    void brailleCommandSoundsSpeaksAndSaves()
    {
        fx.open(2000);
        showActive();
        QTest::keyClick(target(), Qt::Key_B, Qt::ControlModifier);
        QVERIFY(brailleKeys);
        QVERIFY(Form1->braillekeyboarditem->isChecked());
        QCOMPARE(fx.speech.spoken, (std::vector<std::string>{"Braille"}));
        QCOMPARE(Form1->StatusBar->text(), QString("Chars - Braille"));
        QVERIFY(fx.readSettings().contains("braillekeys=1\r\n"));
        // The rising pair ended on 600: the last tone set on the wave.
        QCOMPARE(Form1->waveList()->find("snd13").frequency(), 600 * 64);
        Form1->braillekeyboarditem->trigger();
        QVERIFY(!brailleKeys);
        QCOMPARE(fx.speech.spoken.back(), std::string("Classic"));
        QCOMPARE(Form1->waveList()->find("snd13").frequency(), 400 * 64);
    }

    void keyDuringSpeechStopsIt()
    {
        fx.open(2000);
        showActive();
        // A key during the game's first question stops the speech and is the
        // answer: the game starts, and q then ends it.
        fx.speech.duringSpeech = [this] {
            fx.speech.duringSpeech = nullptr;
            QTest::keyClick(target(), Qt::Key_X);
            fx.feedKeys({"q"});
        };
        Form1->Startsubmenu->trigger();
        QVERIFY(fx.speech.stops >= 1);
        QCOMPARE(fx.speech.spoken.size(), size_t(3));
        QCOMPARE(fx.speech.spoken[1], std::string("Opustil jsi místo své, země tvá jest zničena."));
    }

    // Keys the menus own and keys that type nothing, through the window as
    // the window system delivers them. Each row starts with an unread key in
    // the slot and checks the slot after the last release and whether the
    // speech was stopped.
    void keysTheMenusOwnAndKeysThatTypeNothing()
    {
        fx.open(2000);
        showActive();
        QWindow* window = Form1->windowHandle();
        // One key as X11 delivers it, through the window system's entry:
        // short-cuts first, then the focus widget; no modifier key events of
        // its own, and the text X11 gives (Alt+Q still says "q").
        const auto deliver = [](QWindow* to, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                                const QString& text, quint32 scanCode = 0) {
            QWindowSystemInterface::handleExtendedKeyEvent(to, type, key, modifiers, scanCode, 0, 0, text);
            QWindowSystemInterface::flushWindowSystemEvents();
        };
        const auto click = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                               const QString& text = QString(), quint32 scanCode = 0) {
            deliver(window, QEvent::KeyPress, key, modifiers, text, scanCode);
            deliver(window, QEvent::KeyRelease, key, modifiers, text, scanCode);
        };
        struct Row {
            const char* name;
            std::function<void()> keys;
            std::string slot;
            bool stopsSpeech;
        };
        const std::vector<Row> rows = {
            {"Ctrl+D while Start is disabled",
             [&] {
                 // As during a run: the menu items are disabled, their
                 // short-cuts still the menu's.
                 for (QAction* a : {Form1->Startsubmenu, Form1->soundssubmenu, Form1->Voicesubmenu})
                     a->setEnabled(false);
                 click(Qt::Key_D, Qt::ControlModifier, "\x04");
                 click(Qt::Key_S, Qt::ControlModifier, "\x13");
                 click(Qt::Key_H, Qt::ControlModifier, "\x08");
                 for (QAction* a : {Form1->Startsubmenu, Form1->soundssubmenu})
                     a->setEnabled(true);
             },
             "", false},
            {"Alt+Q", [&] { click(Qt::Key_Q, Qt::AltModifier, "q"); }, "", true},
            {"Ctrl+1", [&] { click(Qt::Key_1, Qt::ControlModifier, "1"); }, "", true},
            {"Delete", [&] { click(Qt::Key_Delete, Qt::NoModifier, "\x7f"); }, "", true},
            {"dead acute", [&] { click(Qt::Key_Dead_Acute, Qt::NoModifier, QString(), 21); }, "", true},
            {"NumLock", [&] { click(Qt::Key_NumLock, Qt::NoModifier, QString(), 77); }, "", true},
            {"a key Qt has no name for", [&] { click(Qt::Key(0), Qt::NoModifier, QString(), 200); }, "",
             true},
            {"Alt alone, Space into the menu, Esc out, then Right",
             [&] {
                 QTest::keyClick(window, Qt::Key_Alt);
                 QVERIFY2(Form1->menuBar()->hasFocus(), "Alt alone moves the keyboard to the menu bar");
                 deliver(window, QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
                 // The popup that Space opened takes its release.
                 QWidget* popup = QApplication::activePopupWidget();
                 QVERIFY2(popup != nullptr, "Space in the menu bar opens its menu");
                 deliver(popup->windowHandle(), QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
                 while (QWidget* open = QApplication::activePopupWidget())
                     QTest::keyClick(open, Qt::Key_Escape);
                 if (Form1->menuBar()->hasFocus())
                     click(Qt::Key_Escape);
                 QVERIFY(target()->hasFocus());
                 // Space is up again: Right alone is 136, not 168.
                 deliver(window, QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString());
             },
             std::string(1, char(136)), true},
        };
        for (const Row& row : rows) {
            keyBuffer.assign(1, 'x'); // an unread key
            const int stops = fx.speech.stops;
            row.keys();
            QVERIFY2(keyBuffer == row.slot, row.name);
            QVERIFY2((fx.speech.stops > stops) == row.stopsSpeech, row.name);
        }
        deliver(window, QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString());
    }

    // During a run the keys are the program's and the screen's caret stays
    // put; outside a run the arrows review the screen.
    void theGamesKeysDoNotMoveTheScreensCaret()
    {
        fx.open(2000);
        showActive();
        int before = -1;
        int during = -1;
        fx.speech.duringSpeech = [&] {
            if (before >= 0)
                return;
            before = Form1->printmemo->textCursor().position();
            QTest::keyClick(target(), Qt::Key_Up);
            QTest::keyClick(target(), Qt::Key_Right);
            during = Form1->printmemo->textCursor().position();
            fx.feedKeys({"x", "q"});
        };
        Form1->Startsubmenu->trigger();
        QVERIFY(before >= 0);
        QCOMPARE(during, before);
        const int idle = Form1->printmemo->textCursor().position();
        QTest::keyClick(target(), Qt::Key_Up);
        QVERIFY(Form1->printmemo->textCursor().position() != idle);
    }

    void altF4SavesTheMemoryImageButNotTheSettings()
    {
        fx.open(2000);
        showActive();
        const QByteArray settings = fx.readSettings();
        bool ended = false;
        try {
            QTest::keyClick(target(), Qt::Key_F4, Qt::AltModifier);
        } catch (const Terminated&) {
            ended = true;
        }
        QVERIFY(ended);
        QCOMPARE(QFileInfo(fx.workFile("ram.dat")).size(), qint64(65536));
        QCOMPARE(fx.readSettings(), settings);
        QVERIFY(Form1->waveList() == nullptr);
    }
};

QTEST_MAIN(KeyboardWindowTest)
#include "keyboard_window_test.moc"
