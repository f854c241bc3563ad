/*
 * Runs the program over a FakeEngine offering two voices and checks what reaches the engine, the
 * spoken texts and the settings file. startWithVoices installs the engine factory and writes the
 * settings before start-up, as both are used there. The engine notes its calls in a shared log,
 * which the tests search for voice selections and injected tags. The dialog is worked from a timer
 * while the menu call that opened it waits. The engine factory and the voice flags are global, so
 * cleanup has to put them back.
 */
#include "platform/WaveList.h"
#include "speech/Speech.h"
#include "ui/TForm1.h"
#include "ui/TForm4.h"
#include "ui/TForm5.h"
#include "ui/Windows.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include "support/FakeEngine.h"
#include "support/WindowFixture.h"

using namespace kalmira;
using namespace kalmira::test;

// The voice dialog, the system-voice switch and voice in the sounds dialog,
// over an engine that writes down what it is told.
class VoiceDialogTest : public QObject {
    Q_OBJECT

private:
    WindowFixture fx;
    // Shared with the engine, so the calls stay readable whatever happens to the engine. It is
    // null until startWithVoices has run, and injected() needs it.
    std::shared_ptr<FakeEngine::Log> log;

    // Starts the program in English with voice allowed and two voices.
    void startWithVoices(bool allowed = true)
    {
        log = std::make_shared<FakeEngine::Log>();
        // The lambda holds its own reference to this log, so a later start that replaces `log`
        // does not pull it from under an engine made earlier.
        setEngineFactory([l = log] {
            return std::make_unique<FakeEngine>(
                std::vector<TtsModeInfo>{{"zlw/cs", "Czech", "cs"}, {"zlw/sk", "Slovak", "sk"}}, l);
        });
        fx.writeSettings(QByteArray("[environment]\r\nlanguage=2000\r\n[voice]\r\nvoiceallowed=") +
                         (allowed ? "1" : "0") + "\r\n");
        fx.start();
    }

    // Looks through the whole log since the last startWithVoices and wants the exact tag; it does
    // not tell when or how often it was sent.
    bool injected(const std::string& tag) const
    {
        return std::find(log->calls.begin(), log->calls.end(), "inject " + tag) != log->calls.end();
    }

    // Runs the voice dialog; `act` works in it while it is shown and active.
    void runDialog(const std::function<void(TForm4&)>& act)
    {
        bool shown = false;
        // Has to be queued before trigger(), which returns only once the dialog is closed.
        QTimer::singleShot(0, [&] {
            shown = Form4->isVisible();
            Form4->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(Form4));
            act(*Form4);
            // A failed check returns early: never leave the dialog open.
            if (Form4->isVisible())
                Form4->reject();
        });
        Form1->Voicesubmenu->trigger();
        QVERIFY(shown);
        QVERIFY(!Form4->isVisible());
    }

