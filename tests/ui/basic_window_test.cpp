#include "basic/Basic.h"
#include "keyboard/KeyboardState.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "runtime/Sound.h"
#include "ui/QtText.h"
#include "ui/ScreenReader.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextDocument>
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

    // The screen model's rows as the memo shows them.
    static QString screenText()
    {
        QStringList rows;
        for (const std::string& row : screenLines())
            rows << toQ(row);
        return rows.join('\n');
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

    // The window shown and active, so that its short-cuts work.
    void showActive()
    {
        Form1->show();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        Form1->printmemo->setFocus();
    }

    // Start as the user gives it: Ctrl+S on the screen.
    void pressStart()
    {
        fx.speech.spoken.clear();
        fx.boxes.clear();
        QTest::keyClick(Form1->printmemo, Qt::Key_S, Qt::ControlModifier);
    }

    // The recent programs as the Program menu shows them.
    QStringList recentItems() const
    {
        QStringList shown;
        for (const QAction* item : Form1->recentitems) {
            if (Form1->Programmenu->actions().contains(const_cast<QAction*>(item)))
                shown << item->text();
        }
        return shown;
    }

    // Opens the Open dialog, hands it to the test once it shows, and closes
    // it if the test did not.
    void withOpenDialog(const std::function<void(QFileDialog&)>& use)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            seen = true;
            use(*dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        Form1->opensubmenu->trigger();
        QVERIFY2(seen, "the Open dialog did not show");
    }

private slots:
    void init() { fx.init(); }
    void cleanup()
    {
        breakRequested = false;
        fx.cleanup();
    }

    // As a classic interpreter's prompt: "ready" on a row of its own, also
    // after a program whose last print stays on its row.
    void readyFollowsAProgramThatEndsWithinARowOnTheNextRow()
    {
        fx.open(2000);
        open(writeProgram("open.bas", "10 PRINT \"no end\";\n"));
        Form1->Startsubmenu->trigger();
        QCOMPARE(fx.speech.spoken, (std::vector<std::string>{"no end", "ready"}));
        QCOMPARE(QString::fromStdString(screenLines()[0]).trimmed(), QString("no end"));
        QCOMPARE(QString::fromStdString(screenLines()[1]).trimmed(), QString("ready"));
        QCOMPARE(screenCursor.getRow(), 2);
        QCOMPARE(screenCursor.getCol(), 0);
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
        QCOMPARE(Form1->Startsubmenu->text(), QString("&Start distance.bas"));
        QVERIFY(Form1->builtinsubmenu->isEnabled());
        Form1->Startsubmenu->trigger();
        QCOMPARE(fx.speech.spoken, (std::vector<std::string>{"enemy is ", "250", " km away.", "ready"}));
        QVERIFY(Form1->Startsubmenu->isEnabled());
        QVERIFY(Form1->opensubmenu->isEnabled());

        Form1->builtinsubmenu->trigger();
        QCOMPARE(Form1->windowTitle(), QString("kalmira - Kalmira Basic Interpreter"));
        QCOMPARE(Form1->Startsubmenu->text(), QString("&Start"));
        fx.speech.spoken.clear();
        fx.playOneShortRun();
        Form1->Startsubmenu->trigger();
        QVERIFY(QString::fromStdString(fx.speech.spoken.front()).startsWith("Vudazo"));
    }

    // A file asked for that does not load is reported and loads nothing; the
    // built-in game does not take its place unnoticed: the file stays named,
    // Start says again why it does not load and runs nothing, and once it is
    // mended Start runs it. Built-in program goes back to the game.
    void aFileThatDoesNotLoadIsReportedAndNotSwappedForTheGame_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "gone.bas" << QByteArray() << "Unable to read";
        QTest::newRow("out of order") << "bad.bas" << QByteArray("20 PRINT \"ok\"\n10 PRINT (1\n")
                                      << "Bad line number in line 10: PRINT (1";
        QTest::newRow("too large") << "large.bas" << QByteArray(int(kMaxProgramFileBytes) + 1, '\n')
                                   << ": is too large; a program file may hold at most 4 MB";
    }
    void aFileThatDoesNotLoadIsReportedAndNotSwappedForTheGame()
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
        const QString name = QFileInfo(file).completeBaseName();
        QCOMPARE(Form1->windowTitle(), name + " - Kalmira Basic Interpreter");
        QCOMPARE(Form1->Startsubmenu->text(), "&Start " + file);
        QVERIFY(Form1->builtinsubmenu->isEnabled());

        fx.boxes.clear();
        fx.playOneShortRun();
        Form1->Startsubmenu->trigger();
        QCOMPARE(fx.boxes.size(), std::size_t{1});
        QVERIFY2(fx.boxes.front().contains(message), qPrintable(fx.boxes.front()));
        QVERIFY(fx.speech.spoken.empty());
        QVERIFY(Form1->Startsubmenu->isEnabled());

        writeProgram(file, "10 PRINT \"mended\"\n");
        fx.boxes.clear();
        Form1->Startsubmenu->trigger();
        QVERIFY(fx.boxes.empty());
        QCOMPARE(fx.speech.spoken, (std::vector<std::string>{"mended", "ready"}));
        QVERIFY(Form1->hasProgramFile());

        // A file that then fails to open keeps the program loaded before.
        open(fx.workFile("other-gone.bas"));
        QCOMPARE(Form1->Startsubmenu->text(), "&Start " + file);
        Form1->builtinsubmenu->trigger();
        QCOMPARE(Form1->windowTitle(), QString("kalmira - Kalmira Basic Interpreter"));
        QCOMPARE(Form1->Startsubmenu->text(), QString("&Start"));
    }

    // The user mends the program in an editor and presses Ctrl+S again: the
    // file as saved runs, without opening it again.
    void startRunsTheFileAsItIsOnDisk()
    {
        fx.open(2000);
        showActive();
        const QString path = writeProgram("mend.bas", "10 PRINT \"first\"\n");
        open(path);
        bool recentDuringRun = true;
        fx.speech.duringSpeech = [&] { recentDuringRun = Form1->recentitems[0]->isEnabled(); };
        pressStart();
        QCOMPARE(fx.speech.spoken, (std::vector<std::string>{"first", "ready"}));
        QVERIFY2(!recentDuringRun, "a recent program could be opened under the run");
        fx.speech.duringSpeech = nullptr;

        // Same length, so that only the content tells the change.
        writeProgram("mend.bas", "10 PRINT \"again\"\n");
        pressStart();
        QCOMPARE(fx.speech.spoken, (std::vector<std::string>{"again", "ready"}));

        // An edit that no longer loads: refused with its line, nothing runs,
        // and Start stays at hand for the next try.
        writeProgram("mend.bas", "10 PRINT \"again\"\n20 PRINT 1\n20 PRINT 2\n");
        pressStart();
        QCOMPARE(fx.boxes.size(), std::size_t{1});
        QVERIFY2(fx.boxes.front().contains("line 20"), qPrintable(fx.boxes.front()));
        QVERIFY(fx.speech.spoken.empty());
        QVERIFY(Form1->Startsubmenu->isEnabled());
        QVERIFY(Form1->helpmenu->menuAction()->isEnabled());

        writeProgram("mend.bas", "10 PRINT \"mended\"\n");
        pressStart();
        QVERIFY(fx.boxes.empty());
        QCOMPARE(fx.speech.spoken, (std::vector<std::string>{"mended", "ready"}));

        QVERIFY(QFile::remove(path));
        pressStart();
        QCOMPARE(fx.boxes, std::vector<QString>{"Unable to read " + path});
        QVERIFY(fx.speech.spoken.empty());
        QCOMPARE(Form1->windowTitle(), QString("mend - Kalmira Basic Interpreter"));
    }

    // The Program menu lists the programs opened last, by number (Alt+P,
    // then the number), across starts of the program.
    void recentProgramsAreListedNewestFirstAndOpenedByTheirNumber()
    {
        fx.open(2000);
        const QByteArray firstRun = fx.readSettings();
        QVERIFY(recentItems().isEmpty());
        QVERIFY(!fx.readSettings().contains("[programs]"));

        QDir().mkpath(fx.workFile("other"));
        const QString a = writeProgram("a.bas", "10 PRINT \"a\"\n");
        const QString b = writeProgram("b&c.bas", "10 PRINT \"b\"\n");
        const QString other = writeProgram("other/a.bas", "10 PRINT \"other\"\n");
        for (const QString& path : {a, b, other, b})
            open(path);
        QVERIFY(fx.boxes.empty());
        // "&" is no mnemonic; two files of one name are told by their folder.
        QCOMPARE(recentItems(), (QStringList{"&1 b&&c.bas", "&2 a.bas (" + fx.workFile("other") + ")",
                                             "&3 a.bas (" + fx.folder->filePath("work") + ")"}));
        QVERIFY(fx.readSettings().startsWith(firstRun));

        // Restarted: the list comes back from the settings file.
        destroyWindows();
        fx.start();
        QCOMPARE(recentItems().size(), 3);
        QVERIFY(!Form1->hasProgramFile());

        showActive();
        QTest::keyClick(Form1, Qt::Key_P, Qt::AltModifier);
        QMenu* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY2(popup == Form1->Programmenu, "Alt+P opens the Program menu");
        QTest::keyClick(popup, Qt::Key_3);
        QVERIFY(fx.boxes.empty());
        QCOMPARE(Form1->windowTitle(), QString("a - Kalmira Basic Interpreter"));
        QCOMPARE(Form1->programFilePath(), a);
        QCOMPARE(recentItems().first(), QString("&1 a.bas (") + fx.folder->filePath("work") + ")");

        // One that is gone: said so, and taken off the list; the open
        // program stays.
        QVERIFY(QFile::remove(b));
        Form1->recentitems[1]->trigger();
        QCOMPARE(fx.boxes,
                 std::vector<QString>{
                     "This program no longer exists, so it was taken off the list of recent programs: " + b});
        QCOMPARE(recentItems().size(), 2);
        QVERIFY(!fx.readSettings().contains("b&c.bas"));
        QCOMPARE(Form1->programFilePath(), a);
    }

    // The Open dialog starts in the examples until a program has been opened,
    // then where the last one was chosen, also after a restart.
    void theOpenDialogStartsInTheExamplesThenWhereTheLastProgramWas()
    {
        const QString examples = fx.folder->filePath("my.games/examples");
        QDir().mkpath(examples);
        fx.open(2000);
        QString shown;
        withOpenDialog([&](QFileDialog& dialog) { shown = dialog.directory().absolutePath(); });
        QCOMPARE(shown, examples);
        QVERIFY(!fx.readSettings().contains("[programs]"));

        // A file that does not load: its fault is reported, and the dialog
        // comes back where it lies, to open it again once mended.
        QDir().mkpath(fx.workFile("broken"));
        const QString broken = writeProgram("broken/bad.bas", "10 PRINT 1\n10 PRINT 2\n");
        withOpenDialog([&](QFileDialog& dialog) {
            dialog.selectFile(broken);
            static_cast<QDialog&>(dialog).accept();
        });
        QCOMPARE(fx.boxes.size(), std::size_t{1});
        QVERIFY2(fx.boxes.front().contains("line 10"), qPrintable(fx.boxes.front()));
        QVERIFY(!Form1->hasProgramFile());
        withOpenDialog([&](QFileDialog& dialog) { shown = dialog.directory().absolutePath(); });
        QCOMPARE(shown, fx.workFile("broken"));

        QDir().mkpath(fx.workFile("mine"));
        const QString path = writeProgram("mine/game.bas", "10 PRINT \"game\"\n");
        withOpenDialog([&](QFileDialog& dialog) {
            dialog.selectFile(path);
            static_cast<QDialog&>(dialog).accept();
        });
        QCOMPARE(Form1->programFilePath(), path);

        destroyWindows();
        fx.start();
        withOpenDialog([&](QFileDialog& dialog) { shown = dialog.directory().absolutePath(); });
        QCOMPARE(shown, fx.workFile("mine"));
    }

    void aRunTimeErrorEndsTheRunWithItsLineAndTheMenusComeBack()
    {
        fx.open(2000);
        // A division by zero only warns, on a row of its own, and goes on.
        open(writeProgram("zero.bas",
                          "10 A = 0\n20 PRINT \"before\"\n30 PRINT 1 / A\n40 RETURN\n50 PRINT \"after\"\n"));
        Form1->Startsubmenu->trigger();
        QCOMPARE(fx.boxes, (std::vector<QString>{"RETURN without GOSUB in line 40: RETURN"}));
        QCOMPARE(fx.speech.spoken,
                 (std::vector<std::string>{"before", "Division by zero in line 30: PRINT 1 / A",
                                           "1.79769313486232E308"}));
        QVERIFY2(Form1->printmemo->toPlainText().contains("\nDivision by zero in line 30: PRINT 1 / A"),
                 qPrintable(Form1->printmemo->toPlainText()));
        QVERIFY(!Form1->isRunning());
        QVERIFY(Form1->Startsubmenu->isEnabled());
        QVERIFY(Form1->helpmenu->menuAction()->isEnabled());
    }

    // A program that never reads a key still leaves the window responsive:
    // Ctrl+Break as each keyboard sends it, and Ctrl+C, end it.
    void ctrlBreakEndsAnEndlessLoopWithItsLine_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<QString>("text");
        // What X11 hands Qt for Ctrl with the Pause/Break key of a PC
        // keyboard: the keysym Break, which Qt has no key code for.
        QTest::newRow("Ctrl+Pause under X11") << 0 << 127u << 0xFF6Bu << QString();
        QTest::newRow("Ctrl+Pause") << int(Qt::Key_Pause) << 0u << 0u << QString();
        QTest::newRow("Ctrl+Cancel") << int(Qt::Key_Cancel) << 0u << 0u << QString();
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << 54u << 0x63u << QString(QChar(3));
    }

    void ctrlBreakEndsAnEndlessLoopWithItsLine()
    {
        QFETCH(int, key);
        QFETCH(quint32, scanCode);
        QFETCH(quint32, keysym);
        QFETCH(QString, text);
        fx.open(2000);
        showActive();
        open(writeProgram("loop.bas", "10 X = X + 1\n20 GOTO 10\n"));
        bool running = false;
        QTimer::singleShot(100, [&] {
            running = Form1->isRunning();
            QWindowSystemInterface::handleExtendedKeyEvent(Form1->windowHandle(), QEvent::KeyPress, key,
                                                           Qt::ControlModifier, scanCode, keysym, 4, text);
            QWindowSystemInterface::flushWindowSystemEvents();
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

    // A key pressed and let go, queued for the event loop as X11 hands on
    // keys typed at machine speed: the program meets it at its next look.
    static void queueKey(QChar ch)
    {
        int key = Qt::Key_Space;
        QString text(ch);
        if (ch == QLatin1Char('\r'))
            key = Qt::Key_Return;
        else if (ch.isLetter())
            key = Qt::Key_A + (ch.toUpper().unicode() - 'A');
        else if (ch.isDigit())
            key = Qt::Key_0 + (ch.unicode() - '0');
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QWindowSystemInterface::handleExtendedKeyEvent(Form1->windowHandle(), type, key, Qt::NoModifier,
                                                           0, 0, 0, text);
    }
    static void queueKeys(const QString& keys)
    {
        for (const QChar ch : keys)
            queueKey(ch);
    }

    // Sixty keys and Enter with no time between them reach the line whole,
    // in every echo mode, with the clicks on and the voice speaking the
    // echo; also keys that come while the echo of the one before speaks,
    // each cutting it short.
    void aLineTypedAtMachineSpeedLosesNoKey_data()
    {
        QTest::addColumn<int>("echo");
        QTest::addColumn<bool>("intoTheEcho");
        QTest::newRow("sounds") << 0 << false;
        QTest::newRow("characters") << 1 << false;
        QTest::newRow("words") << 2 << false;
        QTest::newRow("characters, each key into the echo") << 1 << true;
        QTest::newRow("words, each key into the echo") << 2 << true;
    }

    void aLineTypedAtMachineSpeedLosesNoKey()
    {
        QFETCH(int, echo);
        QFETCH(bool, intoTheEcho);
        const QString line("The quick brown fox jumps over the lazy dog 0123456789 abcde");
        QCOMPARE(line.size(), 60);
        fx.open(2000);
        showActive();
        QVERIFY(deviceSounds);
        echoMode = echo;
        open(writeProgram("line.bas", "10 LINE INPUT A$: PRINT \"[\" + A$ + \"]\"\n"));
        QString rest = line + "\r";
        // The keys up to the next echo: a character, or a word and its blank.
        auto nextKeys = [&] {
            qsizetype n = 1;
            if (echo == 2)
                while (n < rest.size() && rest[n - 1] != QLatin1Char(' '))
                    ++n;
            queueKeys(rest.left(n));
            rest.remove(0, n);
        };
        if (intoTheEcho) {
            // Each echo's keys handled at once inside the speech of the echo
            // before.
            fx.speech.duringSpeech = [&] {
                if (rest.isEmpty() || !Form1->isRunning())
                    return;
                nextKeys();
                QWindowSystemInterface::flushWindowSystemEvents();
            };
            QTimer::singleShot(50, nextKeys);
        } else {
            QTimer::singleShot(50, [&] { queueKeys(rest); });
        }
        Form1->Startsubmenu->trigger();
        fx.speech.duringSpeech = nullptr;
        echoMode = 0;
        QVERIFY(fx.boxes.empty());
        const std::vector<std::string>& said = fx.speech.spoken;
        QVERIFY(said.size() >= 2);
        QCOMPARE(QString::fromStdString(said[said.size() - 2]), "[" + line + "]");
    }

    // Braille chords typed at machine speed, each chord's keys pressed
    // together and let go one after the other, reach the line whole.
    void brailleChordsTypedAtMachineSpeedLoseNone()
    {
        fx.open(2000);
        showActive();
        open(writeProgram("chords.bas", "10 LINE INPUT A$: PRINT \"[\" + A$ + \"]\"\n"));
        brailleKeys = true;
        auto queue = [](QEvent::Type type, int key, const QString& text) {
            QWindowSystemInterface::handleExtendedKeyEvent(Form1->windowHandle(), type, key, Qt::NoModifier,
                                                           0, 0, 0, text);
        };
        auto chord = [&](const QString& keys) {
            for (const QChar k : keys)
                queue(QEvent::KeyPress, k == ' ' ? Qt::Key_Space : Qt::Key_A + (k.unicode() - 'a'),
                      QString(k));
            for (const QChar k : keys)
                queue(QEvent::KeyRelease, k == ' ' ? Qt::Key_Space : Qt::Key_A + (k.unicode() - 'a'),
                      QString(k));
        };
        // b: dots 1 2 (F D); a: 1 (F); d: 1 4 5 (F J K); c: 1 4 (F J).
        const QStringList word = {"fd", "f", "fjk", " ", "fj", "f", "fd", " "};
        QTimer::singleShot(50, [&] {
            for (int i = 0; i < 5; ++i)
                for (const QString& keys : word)
                    chord(keys);
            queue(QEvent::KeyPress, Qt::Key_Return, "\r");
            queue(QEvent::KeyRelease, Qt::Key_Return, "\r");
        });
        Form1->Startsubmenu->trigger();
        brailleKeys = false;
        QVERIFY(fx.boxes.empty());
        const std::vector<std::string>& said = fx.speech.spoken;
        QVERIFY(said.size() >= 2);
        QCOMPARE(said[said.size() - 2], std::string("[bad cab bad cab bad cab bad cab bad cab ]"));
    }

    // Three lines typed ahead, while the program is still busy before its
    // first INPUT, reach the three INPUTs one by one.
    void threeLinesTypedAheadReachTheirInputs()
    {
        fx.open(2000);
        showActive();
        open(writeProgram("ahead.bas", "10 DELAY 200: FOR I = 1 TO 300000: NEXT I\n"
                                       "20 LINE INPUT A$: PRINT A$\n30 LINE INPUT B$: PRINT B$\n"
                                       "40 LINE INPUT C$: PRINT A$ + \"|\" + B$ + \"|\" + C$\n"));
        queueKeys("first line\rsecond line\rthe third\r");
        Form1->Startsubmenu->trigger();
        QVERIFY(fx.boxes.empty());
        QCOMPARE(fx.speech.spoken, (std::vector<std::string>{"first line", "second line",
                                                             "first line|second line|the third", "ready"}));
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

    // An answer mended with the editing line's real keys, each key pressed
    // while the line says what the key before it did: the arrows, End,
    // Backspace, Home, Delete and F3 say what the command line's would, and
    // no arrow is typed into the answer.
    void anAnswerIsMendedWithTheEditingKeys()
    {
        fx.open(2000);
        showActive();
        echoMode = 1;
        open(writeProgram("mend.bas", "10 LINE INPUT A$: PRINT \"[\" + A$ + \"]\"\n"));
        std::deque<std::pair<Qt::Key, QString>> keys = {
            {Qt::Key_H, "h"},   {Qt::Key_L, "l"},          {Qt::Key_L, "l"},   {Qt::Key_O, "o"},
            {Qt::Key_Left, ""}, {Qt::Key_Left, ""},        {Qt::Key_Left, ""}, {Qt::Key_E, "e"},
            {Qt::Key_End, ""},  {Qt::Key_Backspace, "\b"}, {Qt::Key_Home, ""}, {Qt::Key_Delete, "\x7f"},
            {Qt::Key_F3, ""},   {Qt::Key_Return, "\r"}};
        auto next = [&] {
            if (keys.empty())
                return;
            const auto [key, text] = keys.front();
            keys.pop_front();
            deliver(QEvent::KeyPress, key, text);
            deliver(QEvent::KeyRelease, key, text);
        };
        fx.speech.duringSpeech = next;
        QTimer::singleShot(50, next);
        Form1->Startsubmenu->trigger();
        fx.speech.duringSpeech = nullptr;
        echoMode = 0;
        QVERIFY(fx.boxes.empty());
        QVERIFY(keys.empty());
        QCOMPARE(fx.speech.spoken, (std::vector<std::string>{"aitch", "el", "el", "o", "o", "el", "el", "e",
                                                             "the end of the line", "o", "aitch", "aitch",
                                                             "ell", "[ell]", "ready"}));
        const QStringList rows = Form1->printmemo->toPlainText().split('\n');
        QVERIFY(rows.size() >= 2);
        QCOMPARE(rows[0].trimmed(), QString("ell"));
        QCOMPARE(rows[1].trimmed(), QString("[ell]"));
    }

    // Beside a screen reader, whose key echo names each key typed on the
    // keyboard, the characters echo leaves the keys to it: the two never say
    // the same key. What the program prints it still says itself.
    void besideAScreenReaderTheCharactersEchoLeavesTheKeysToIt()
    {
        fx.open(2000);
        showActive();
        echoMode = 1;
        setScreenReaderRunningForTests(true);
        open(writeProgram("named.bas", "10 LINE INPUT A$: PRINT \"[\" + A$ + \"]\"\n"));
        // One key at a time, each after the line has taken the one before,
        // so that no key typed ahead cuts an echo short.
        int at = 50;
        for (const auto& [key, text] :
             {std::pair{Qt::Key_A, "a"}, std::pair{Qt::Key_B, "b"}, std::pair{Qt::Key_Return, "\r"}}) {
            QTimer::singleShot(at, [key = key, text = QString(text)] {
                deliver(QEvent::KeyPress, key, text);
                deliver(QEvent::KeyRelease, key, text);
            });
            at += 50;
        }
        Form1->Startsubmenu->trigger();
        setScreenReaderRunningForTests(std::nullopt);
        echoMode = 0;
        QVERIFY2(fx.boxes.empty(), fx.boxes.empty() ? "" : qPrintable(fx.boxes.front()));
        QCOMPARE(fx.speech.spoken, (std::vector<std::string>{"[ab]", "ready"}));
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
                                      "700 PRINT 1 +\n"
                                      "800 ON 2 GOSUB 10, 999\n");
        open(path);
        QVERIFY(fx.boxes.empty());
        QVERIFY(Form1->checksubmenu->isEnabled());
        Form1->checksubmenu->trigger();
        QVERIFY(fx.boxes.empty());
        const QString first =
            "Type mismatch in line 658: PRINT \"YOU HAVE USED $\"-C5\" MORE THAN YOU HAVE.\"";
        const QString second = "Syntax error in line 700: PRINT 1 +; reading stopped at the end of the line";
        const QString third = "Undefined line number (999) in line 800: ON 2 GOSUB 10, 999";
        QCOMPARE(fx.speech.spoken,
                 std::vector<std::string>{(first + "\n" + second + "\n" + third).toStdString()});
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

    // A program that prints in a loop, with none of its prints spoken,
    // still answers the window: the close and Ctrl+Break end it.
    void aPrintLoopEndsOnCloseAndCtrlBreak_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<bool>("closed");
        for (const char* loop : {"10 PRINT \"HELLO\": GOTO 10", "10 PRINT \"x\";: GOTO 10",
                                 "10 PRINT \"HELLO\"; N: N = N + 1: GOTO 10", "10 CLS: PRINT: GOTO 10"}) {
            QTest::newRow(qPrintable(QString(loop) + ", closed")) << QByteArray(loop) << true;
            QTest::newRow(qPrintable(QString(loop) + ", Ctrl+Break")) << QByteArray(loop) << false;
        }
    }
    void aPrintLoopEndsOnCloseAndCtrlBreak()
    {
        QFETCH(QByteArray, program);
        QFETCH(bool, closed);
        fx.open(2000);
        Form1->show();
        open(writeProgram("loop.bas", program + "\n"));
        bool running = false;
        QTimer::singleShot(100, [&] {
            running = Form1->isRunning();
            if (closed) {
                Form1->close();
                return;
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Pause, Qt::ControlModifier);
            QApplication::sendEvent(Form1->printmemo, &press);
        });
        Form1->Startsubmenu->trigger();
        QVERIFY(running);
        if (closed) {
            QVERIFY(!Form1->isVisible());
            QVERIFY(fx.boxes.empty());
            QCOMPARE(QFileInfo(fx.workFile("ram.dat")).size(), qint64(65536));
            return;
        }
        QCOMPARE(fx.boxes.size(), std::size_t{1});
        QVERIFY2(fx.boxes.front().startsWith("Break in line 10: "), qPrintable(fx.boxes.front()));
        QVERIFY(Form1->Startsubmenu->isEnabled());
        // The screen as the run left it is what the window shows.
        QCOMPARE(Form1->printmemo->toPlainText(), screenText());
    }

    // A run's prints reach the window once a frame, not once a print, and
    // the last of them is there when the run ends.
    void aRunsPrintsAreShownOnceAFrame()
    {
        fx.open(2000);
        Form1->show();
        open(writeProgram("count.bas", "10 FOR I = 1 TO 2000: PRINT \"line\"; I: NEXT\n"));
        int redraws = 0;
        connect(Form1->printmemo->document(), &QTextDocument::contentsChange, [&] { ++redraws; });
        Form1->Startsubmenu->trigger();
        QVERIFY(fx.boxes.empty());
        QCOMPARE(fx.speech.spoken.size(), std::size_t{2 * 2000 + 1});
        QVERIFY2(redraws < 1000, qPrintable(QString::number(redraws)));
        QCOMPARE(Form1->printmemo->toPlainText(), screenText());
        QVERIFY(Form1->printmemo->toPlainText().contains("line 2000"));
    }

    // DELAY waits on the window's messages: a key typed during it waits for
    // the program, a menu's short-cut is answered in the pause, Ctrl+Break
    // and the close end the run there, before the next print.
    void delayAnswersTheWindow_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<std::vector<std::string>>("said");
        QTest::addColumn<QString>("box");
        QTest::newRow("a key") << "key" << std::vector<std::string>{"before", "after", "k", "ready"}
                               << QString();
        QTest::newRow("F2") << "F2" << std::vector<std::string>{"before", "Chars - Classic", "after", "ready"}
                            << QString();
        QTest::newRow("Ctrl+Break")
            << "break" << std::vector<std::string>{"before"}
            << "Break in line 10: PRINT \"before\": DELAY 500: PRINT \"after\": PRINT "
               "INKEY$";
        QTest::newRow("close") << "close" << std::vector<std::string>{"before"} << QString();
    }
    void delayAnswersTheWindow()
    {
        QFETCH(QString, event);
        QFETCH(std::vector<std::string>, said);
        QFETCH(QString, box);
        fx.open(2000);
        showActive();
        open(writeProgram("pause.bas", "10 PRINT \"before\": DELAY 500: PRINT \"after\": PRINT INKEY$\n"));
        QTimer::singleShot(50, [&] {
            if (event == "key") {
                deliver(QEvent::KeyPress, Qt::Key_K, "k");
                deliver(QEvent::KeyRelease, Qt::Key_K, "k");
            } else if (event == "F2") {
                QTest::keyClick(Form1->printmemo, Qt::Key_F2);
            } else if (event == "break") {
                QTest::keyClick(Form1->printmemo, Qt::Key_Pause, Qt::ControlModifier);
            } else {
                Form1->close();
            }
        });
        fx.speech.spoken.clear();
        Form1->Startsubmenu->trigger();
        QCOMPARE(fx.speech.spoken, said);
        QCOMPARE(fx.boxes, box.isEmpty() ? std::vector<QString>{} : std::vector<QString>{box});
        QCOMPARE(Form1->isVisible(), event != "close");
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
