/*
 * Drives the main window as a user would, through menu actions, key clicks and closing, and checks
 * captions, the text screen, runs, ways out, the status bar and the about box. Nearly all the
 * tests first bring the window up through the fixture, then act on Form1 and read the result back
 * from its widgets, from the recorded speech and message boxes, or from files on disk. Triggering
 * Start returns only when the run is over, so whatever must happen during a run is arranged
 * beforehand. The echo mode, the braille flag and the memory image are globals shared with the
 * program, so a test sets them after the window is up.
 */
#include "base/Cp1250.h"
#include "files/RamImage.h"
#include "keyboard/KeyboardState.h"
#include "platform/WaveList.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "speech/Speech.h"
#include "texts/ResourceLocalizer.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"
#include "ui/TAboutbox.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QtTest>

#include "support/WindowFixture.h"

#include <functional>
#include <limits>

using namespace kalmira;

using namespace kalmira::test;

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once for each row.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    WindowFixture fx;
    // A short name for the fixture's own recorder: a hook set here is the one the running program
    // calls while it speaks.
    RecordingSpeech& speech = fx.speech;

    // The tables below use 1000 for Czech, 2000 for English and 3000 for Slovak. It must come
    // before a test touches Form1.
    void open(int language) { fx.open(language); }

private slots:
    // Runs before each test and before each row of a table, so every row starts from a fresh
    // fixture; cleanup follows even when a check has failed.
    void init() { fx.init(); }
    void cleanup() { fx.cleanup(); }

    // The extension is to be cut from the file name alone. In "/home/u/my.games/kalmira" the only
    // dot belongs to a folder: cutting the whole path there would leave "/home/u/my", while the
    // right answer is "kalmira". "redore.exe" does lose its ending.
    void programNameIgnoresDotsInFolders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/usr/bin/kalmira"
                               << "kalmira";
        QTest::newRow("dotted folder") << "/home/u/my.games/kalmira"
                                       << "kalmira";
        QTest::newRow("hidden folder") << "/home/u/.local/bin/kalmira"
                                       << "kalmira";
        QTest::newRow("extension") << "/opt/x/redore.exe"
                                   << "redore";
    }
    void programNameIgnoresDotsInFolders()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(programName(path), name);
    }

    void captionAndMenusInEachLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("Czech") << 1000 << u8("kalmira - Překladač Kalmira Basicu")
                               << QStringList{u8("&Program"),
                                              u8("&Spustit"),
                                              u8("&Přečíst stavový řádek"),
                                              u8("Kon&ec"),
                                              u8("Na&stavení"),
                                              u8("&Braillská klávesnice"),
                                              u8("&Odezva klávesnice"),
                                              u8("&Zvuky..."),
                                              u8("&Hlas..."),
                                              u8("Používat hlas SA&PI5"),
                                              u8("Prostř&edí..."),
                                              u8("Ná&pověda"),
                                              u8("O progr&amu")};
        // Plain literals do here because these captions are pure ASCII; the other two rows have
        // accented letters and go through u8.
        QTest::newRow("English") << 2000 << u8("kalmira - Kalmira Basic Interpreter")
                                 << QStringList{"&Program",
                                                "&Start",
                                                "&Read status bar",
                                                "&Exit",
                                                "&Settings",
                                                "&Braille keyboard",
                                                "&Echo keyboard",
                                                "&Sounds...",
                                                "&Voice...",
                                                "Use SA&PI5 voice",
                                                "&Environment...",
                                                "Hel&p",
                                                "&About"};
        QTest::newRow("Slovak") << 3000 << u8("kalmira - Prekladač Kalmira Basicu")
                                << QStringList{u8("&Program"),
                                               u8("&Spustiť"),
                                               u8("&Prečítať stavový riadok"),
                                               u8("Koni&ec"),
                                               u8("Na&stavenia"),
                                               u8("&Braillská klávesnica"),
                                               u8("&Odozva klávesnice"),
                                               u8("&Zvuky..."),
                                               u8("&Hlas..."),
                                               u8("Používať hlas SA&PI5"),
                                               u8("Prostr&edie..."),
                                               u8("&Pomoc"),
                                               u8("O progr&ame")};
    }
    void captionAndMenusInEachLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, caption);
        QFETCH(QStringList, captions);
        open(language);
        TForm1& w = *Form1;
        QCOMPARE(w.windowTitle(), caption);
        // The order must match the lists in the table: each menu's title, then its items from top
        // to bottom. The & marks are part of the comparison, so a moved access key fails too.
        const QStringList got{
            w.Programmenu->title(),     w.Startsubmenu->text(),       w.anouncetypeitem->text(),
            w.exitsubmenu->text(),      w.settingsmenu->title(),      w.braillekeyboarditem->text(),
            w.keyboardechoitem->text(), w.soundssubmenu->text(),      w.Voicesubmenu->text(),
            w.usesapi5submenu->text(),  w.environmentsubmenu->text(), w.helpmenu->title(),
            w.aboutsubmenu->text()};
        QCOMPARE(got, captions);
    }

    void menuShortcutsAndMarks()
    {
        open(2000);
        TForm1& w = *Form1;
        QCOMPARE(w.Startsubmenu->shortcut(), QKeySequence("Ctrl+S"));
        QCOMPARE(w.anouncetypeitem->shortcut(), QKeySequence("F2"));
        QCOMPARE(w.braillekeyboarditem->shortcut(), QKeySequence("Ctrl+B"));
        QCOMPARE(w.keyboardechoitem->shortcut(), QKeySequence("F1"));
        QCOMPARE(w.soundssubmenu->shortcut(), QKeySequence("Ctrl+D"));
        QCOMPARE(w.Voicesubmenu->shortcut(), QKeySequence("Ctrl+H"));
        QCOMPARE(w.usesapi5submenu->shortcut(), QKeySequence("Ctrl+P"));
        QCOMPARE(w.environmentsubmenu->shortcut(), QKeySequence("Ctrl+E"));
        QVERIFY(w.exitsubmenu->shortcut().isEmpty());
        QVERIFY(w.braillekeyboarditem->isCheckable());
        QVERIFY(w.usesapi5submenu->isCheckable());
        // An action's visibility is its own flag, so this holds although the window has not been
        // shown.
        QVERIFY(w.usesapi5submenu->isVisible());
        // A property that was not set would read as 0, so the values 1 and 2 also prove that both
        // items have one.
        QCOMPARE(w.soundssubmenu->property("groupIndex").toInt(), 1);
        QCOMPARE(w.environmentsubmenu->property("groupIndex").toInt(), 2);
        // Voice is not allowed until the settings say so: the item stays off.
        QVERIFY(!w.Voicesubmenu->isEnabled());
    }

    void screenHasTwentyFourRowsInAFixedFont()
    {
        open(1000);
        QPlainTextEdit* memo = Form1->printmemo;
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->document()->blockCount(), 24);
        // QFontInfo tells which font was really found; the QFont itself would only repeat what was
        // asked for.
        QVERIFY(QFontInfo(memo->font()).fixedPitch());
        // The 200 characters fill two rows of 80 and leave 40 in the third, which is block 2.
        printText(std::string(200, 'x') + "\r\n", 1);
        // The bytes are Windows-1250. The literal is split after C8 because the next letter, e, is
        // a hexadecimal digit and would be taken into the escape.
        printText("\xC8"
                  "e\x9Atina",
                  0);
        // Printing fills the rows that are there and must not append new ones.
        QCOMPARE(memo->document()->blockCount(), 24);
        // The line end shows as two blanks and the next text goes on in the same row: 40 x, 2
        // blanks and the 7 letters of the word make the 49 characters compared.
        QCOMPARE(memo->document()->findBlockByNumber(2).text().left(49),
                 QString(40, 'x') + u8("\r\nČeština").replace('\r', ' ').replace('\n', ' '));
    }

    void startPrintsReadyAndSecondRunContinuesBelow()
    {
        open(1000);
        fx.playOneShortRun();
        Form1->Startsubmenu->trigger();
        // The cursor rests on the row below the last line printed, so "hotovo" is at afterFirst -
        // 1 and the second run has to begin at afterFirst.
        const int afterFirst = screenCursor.getRow();
        QVERIFY(afterFirst > 0);
        QCOMPARE(toQ(screenLines()[afterFirst - 1]).trimmed(), QString("hotovo"));
        QCOMPARE(speech.spoken.back(), std::string("hotovo"));
        QCOMPARE(speech.spoken[1], std::string("Opustil jsi místo své, země tvá jest zničena."));
        fx.playOneShortRun();
        Form1->Startsubmenu->trigger();
        // The second run goes on below "hotovo", at column 0; nothing is cleared.
        QCOMPARE(toQ(screenLines()[afterFirst - 1]).trimmed(), QString("hotovo"));
        // The first check reads the program's own screen lines, the next one the text widget, so
        // the two cannot drift apart unnoticed.
        QVERIFY(toQ(screenLines()[afterFirst]).startsWith("Vudazo: "));
        QVERIFY(Form1->printmemo->document()->findBlockByNumber(afterFirst).text().startsWith("Vudazo: "));
    }

    void sixItemsAreDisabledDuringARunOnly()
    {
        open(2000);
        TForm1& w = *Form1;
        // A whole menu is greyed through the action that stands for it in the menu bar, hence
        // menuAction for Help.
        QList<QAction*> six{w.Startsubmenu, w.soundssubmenu,   w.environmentsubmenu,
                            w.Voicesubmenu, w.usesapi5submenu, w.helpmenu->menuAction()};
        QList<QAction*> others{w.anouncetypeitem, w.exitsubmenu, w.braillekeyboarditem, w.keyboardechoitem};
        bool sawRun = false;
        // Called from inside the run, while the program speaks. A failed check in here leaves only
        // this lambda, and sawRun, set first, proves that the hook was reached at all.
        speech.duringSpeech = [&] {
            sawRun = true;
            QVERIFY(w.isRunning());
            for (QAction* a : six)
                QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
            for (QAction* a : others)
                QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        };
        fx.playOneShortRun();
        w.Startsubmenu->trigger();
        QVERIFY(sawRun);
        for (QAction* a : six)
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(!w.isRunning());
        QCOMPARE(speech.spoken.back(), std::string("ready"));
    }

    void exitDuringARunEndsTheProcessAtOnce()
    {
        open(2000);
        // Exit is chosen from within the run. Ending the process is an exception in these tests,
        // and it has to travel out through the run and the Start trigger to the catch below.
        speech.duringSpeech = [] { Form1->exitsubmenu->trigger(); };
        bool ended = false;
        try {
            Form1->Startsubmenu->trigger();
        } catch (const Terminated& t) {
            ended = true;
            QCOMPARE(t.code, 0);
        }
        // Without this, a run that simply went on to its end would skip the catch and pass.
        QVERIFY(ended);
    }

    void exitWhileIdleClosesTheWindow()
    {
        open(2000);
        // The window has to be on screen first, or the last check would hold without Exit doing
        // anything. No Terminated is expected while idle; one would escape and fail the test.
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        Form1->exitsubmenu->trigger();
        QVERIFY(!Form1->isVisible());
    }

    // The memory image is kept on its own: a settings file that cannot be
    // written is said once and stops nothing, and every way out saves what
    // the program put in memory. An image that could not be read holds
    // zeros, not the user's memory; no way out writes them over ram.dat.
    void everyExitKeepsTheMemoryImage_data()
    {
        QTest::addColumn<QString>("exit");
        QTest::addColumn<QString>("fault");
        // Three ways out times three faults give nine rows. Each row breaks one file and leaves
        // the other in order.
        for (const char* exit : {"close", "exit", "altF4"}) {
            QTest::newRow(qPrintable(QString(exit) + ", read-only settings")) << exit << "settings read-only";
            QTest::newRow(qPrintable(QString(exit) + ", a folder for settings")) << exit << "settings folder";
            QTest::newRow(qPrintable(QString(exit) + ", unreadable ram.dat")) << exit << "ram.dat folder";
        }
    }
    void everyExitKeepsTheMemoryImage()
    {
        QFETCH(QString, exit);
        QFETCH(QString, fault);
        QByteArray saved;
        // The bytes run from 1 to 200 and start again, so none is zero and saved data cannot be
        // mistaken for the zeros that fill the rest of the image.
        for (int i = 0; i < 300; ++i)
            saved.append(char(i % 200 + 1));
        if (fault == "ram.dat folder") {
            // A folder under the file's name exists but cannot be read as a file.
            QVERIFY(QDir().mkdir(fx.workFile("ram.dat")));
        } else {
            QFile ram(fx.workFile("ram.dat"));
            QVERIFY(ram.open(QIODevice::WriteOnly));
            ram.write(saved);
        }
        if (fault == "settings folder") {
            QVERIFY(QDir().mkdir(fx.settingsFile()));
        } else {
            // The file is written before its write permission is taken away; the other way round
            // this write would fail.
            fx.writeSettings("[voice]\r\nvoiceallowed=0\r\n");
            if (fault == "settings read-only")
                QVERIFY(QFile(fx.settingsFile()).setPermissions(QFile::ReadOwner));
        }
        // The faults must be in place by now, since the boxes checked next come from the start-up.
        fx.start();
        const QString settings = QFileInfo(fx.settingsFile()).absoluteFilePath();
        const QString ram = QFileInfo(fx.workFile("ram.dat")).absoluteFilePath();
        if (fault == "ram.dat folder") {
            QCOMPARE(fx.boxes, std::vector<QString>{"Unable to read " + ram});
        } else {
            QCOMPARE(fx.boxes,
                     std::vector<QString>{"Unable to write to " + settings + ". Nastavení se neuloží."});
            // The rest of the start-up ran: the sounds are there.
            QVERIFY(Form1->waveList() != nullptr);
            Form1->waveList()->find("click15");
        }
        // What a run's POKE leaves; a setting changed later is refused
        // quietly, as the user has heard of it.
        ramImage[5] = 77;
        // Stepping the echo mode saves the settings, so with a broken settings file this is a
        // second failed write, and the count of boxes must stay at one.
        Form1->keyboardechoitem->trigger();
        QCOMPARE(fx.boxes.size(), std::size_t{1});
        try {
            if (exit == "close")
                QVERIFY(Form1->close());
            else if (exit == "exit")
                Form1->exitsubmenu->trigger();
            else
                QTest::keyClick(Form1, Qt::Key_F4, Qt::AltModifier);
        } catch (const Terminated&) {
            // Alt+F4 ends the process.
        }
        // Restored before the checks, because a failing one returns at once and would leave the
        // file read-only.
        QFile(fx.settingsFile()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(fx.boxes.size(), std::size_t{1});
        if (fault == "ram.dat folder") {
            // The folder still stands, so nothing was written in its place, and there is no image
            // to compare.
            QVERIFY(QFileInfo(ram).isDir());
            return;
        }
        // The 300 saved bytes are padded with zeros to the full 65536. Byte 5 was 6 and must now
        // be 77, the value put in memory after the start.
        QByteArray expected = saved.leftJustified(65536, '\0');
        expected[5] = 77;
        QFile written(ram);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), expected);
    }

    void statusBarNamesEchoModeAndKeyboard_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("echo");
        QTest::addColumn<bool>("braille");
        QTest::addColumn<QString>("text");
        QTest::newRow("chars classic") << 2000 << 1 << false << "Chars - Classic";
        QTest::newRow("words braille") << 2000 << 2 << true << "Words - Braille";
        QTest::newRow("Czech sounds") << 1000 << 0 << true << u8("Zvuky - Braillská");
        // Only 0, 1 and 2 have names. Any other mode, such as 9, leaves the part before the dash
        // empty.
        QTest::newRow("echo out of range") << 2000 << 9 << false << " - Classic";
    }
    void statusBarNamesEchoModeAndKeyboard()
    {
        QFETCH(int, language);
        QFETCH(int, echo);
        QFETCH(bool, braille);
        QFETCH(QString, text);
        open(language);
        // Set after open, which gives the echo mode a value of its own. Assigning the globals does
        // not redraw the bar, so updatestatusbar is called by hand.
        echoMode = echo;
        brailleKeys = braille;
        Form1->updatestatusbar();
        QCOMPARE(Form1->StatusBar->text(), text);
        brailleKeys = false;
        echoMode = 0;
    }

    // In normal use the mode goes 1, 2, 0, 1. Adding 1 to 2147483647 is undefined for a signed
    // integer, so the step must wrap: to -2147483648, then to -2147483647, with no reset to 0 and
    // no error box.
    void echoStepWrapsAHugeStoredValueInsteadOfOverflowing()
    {
        open(2000);
        echoMode = std::numeric_limits<std::int32_t>::max();
        Form1->keyboardechoitem->trigger();
        QCOMPARE(echoMode, std::numeric_limits<std::int32_t>::min());
        Form1->keyboardechoitem->trigger();
        QCOMPARE(echoMode, std::numeric_limits<std::int32_t>::min() + 1);
        QVERIFY(fx.boxes.empty());
        echoMode = 0;
    }

    void aboutBoxInSlovak()
    {
        open(3000);
        TAboutbox& box = *Aboutbox;
        QCOMPARE(box.windowTitle(), u8("O programe"));
        QCOMPARE(box.ProductName->text(), u8("Prekladač Kalmira Basicu"));
        QCOMPARE(box.Version->text(), u8("verzia 1.8"));
        QCOMPARE(box.OKButton->text(), u8("&Ok"));
        // Being the default button is what lets Enter close the box in the next test.
        QVERIFY(box.OKButton->isDefault());
        QVERIFY(box.Comments->text().isEmpty());
        QVERIFY(!box.ProgramIcon->pixmap().isNull());
    }

    void aboutBoxClosesWithEnter()
    {
        open(2000);
        // Queued before the trigger, because that call blocks while the box is open; the timer
        // then fires inside the box's own event loop.
        QTimer::singleShot(0, [] {
            QVERIFY(Aboutbox->isVisible());
            QTest::keyClick(Aboutbox, Qt::Key_Return);
        });
        Form1->aboutsubmenu->trigger();
        QVERIFY(!Aboutbox->isVisible());
        // Accepted shows that Enter pressed the button; a dialog dismissed with Esc would give
        // Rejected.
        QCOMPARE(Aboutbox->result(), int(QDialog::Accepted));
    }
};

// Supplies main with a QApplication and runs the slots. The class is declared in a .cpp file, so
// its moc output has to be included after it.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
