#include "basic/Basic.h"
#include "runtime/Keys.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

#include "support/WindowFixture.h"

using namespace kalmira;
using namespace kalmira::test;

// A BASIC program file opened in the window and run by Start: the caption,
// the run, its errors and the ways a run that never reads a key still ends.
class BasicWindowTest : public QObject {
    Q_OBJECT

private:
    WindowFixture fx;

    QString writeProgram(const QString& name, const QByteArray& text)
    {
        const QString path = fx.workFile(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(text);
        return path;
    }

    void open(const QString& path)
    {
        runHandler([&] { Form1->openProgramFile(path); });
    }

    // One key event as X11 delivers it, through the window system's entry.
    static void deliver(QEvent::Type type, int key, const QString& text)
    {
        QWindowSystemInterface::handleExtendedKeyEvent(Form1->windowHandle(), type, key, Qt::NoModifier, 0, 0,
                                                       0, text);
        QWindowSystemInterface::flushWindowSystemEvents();
    }

private slots:
    void init() { fx.init(); }
    void cleanup()
    {
        breakRequested = false;
        fx.cleanup();
    }

    void anOpenedProgramIsNamedRunAndLeftForTheBuiltInGame()
    {
        fx.open(2000);
        QCOMPARE(Form1->opensubmenu->text(), QString("&Open program..."));
        QCOMPARE(Form1->opensubmenu->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        QVERIFY(!Form1->builtinsubmenu->isEnabled());
        open(writeProgram("distance.bas", "10 E = 350\n20 PRINT \"enemy is \"; E - 100; \" km away.\"\n"));
        QVERIFY(fx.boxes.empty());
        QCOMPARE(Form1->windowTitle(), QString("distance - Kalmira Basic Interpreter"));
        QVERIFY(Form1->builtinsubmenu->isEnabled());
        Form1->Startsubmenu->trigger();
        QCOMPARE(fx.speech.spoken, (std::vector<std::string>{"enemy is ", "250", " km away.", "ready"}));
        QVERIFY(Form1->Startsubmenu->isEnabled());
        QVERIFY(Form1->opensubmenu->isEnabled());

        Form1->builtinsubmenu->trigger();
        QCOMPARE(Form1->windowTitle(), QString("kalmira - Kalmira Basic Interpreter"));
        fx.speech.spoken.clear();
        fx.playOneShortRun();
        Form1->Startsubmenu->trigger();
        QVERIFY(QString::fromStdString(fx.speech.spoken.front()).startsWith("Vudazo"));
    }

    void aFileThatDoesNotLoadIsReportedAndChangesNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "gone.bas" << QByteArray() << "Unable to read";
        QTest::newRow("out of order") << "bad.bas" << QByteArray("20 PRINT \"ok\"\n10 PRINT (1\n")
                                      << "Bad line number in line 10: PRINT (1";
    }
    void aFileThatDoesNotLoadIsReportedAndChangesNothing()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        fx.open(2000);
        const QString path = text.isEmpty() ? fx.workFile(file) : writeProgram(file, text);
        open(path);
        QCOMPARE(fx.boxes.size(), std::size_t{1});
        QVERIFY2(fx.boxes.front().contains(message), qPrintable(fx.boxes.front()));
        QVERIFY(!Form1->hasProgramFile());
        QCOMPARE(Form1->windowTitle(), QString("kalmira - Kalmira Basic Interpreter"));
    }

    void aRunTimeErrorEndsTheRunWithItsLineAndTheMenusComeBack()
    {
        fx.open(2000);
        open(writeProgram("zero.bas", "10 A = 0\n20 PRINT \"before\"\n30 PRINT 1 / A\n40 PRINT \"after\"\n"));
        Form1->Startsubmenu->trigger();
        QCOMPARE(fx.boxes, (std::vector<QString>{"Division by zero in line 30: PRINT 1 / A"}));
        QCOMPARE(fx.speech.spoken, std::vector<std::string>{"before"});
        QVERIFY(!Form1->isRunning());
        QVERIFY(Form1->Startsubmenu->isEnabled());
        QVERIFY(Form1->helpmenu->menuAction()->isEnabled());
    }