private slots:
    void init() { fx.init(); }
    void cleanup()
    {
        fx.cleanup();
        // The factory is emptied before initSapi4(), so that no FakeEngine is made again for the
        // next test. The flags come last, so nothing the earlier steps do to them is carried over.
        setEngineFactory({});
        initSapi4();
        voiceAllowed = useSapi5 = sapi4Ready = false;
    }

    void creationTakesVoiceAllowedFromTheSettingsFile()
    {
        for (const bool stored : {true, false}) {
            startWithVoices(stored);
            // Set to the opposite of the file, so that the right value afterwards can only have
            // come from the settings.
            voiceAllowed = !stored;
            {
                // A second dialog beside Form4, in a block of its own so that it is gone before
                // destroyWindows(). With voice off its list stays empty.
                TForm4 dialog;
                QCOMPARE(voiceAllowed, stored);
                QCOMPARE(dialog.voicelist->count(), stored ? 2 : 0);
            }
            destroyWindows();
        }
    }

    // The one condition of a run that ends the program: it ends with a
    // status that says so.
    void aSavedVoiceNoEngineOffersEndsWithStatus1()
    {
        startWithVoices();
        // "voice" and "Voice" are one section.
        fx.writeSettings(fx.readSettings().replace("voiceallowed=1", "voiceallowed=1\r\nperson=Nobody"));
        int code = -1;
        try {
            // The unknown name was written after start-up, so this also shows that the saved voice
            // is read when a run begins.
            Form1->Startsubmenu->trigger();
        } catch (const Terminated& t) {
            code = t.code;
        }
        QCOMPARE(code, 1);
        QCOMPARE(fx.boxes, (std::vector<QString>{"Can't find the voice specified in the ini file: Nobody"}));
    }

    void theVoiceIsReadyFromStartUpWithoutAWrite()
    {
        startWithVoices();
        QVERIFY(ttsCentral() != nullptr);
        // With no voice saved, the first one offered is selected in the engine, but the choice is
        // not written to the file.
        QVERIFY(std::find(log->calls.begin(), log->calls.end(), "select zlw/cs") != log->calls.end());
        QVERIFY2(!fx.readSettings().contains("person="), "start-up writes no voice");
        QVERIFY(!sapi4Ready);
    }

    void openingSpeaksTheTitleAndTheVoiceOnce()
    {
        startWithVoices();
        QCOMPARE(Form4->voicelist->count(), 2);
        runDialog([this](TForm4& dialog) {
            // The dialog is visible before its opening announcement is done, so the test waits for
            // this flag. The whole list is compared next, which would show a text spoken twice.
            QTRY_VERIFY(dialog.dialogEntered);
            QCOMPARE(fx.speech.spoken, (std::vector<std::string>{"Voice settings", "&Voices Czech"}));
            // Tabbing back to the list says it again.
            dialog.pitchtb->setFocus();
            dialog.voicelist->setFocus();
            QCOMPARE(fx.speech.spoken.back(), std::string("&Voices Czech"));
            dialog.closebitbtn->click();
        });
        // Closed without choosing: the main window's caption is said.
        QCOMPARE(fx.speech.spoken.back(), std::string("kalmira - Kalmira Basic Interpreter"));
    }

    void volumeMovedTo200IsInjectedAndSpoken()
    {
        startWithVoices();
        runDialog([this](TForm4& dialog) {
            QTRY_VERIFY(dialog.dialogEntered);
            QVERIFY(dialog.volumetb->isEnabled());
            // The engine gets the volume times 256, 200 * 256 = 51200, while the spoken text and
            // the saved setting keep the plain 200.
            dialog.volumetb->setValue(200);
            QVERIFY(injected("\\Vol=51200\\"));
            QCOMPARE(fx.speech.spoken.back(), std::string("200"));
            dialog.vyberhlasbitbtn->click();
        });
        QCOMPARE(fx.speech.spoken.back(), std::string("Voice selected."));
        QVERIFY(fx.readSettings().contains("volume=200\r\n"));
        QVERIFY(fx.readSettings().contains("person=Czech\r\n"));
    }

    void cancelSavesNothing()
    {
        startWithVoices();
        // Opened and closed once beforehand, so that anything the first opening might write is
        // already in `before`.
        runDialog([](TForm4& dialog) { dialog.closebitbtn->click(); });
        const QByteArray before = fx.readSettings();
        runDialog([](TForm4& dialog) {
            dialog.speedtb->setValue(dialog.speedtb->maximum());
            dialog.closebitbtn->click();
        });
        QCOMPARE(fx.readSettings(), before);
        // The new speed goes to the engine while the dialog is open, even though Cancel keeps it
        // out of the file.
        QVERIFY(injected("\\Spd=10\\") ||
                injected("\\Spd=" + std::to_string(Form4->speedtb->maximum()) + "\\"));
    }

    void voiceNotAllowedRefusesTheDialog()
    {
        fx.open(2000);
        // With voice off the menu item may be disabled, and trigger() does nothing on a disabled
        // action. Enabling it by hand reaches the check behind the menu.
        Form1->Voicesubmenu->setEnabled(true);
        Form1->Voicesubmenu->trigger();
        QCOMPARE(fx.boxes,
                 (std::vector<QString>{
                     "The voice is turned off. You can turn it on in the Sounds dialog, menu Settings"}));
        QVERIFY(!Form4->isVisible());
    }

    void systemVoiceSwitchSoundsAndIsSaved()
    {
        startWithVoices();
        Form1->usesapi5submenu->trigger();
        QVERIFY(useSapi5);
        QVERIFY(sapi4Ready);
        QVERIFY(!Form1->Voicesubmenu->isEnabled());
        // The wave keeps the frequency of the last tone: 600 * 64 = 38400 after switching on, 400
        // * 64 = 25600 after switching off. The factor is the 64 samples that hold one period.
        QCOMPARE(Form1->waveList()->find("snd13").frequency(), 600 * 64); // 400 then 600
        QVERIFY(fx.readSettings().contains("[voice]\r\nvoiceallowed=1\r\nSAPI5=1\r\n"));
        Form1->usesapi5submenu->trigger();
        QVERIFY(!useSapi5);
        QVERIFY(Form1->Voicesubmenu->isEnabled());
        QCOMPARE(Form1->waveList()->find("snd13").frequency(), 400 * 64); // 600 then 400
        QVERIFY(fx.readSettings().contains("SAPI5=0\r\n"));
    }

    void voiceSwitchedOnInTheSoundsDialogChoosesAndSaves()
    {
        startWithVoices(false);
        QVERIFY(!voiceAllowed);
        // Voice starts off, but the engine has voices, so this tick is accepted. OK then fills the
        // list in Form4 and saves the first voice, Czech, without the voice dialog being opened.
        QTimer::singleShot(0, [] {
            Form5->voicecheckbox->click();
            Form5->okbitbtn->click();
        });
        Form1->soundssubmenu->trigger();
        QVERIFY(voiceAllowed);
        QVERIFY(Form1->Voicesubmenu->isEnabled());
        QVERIFY(fx.readSettings().contains("person=Czech\r\n"));
        QCOMPARE(Form4->voicelist->count(), 2);
    }
};

QTEST_MAIN(VoiceDialogTest)
#include "voice_dialog_test.moc"
