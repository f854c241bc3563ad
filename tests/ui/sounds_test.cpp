/*
 * Starts the program in a prepared working folder and checks what start-up, a run, the sounds
 * dialog and closing leave behind in message boxes, files and globals. The fixture collects the
 * message texts in fx.boxes, and an end of the process reaches the test as a Terminated exception.
 * Dialog tests go through runDialog, which opens Form5 by its menu item and works in it from a
 * timer while the menu call waits. soundVolume, deviceSounds and voiceAllowed outlive the windows,
 * so they are set back around each test. Files that start-up is to read must be in place before
 * fx.start().
 */
#include "base/Error.h"
#include "files/RamImage.h"
#include "platform/WaveList.h"
#include "runtime/Sound.h"
#include "speech/Speech.h"
#include "ui/TForm1.h"
#include "ui/TForm5.h"
#include "ui/Windows.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <limits>

#include "support/WindowFixture.h"

#include <sys/stat.h>

using namespace kalmira;
using namespace kalmira::test;

// Start-up with the sound bank and ram.dat, closing, and the sounds dialog.
class SoundsTest : public QObject {
    Q_OBJECT

private:
    WindowFixture fx;

    // Gives an empty array for a file that cannot be opened, the same as for an empty file. The
    // callers compare with contents that are not empty, so an unreadable file still fails their
    // checks.
    QByteArray fileBytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Runs the sounds dialog; `act` works in it while it is shown and active.
    void runDialog(const std::function<void(TForm5&)>& act)
    {
        // Stays false if the timer never found the dialog on screen, so a menu item that opens
        // nothing cannot pass.
        bool shown = false;
        // Queued before the menu item is triggered, because trigger() comes back only when the
        // dialog has closed; the dialog's own event loop fires the timer. For the same reason
        // `act` has to end by closing the dialog, with OK or Cancel.
        QTimer::singleShot(0, [&] {
            shown = Form5->isVisible();
            Form5->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(Form5));
            act(*Form5);
        });
        Form1->soundssubmenu->trigger();
        QVERIFY(shown);
        QVERIFY(!Form5->isVisible());
    }

    // Looked up afresh on each call, since the wave list exists only while the program is open.
    // The tests read its frequency and volume to learn whether the slider played a tone; a
    // frequency of 0 means that it has not been played since the bank was loaded.
    platform::WaveItem& testTone() { return Form1->waveList()->find("snd11"); }