    // A program that never reads a key still leaves the window responsive.
    void ctrlBreakEndsAnEndlessLoopWithItsLine()
    {
        fx.open(2000);
        Form1->show();
        open(writeProgram("loop.bas", "10 X = X + 1\n20 GOTO 10\n"));
        bool running = false;
        QTimer::singleShot(100, [&] {
            running = Form1->isRunning();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Pause, Qt::ControlModifier);
            QApplication::sendEvent(Form1->printmemo, &press);
        });
        QElapsedTimer clock;
        clock.start();
        Form1->Startsubmenu->trigger();
        QVERIFY(running);
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(fx.boxes.size(), std::size_t{1});
        // The line it stopped in, and that line's text.
        QVERIFY2(QRegularExpression("^Break in line (10: X = X \\+ 1|20: GOTO 10)$")
                     .match(fx.boxes.front())
                     .hasMatch(),
                 qPrintable(fx.boxes.front()));
        QVERIFY(Form1->Startsubmenu->isEnabled());
        QVERIFY(!breakRequested);
    }

    // A key pressed to cut the program's speech short, before INPUT began or
    // while its prompt was spoken, is not the first character of the answer.
    void aKeyThatSilencedSpeechIsNotTypedIntoInput()
    {
        fx.open(2000);
        Form1->show();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        Form1->printmemo->setFocus();
        open(writeProgram("name.bas", "10 PRINT \"A long sentence.\"\n20 INPUT \"JMENO\"; N$\n"
                                      "30 PRINT \"[\" + N$ + \"]\"\n"));
        // Each step once the program has taken the key before it.
        std::deque<std::function<void()>> steps;
        auto type = [&](Qt::Key key, const QString& text) {
            steps.push_back([=] {
                deliver(QEvent::KeyPress, key, text);
                deliver(QEvent::KeyRelease, key, text);
            });
        };
        QTimer typist;
        QObject::connect(&typist, &QTimer::timeout, [&] {
            if (keyBuffer.empty() && !steps.empty()) {
                const auto step = steps.front();
                steps.pop_front();
                step();
            }
        });
        fx.speech.duringSpeech = [&] {
            const std::string said = fx.speech.spoken.back();
            if (said == "A long sentence.") {
                deliver(QEvent::KeyPress, Qt::Key_X, "x"); // held down past the start of INPUT
            } else if (said == "JMENO? ") {
                // Another key, pressed and let go while the prompt is spoken.
                deliver(QEvent::KeyPress, Qt::Key_Y, "y");
                deliver(QEvent::KeyRelease, Qt::Key_Y, "y");
                // x is let go, and the answer typed, once the line has begun:
                // the first step waits until the key slot is empty.
                steps.push_back([] { deliver(QEvent::KeyRelease, Qt::Key_X, "x"); });
                type(Qt::Key_E, "e");
                type(Qt::Key_V, "v");
                type(Qt::Key_A, "a");
                type(Qt::Key_Return, "\r");
                typist.start(5);
            }
        };
        Form1->Startsubmenu->trigger();
        QVERIFY(fx.boxes.empty());
        QVERIFY(fx.speech.stops >= 1);
        QCOMPARE(fx.speech.spoken.back(), std::string("ready"));
        QCOMPARE(fx.speech.spoken[fx.speech.spoken.size() - 2], std::string("[eva]"));
    }

    // Check program says which lines will fail, on the screen and aloud,
    // without a dialog, and checks the file as it is now.
    void checkProgramListsTheLinesThatWillFail()
    {
        fx.open(2000);
        QVERIFY(!Form1->checksubmenu->isEnabled());
        QCOMPARE(Form1->checksubmenu->text(), QString("&Check program"));
        const QString path =
            writeProgram("stock.bas", "10 PRINT \"ok\"\n"
                                      "658 PRINT \"YOU HAVE USED $\"-C5\" MORE THAN YOU HAVE.\"\n"
                                      "700 PRINT 1 +\n");
        open(path);
        QVERIFY(fx.boxes.empty());
        QVERIFY(Form1->checksubmenu->isEnabled());
        Form1->checksubmenu->trigger();
        QVERIFY(fx.boxes.empty());
        const QString first =
            "Type mismatch in line 658: PRINT \"YOU HAVE USED $\"-C5\" MORE THAN YOU HAVE.\"";
        const QString second = "Syntax error in line 700: PRINT 1 +; reading stopped at the end of the line";
        QCOMPARE(fx.speech.spoken, std::vector<std::string>{(first + "\n" + second).toStdString()});
        const QString shown = Form1->printmemo->toPlainText();
        QVERIFY2(shown.contains(first.left(60)) && shown.contains(second.left(60)), qPrintable(shown));

        // Mended in an editor: the check reads the file again.
        writeProgram("stock.bas", "10 PRINT \"ok\"\n");
        fx.speech.spoken.clear();
        Form1->checksubmenu->trigger();
        QCOMPARE(fx.speech.spoken, std::vector<std::string>{"Every line of the program can be read."});

        // The run still reaches line 10 of the program as opened.
        writeProgram("stock.bas", "10 PRINT \"ok\"\n20 PRINT 1 +\n");
        open(path);
        fx.speech.spoken.clear();
        Form1->Startsubmenu->trigger();
        QCOMPARE(fx.speech.spoken, std::vector<std::string>{"ok"});
        QCOMPARE(fx.boxes,
                 (std::vector<QString>{
                     "Syntax error in line 20: PRINT 1 +; reading stopped at the end of the line"}));
        Form1->builtinsubmenu->trigger();
        QVERIFY(!Form1->checksubmenu->isEnabled());
    }

    void closingTheWindowEndsAnEndlessLoop()
    {
        fx.open(2000);
        Form1->show();
        open(writeProgram("loop.bas", "10 GOTO 10\n"));
        QTimer::singleShot(100, [] { Form1->close(); });
        Form1->Startsubmenu->trigger();
        QVERIFY(!Form1->isVisible());
        QVERIFY(fx.boxes.empty());
        QCOMPARE(QFileInfo(fx.workFile("ram.dat")).size(), qint64(65536));
    }
};

QTEST_MAIN(BasicWindowTest)
#include "basic_window_test.moc"
