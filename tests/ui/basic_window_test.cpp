#include "basic/Basic.h"
#include "runtime/Keys.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QtTest>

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
        QTest::newRow("syntax") << "bad.bas" << QByteArray("10 PRINT \"ok\"\n20 PRINT (1\n") << "line 20";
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
        QCOMPARE(fx.boxes, (std::vector<QString>{"Division by zero in line 30"}));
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
        QVERIFY2(fx.boxes.front().startsWith("Break in line "), qPrintable(fx.boxes.front()));
        QVERIFY(Form1->Startsubmenu->isEnabled());
        QVERIFY(!breakRequested);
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