private slots:
    void init()
    {
        fx.init();
        // 0 is the top of the volume range and -10000 the bottom. Sounds are on, so a test that
        // wants them off has to click the box.
        soundVolume = 0;
        deviceSounds = true;
    }
    void cleanup()
    {
        // The windows go first and the globals after them, so nothing done while closing can
        // change the values left for the next test.
        fx.cleanup();
        deviceSounds = true;
        soundVolume = 0;
        voiceAllowed = false;
    }

    void missingSoundBankEndsTheProcessWithoutSaving()
    {
        QFile::remove(fx.workFile("sounds.dat"));
        // No exit status is -1 here, so a start that returns normally fails the comparison with 1
        // below.
        int code = -1;
        try {
            fx.start();
        } catch (const Terminated& t) {
            code = t.code;
        }
        QCOMPARE(code, 1);
        QCOMPARE(fx.boxes, (std::vector<QString>{QString::fromUtf8("Nelze nalézt soubor sounds.dat")}));
        // The working folder had no ram.dat, so its absence shows that this way out skips the save
        // that an ordinary close makes.
        QVERIFY(!QFile::exists(fx.workFile("ram.dat")));
    }

    // A sound bank that cannot be taken is named in its message, refused
    // at once when it is no plain file or larger than a bank can be (never
    // waited on, never read whole), and the window opens all the same.
    void unusableSoundBankIsNamedAndTheWindowOpens_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("cut inside a wave") << "cut"
                                           << "Invalid stream format in %1";
        QTest::newRow("not a sound bank") << "text"
                                          << "Invalid stream format in %1";
        QTest::newRow("a folder") << "folder"
                                  << "Unable to read %1: it is a folder, not a file";
        QTest::newRow("a FIFO") << "fifo"
                                << "Unable to read %1: it is a FIFO, not a file";
        QTest::newRow("larger than a bank")
            << "huge"
            << "Unable to read %1: it is too large for a sound bank (at most 64 MB)";
    }
    void unusableSoundBankIsNamedAndTheWindowOpens()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const QString path = fx.workFile("sounds.dat");
        QFile bank(path);
        if (fault == "folder" || fault == "fifo") {
            // The name must be free first: neither mkdir nor mkfifo replaces an existing file.
            QVERIFY(bank.remove());
            if (fault == "folder")
                QVERIFY(QDir().mkdir(path));
            else
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            // ReadWrite keeps the bank's contents, where WriteOnly alone would empty the file. The
            // "cut" case needs them: its 200 bytes must be the true beginning of a bank, not
            // zeros.
            QVERIFY(bank.open(QIODevice::ReadWrite));
            // The largest case is one byte over the limit: 64 * 1024 * 1024 + 1 = 67108865 bytes,
            // the smallest size that must be refused.
            if (fault == "cut")
                bank.resize(200);
            else if (fault == "text")
                bank.resize(0), bank.write("10 PRINT \"this is no sound bank\"\n");
            else
                bank.resize(qint64(64) * 1024 * 1024 + 1); // sparse: no disk is filled
            bank.close();
        }
        fx.start();
        QCOMPARE(fx.boxes, std::vector<QString>{message.arg(QFileInfo(path).absoluteFilePath())});
        QVERIFY(Form1 != nullptr);
        // The list itself is there after a refused bank but holds no click15, and find() reports a
        // missing name by throwing.
        QVERIFY_THROWS_EXCEPTION(kalmira::Error, Form1->waveList()->find("click15"));
    }

    // A ram.dat shorter than the memory fills only its beginning and the rest reads as zero.
    // Closing writes the full 65536 bytes, whatever the size of the file that was loaded.
    void ramImageIsLoadedAndWrittenAtClose()
    {
        QFile ram(fx.workFile("ram.dat"));
        QVERIFY(ram.open(QIODevice::WriteOnly));
        ram.write("\x01\x02\x03", 3);
        ram.close();
        fx.start();
        QCOMPARE(int(ramImage[0]), 1);
        QCOMPARE(int(ramImage[2]), 3);
        QCOMPARE(int(ramImage[3]), 0);
        Form1->close();
        const QByteArray saved = fileBytes(fx.workFile("ram.dat"));
        QCOMPARE(saved.size(), 65536);
        // The length is given because the expected bytes end in a zero, at which a plain C string
        // would stop.
        QCOMPARE(saved.left(4), QByteArray("\x01\x02\x03\x00", 4));
        // Closing also gives up the sound bank, while Form1 itself can still be asked.
        QVERIFY(Form1->waveList() == nullptr);
    }

    // A ram.dat that cannot be written is said once, and the program ends
    // all the same, the old ram.dat whole: a user must always be able to
    // leave, by any way out.
    void unsavableMemoryImageIsSaidOnceAndTheProgramEnds_data()
    {
        QTest::addColumn<QString>("exit");
        QTest::newRow("Exit") << "exit";
        QTest::newRow("window closed") << "close";
        QTest::newRow("Alt+F4") << "altF4";
    }
    void unsavableMemoryImageIsSaidOnceAndTheProgramEnds()
    {
        QFETCH(QString, exit);
        fx.start();
        Form1->show();
        // Replaced only after start-up, so the load is not disturbed and just the save meets the
        // read-only file. The word "keep" marks the old contents.
        QFile ram(fx.workFile("ram.dat"));
        QVERIFY(ram.open(QIODevice::WriteOnly));
        ram.write("keep");
        ram.close();
        QVERIFY(ram.setPermissions(QFile::ReadOwner));
        // The ways out differ in how they end: some may throw Terminated, others just close the
        // window. Either counts as having left the program.
        bool ended = false;
        try {
            if (exit == "exit")
                Form1->exitsubmenu->trigger();
            else if (exit == "close")
                QVERIFY(Form1->close());
            else
                QTest::keyClick(Form1, Qt::Key_F4, Qt::AltModifier);
        } catch (const Terminated&) {
            ended = true;
        }
        QCOMPARE(fx.boxes, std::vector<QString>{"Unable to write to " + QFileInfo(ram).absoluteFilePath() +
                                                "; what the program put in memory is not kept."});
        QVERIFY(ended || !Form1->isVisible());
        QCOMPARE(fileBytes(fx.workFile("ram.dat")), QByteArray("keep"));
        // Write access is given back before the fixture cleans up the folder.
        QVERIFY(ram.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }

    void dataFileIsOpenOnlyDuringARun()
    {
        QFile data(fx.workFile("data.dta"));
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write("10 PRINT\r\n");
        // The test's own handle must be closed, or dataFileOpen would find it and report the
        // program as holding the file.
        data.close();
        fx.start();
        // Whether the process holds data.dta open, as the system sees it.
        const auto dataFileOpen = [] {
            // Each entry of this folder is a link named after a descriptor and pointing to the
            // open file, so the check needs Linux's /proc.
            const QDir fds("/proc/self/fd");
            for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                if (QFileInfo(fds.filePath(fd)).symLinkTarget().endsWith("/data.dta"))
                    return true;
            return false;
        };
        bool openDuringRun = false;
        // Speech happens in the middle of a run, which makes this hook the place to look while
        // trigger() has not yet returned.
        fx.speech.duringSpeech = [&] { openDuringRun = dataFileOpen(); };
        QVERIFY(!dataFileOpen());
        fx.playOneShortRun();
        Form1->Startsubmenu->trigger();
        QVERIFY(openDuringRun);
        QVERIFY(!dataFileOpen());
        QVERIFY(Form1->Startsubmenu->isEnabled());
    }

    void sliderMoveSoundsTheToneAndCancelRestores()
    {
        fx.start();
        const QByteArray settings = fx.readSettings();
        // Halfway between two slider steps. A position stands for (position - 100) * 100, so 74
        // gives -2600 and 90 gives -1000.
        soundVolume = -2550;
        runDialog([&](TForm5& dialog) {
            // Opening brought the volume to a whole step without a tone.
            QCOMPARE(soundVolume, -2600);
            QCOMPARE(testTone().frequency(), 0);
            dialog.sndvoltrackbar->setValue(90);
            QCOMPARE(soundVolume, -1000);
            QCOMPARE(testTone().frequency(), 64000);
            QCOMPARE(testTone().volume(), -1000);
            dialog.cancelbitbtn->click();
        });
        // Cancel goes back to the volume as opening had rounded it, -2600, and not to the -2550
        // stored before. The settings file sees neither.
        QCOMPARE(soundVolume, -2600);
        QCOMPARE(fx.readSettings(), settings);
    }

    // Opening the dialog brings any stored volume to the slider's step, even
    // when the slider does not move (the first opening, with it at 0), and a
    // value near the 32-bit limit does not overflow on the way.
    void openingBringsTheVolumeToTheSlidersStep_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("volume");
        // The position is (volume + 10000) / 100, taken down to a whole step and held within 0 to
        // 100. Here 7450 / 100 = 74.5 gives 74, which is -2600 again as a volume; 150 would give
        // 101.5, is held at 100 and becomes 0.
        QTest::newRow("between steps") << -2550 << 74 << -2600;
        QTest::newRow("below the range, slider already at 0") << -10050 << 0 << -10000;
        QTest::newRow("far below") << std::numeric_limits<int>::min() << 0 << -10000;
        QTest::newRow("above the range") << 150 << 100 << 0;
        QTest::newRow("the 32-bit limit") << std::numeric_limits<int>::max() << 100 << 0;
    }
    void openingBringsTheVolumeToTheSlidersStep()
    {
        QFETCH(int, stored);
        QFETCH(int, position);
        QFETCH(int, volume);
        fx.start();
        // Set after start-up, so that no volume taken from the settings file can replace it.
        soundVolume = stored;
        runDialog([&](TForm5& dialog) {
            QCOMPARE(dialog.sndvoltrackbar->value(), position);
            QCOMPARE(soundVolume, volume);
            dialog.cancelbitbtn->click();
        });
        QCOMPARE(soundVolume, volume);
        soundVolume = 0;
    }

    void okSavesTheVolume()
    {
        fx.start();
        runDialog([](TForm5& dialog) {
            dialog.sndvoltrackbar->setValue(50);
            dialog.okbitbtn->click();
        });
        // Position 50 is (50 - 100) * 100 = -5000. The line end belongs to the comparison, so a
        // longer number such as -50000 would not match.
        QVERIFY(fx.readSettings().contains("sndvolume=-5000\r\n"));
    }

    void soundsOffDisablesTheSliderAndSilencesTheCommands()
    {
        fx.start();
        runDialog([](TForm5& dialog) {
            // The box starts ticked, as init turned the sounds on, so one click switches them off.
            dialog.kalmirasoundschk->click();
            QVERIFY(!dialog.sndvoltrackbar->isEnabled());
            dialog.okbitbtn->click();
        });
        QVERIFY(!deviceSounds);
        QVERIFY(fx.readSettings().contains("kalmirasounds=0\r\n"));
        // With sounds off, a move plays no tone, even once the box is ticked again.
        runDialog([&](TForm5& dialog) {
            QVERIFY(!dialog.sndvoltrackbar->isEnabled());
            // Ticking the box does not change deviceSounds until OK. The tone follows
            // deviceSounds, so the move below stays silent, and Cancel then leaves the sounds off.
            dialog.kalmirasoundschk->click();
            dialog.sndvoltrackbar->setValue(30);
            QCOMPARE(testTone().frequency(), 0);
            dialog.cancelbitbtn->click();
        });
        QVERIFY(!deviceSounds);
    }

    void voiceWithoutAnEngineIsRefused()
    {
        fx.start();
        runDialog([](TForm5& dialog) {
            QVERIFY(!dialog.voicecheckbox->isChecked());
            dialog.voicecheckbox->click();
            dialog.okbitbtn->click();
        });
        // The refused tick is taken back in the box, the global, the settings file and the menu
        // alike, so none of them offers a voice that does not exist.
        QVERIFY(!Form5->voicecheckbox->isChecked());
        QCOMPARE(fx.boxes, (std::vector<QString>{
                               QString::fromUtf8("Nelze povolit hlas. Žádné hlasy nejsou k dispozici.")}));
        QVERIFY(!voiceAllowed);
        QVERIFY(fx.readSettings().contains("voiceallowed=0\r\n"));
        QVERIFY(!Form1->Voicesubmenu->isEnabled());
    }

    void dialogCaptionsInEnglish()
    {
        // 2000 is the language number for English; plain start() leaves the messages in Czech, as
        // the tests above expect.
        fx.open(2000);
        QCOMPARE(Form5->windowTitle(), QString("Sounds settings"));
        QCOMPARE(Form5->voicecheckbox->text(), QString("Use the &voice"));
        QCOMPARE(Form5->kalmirasoundschk->text(), QString("&Kalmira sounds"));
        QCOMPARE(Form5->sndvoltrackbar->accessibleName(), QString("Sound volume"));
        QCOMPARE(Form5->okbitbtn->text(), QString("&OK"));
        QCOMPARE(Form5->cancelbitbtn->text(), QString("Cancel"));
    }
};

QTEST_MAIN(SoundsTest)
#include "sounds_test.moc"
