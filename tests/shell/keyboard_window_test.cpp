#include "keyboard/KeyboardState.h"
#include "platform/WaveList.h"
#include "runtime/Keys.h"
#include "runtime/Sound.h"
#include "shell/TForm1.h"
#include "shell/Windows.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

#include "support/WindowFixture.h"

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
    void send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false)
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
