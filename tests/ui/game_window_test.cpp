#include "base/Host.h"
#include "files/SoundBank.h"
#include "files/SoundBankWriter.h"
#include "runtime/Keys.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QMenu>
#include <QtTest>

#include "support/WindowFixture.h"

using namespace kalmira;
using namespace kalmira::test;

// The built-in game inside the Start command: the end of a run by the
// window's close, and a run that fails.
class GameWindowTest : public QObject {
    Q_OBJECT

private:
    WindowFixture fx;

private slots:
    void init() { fx.init(); }
    void cleanup() { fx.cleanup(); }

    void closingTheWindowDuringAGameEndsTheRun()
    {
        fx.open(1000);
        Form1->show();
        fx.feedKeys({"x"}); // the game starts and polls for keys
        bool polling = false;
        QTimer::singleShot(300, [&] {
            polling = Form1->isRunning();
            Form1->close();
        });
        Form1->Startsubmenu->trigger();
        QVERIFY(polling);
        QVERIFY(!Form1->isVisible());
        QVERIFY(Form1->waveList() == nullptr);
        QCOMPARE(QFileInfo(fx.workFile("ram.dat")).size(), qint64(65536));
        // The run was abandoned: no "hotovo", no error.
        QVERIFY(std::find(fx.speech.spoken.begin(), fx.speech.spoken.end(), "hotovo") ==
                fx.speech.spoken.end());
        QVERIFY(fx.boxes.empty());
    }

    void closingTheWindowDuringAPrintSilencesItAndSaysNothingMore()
    {
        fx.open(1000);
        Form1->show();
        fx.feedKeys({"a"}); // the instructions: a dozen prints in a row, no key read between them
        std::size_t spokenAtClose = 0;
        int stopsBeforeClose = 0;
        fx.speech.duringSpeech = [&] {
            if (fx.speech.spoken.size() != 3)
                return;
            stopsBeforeClose = fx.speech.stops;
            spokenAtClose = fx.speech.spoken.size();
            Form1->close(); // the window manager's close, in the middle of the second instruction
        };
        Form1->Startsubmenu->trigger();
        QVERIFY(spokenAtClose == 3);
        QVERIFY(!Form1->isVisible());
        QCOMPARE(fx.speech.spoken.size(), spokenAtClose);
        QVERIFY2(fx.speech.stops > stopsBeforeClose, "the text being spoken is silenced at the close");
    }

    void closingTheWindowDuringAKeysChordEndsTheRunWithoutABox()
    {
        // Ctrl+B sounds its chord in the middle of a run, and the window is
        // closed while the chord waits: the waves are released under both
        // the chord and the run, and neither may report them missing.
        fx.open(1000);
        Form1->show();
        bool handlerReturned = false;
        fx.speech.duringSpeech = [&] {
            fx.speech.duringSpeech = nullptr;
            QTimer::singleShot(0, Form1, [] { Form1->close(); });
            Form1->braillekeyboarditem->trigger();
            handlerReturned = true;
        };
        Form1->Startsubmenu->trigger();
        QVERIFY(handlerReturned);
        QVERIFY(!Form1->isVisible());
        QVERIFY(Form1->waveList() == nullptr);
        QVERIFY(std::find(fx.speech.spoken.begin(), fx.speech.spoken.end(), "hotovo") ==
                fx.speech.spoken.end());
        QCOMPARE(fx.boxes, std::vector<QString>{});
    }

    void missingWaveEndsTheRunWithItsError()
    {
        // A bank without the game's step tone.
        std::vector<WaveItemData> items = readSoundBankFile(fx.workFile("sounds.dat").toStdString());
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [](const WaveItemData& w) { return w.name == "snd13"; }),
                    items.end());
        const std::vector<std::uint8_t> bytes = soundBankBytes(items);
        QFile bank(fx.workFile("sounds.dat"));
        QVERIFY(bank.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bank.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        bank.close();

        fx.open(1000);
        fx.feedKeys({"x"});
        Form1->Startsubmenu->trigger();
        QCOMPARE(fx.boxes, (std::vector<QString>{"Wave 'snd13' not found"}));
        // The items stay disabled; Exit still works.
        QVERIFY(!Form1->Startsubmenu->isEnabled());
        QVERIFY(!Form1->helpmenu->menuAction()->isEnabled());
        bool ended = false;
        try {
            Form1->exitsubmenu->trigger();
        } catch (const Terminated&) {
            ended = true;
        }
        QVERIFY(ended);
        QCOMPARE(QFileInfo(fx.workFile("ram.dat")).size(), qint64(65536));
    }
};

QTEST_MAIN(GameWindowTest)
#include "game_window_test.moc"
