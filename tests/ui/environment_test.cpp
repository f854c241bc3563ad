/*
 * Checks what the program takes from its settings file at start-up, what it writes back, and how a
 * choice in the language dialog reaches that file and the running windows. A test prepares the
 * file or an engine factory first, because the fixture's start is where both take effect. It then
 * compares the file's bytes, menu texts, message boxes and the program's global variables. Dialog
 * tests go through runDialog, which hands control to a callback while the dialog is open. Globals
 * outlive the windows, so tests that change the voice or keyboard ones put them back at the end.
 */
#include "keyboard/KeyboardState.h"
#include "speech/Speech.h"
#include "texts/ResourceLocalizer.h"
#include "ui/TAboutbox.h"
#include "ui/TForm1.h"
#include "ui/TForm3.h"
#include "ui/Windows.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "support/FakeEngine.h"
#include "support/WindowFixture.h"

using namespace kalmira;
using namespace kalmira::test;

// The settings file at start-up, and the environment dialog.
class EnvironmentTest : public QObject {
    Q_OBJECT

private:
    WindowFixture fx;

    // Runs the environment dialog; `act` works in it while it is shown.
    void runDialog(const std::function<void(TForm3&)>& act)
    {
        // The zero timer has to be queued before the menu item is triggered, because the trigger
        // returns only once the dialog has closed. The dialog's own event loop then fires the
        // timer and runs `act`, which must end by closing the dialog, or the trigger never
        // returns.
        bool shown = false;
        QTimer::singleShot(0, [&] {
            shown = Form3->isVisible();
            act(*Form3);
        });
        Form1->environmentsubmenu->trigger();
        QVERIFY(shown);
        QVERIFY(!Form3->isVisible());
    }

    QString language() const
    {
        // Reads the stored value as text, so callers compare with "2000" and not a number. A
        // missing key gives an empty string.
        QSettings ini(fx.settingsFile(), QSettings::IniFormat);
        return ini.value("environment/language").toString();
    }

private slots:
    // Qt Test calls init and cleanup around each test function and again around each data row, so
    // every row starts with a fresh fixture.
    void init() { fx.init(); }
    void cleanup() { fx.cleanup(); }

    void firstRunWritesTheStartUpValues()
    {
        fx.start();
        // The comparison is byte for byte, so section order, key order and CRLF line ends all
        // count. There is no [environment] section: a first run shows Czech texts without storing
        // a language.
        QCOMPARE(fx.readSettings(),
                 QByteArray("[voice]\r\nvoiceallowed=0\r\n"
                            "[sounds]\r\nkalmirasounds=1\r\nsndvolume=0\r\n"
                            "[keyboard]\r\nbraillekeys=0\r\necho=0\r\nautochanging=0\r\n"));
        // The status is shown from the start, so that F2 reads something.
        QCOMPARE(Form1->StatusBar->text(), QString::fromUtf8("Zvuky - Klasická"));
        QCOMPARE(Form1->Programmenu->title(), QString("&Program"));
        QCOMPARE(Form1->Startsubmenu->text(), QString("&Spustit"));
        QVERIFY(!Form1->Voicesubmenu->isEnabled());
    }

    void firstRunAllowsVoiceWhenAnEngineIsThere()
    {
        auto log = std::make_shared<FakeEngine::Log>();
        setEngineFactory([log] {
            return std::make_unique<FakeEngine>(std::vector<TtsModeInfo>{{"cs", "Czech", "cs"}}, log);
        });
        fx.start();
        // The factory is set outside the fixture and has done its work once start returns.
        // Clearing it here keeps the engine out of the tests that follow.
        setEngineFactory({});
        QVERIFY(fx.readSettings().startsWith("[voice]\r\nvoiceallowed=1\r\n"));
        QVERIFY(voiceAllowed);
        QVERIFY(Form1->Voicesubmenu->isEnabled());
    }

    void savedEnglishComesUpInEnglishAndKeepsItsKey()
    {
        fx.writeSettings("[environment]\r\nlanguage=2000\r\n");
        fx.start();
        QCOMPARE(Form1->Startsubmenu->text(), QString("&Start"));
        QCOMPARE(Form1->windowTitle(), QString("kalmira - Kalmira Basic Interpreter"));
        QCOMPARE(Aboutbox->windowTitle(), QString("About"));
        QCOMPARE(Form3->windowTitle(), QString("environment settings"));
        // The file held only the language, so start-up added the echo key itself. The value 1 is
        // the "Chars" of the status bar, as 0 is "Zvuky" on a first run.
        const QByteArray saved = fx.readSettings();
        QVERIFY(saved.startsWith("[environment]\r\nlanguage=2000\r\n"));
        QVERIFY(saved.contains("echo=1\r\n"));
        QCOMPARE(Form1->StatusBar->text(), QString("Chars - Classic"));
    }

    void existingFileSetsTheMarksAndTheStatusBar()
    {
        // The sections [Voice] and [voice] differ only in case, and both keys must be found. In
        // the status bar echo=2 gives "Slova" and braillekeys=1 gives "Braillská".
        fx.writeSettings("[keyboard]\nbraillekeys=1\necho=2\n[Voice]\nSAPI5=1\n[voice]\nvoiceallowed=1\n");
        fx.start();
        QVERIFY(Form1->braillekeyboarditem->isChecked());
        QVERIFY(Form1->usesapi5submenu->isChecked());
        QVERIFY(useSapi5);
        QVERIFY(sapi4Ready);
        QVERIFY2(!Form1->Voicesubmenu->isEnabled(), "the voice dialog serves the engine only");
        QCOMPARE(Form1->StatusBar->text(), QString::fromUtf8("Slova - Braillská"));
        brailleKeys = false;
        echoMode = 0;
        useSapi5 = sapi4Ready = false;
    }

    // A first run whose settings file cannot be written says so once, and
    // everything else works: the start-up, Start, the settings for this
    // session.
    void aFirstRunThatCannotKeepItsSettingsRunsAllTheSame()
    {
        // A settings file in a folder that does not exist cannot be written,
        // whoever runs the test.
        QVERIFY(QDir(fx.folder->filePath("my.games")).removeRecursively());
        // With an engine there, Start selects a voice and saves it.
        auto log = std::make_shared<FakeEngine::Log>();
        setEngineFactory([log] {
            return std::make_unique<FakeEngine>(std::vector<TtsModeInfo>{{"cs", "Czech", "cs"}}, log);
        });
        fx.start();
        setEngineFactory({});
        QVERIFY(voiceAllowed);
        QCOMPARE(fx.boxes,
                 std::vector<QString>{"Unable to write to " + fx.settingsFile() + ". Nastavení se neuloží."});
        QCOMPARE(Form1->Startsubmenu->text(), QString::fromUtf8("&Spustit"));
        // One trigger moves the echo from 0 to 1 in memory, although the value cannot be stored.
        Form1->keyboardechoitem->trigger();
        QCOMPARE(echoMode, 1);
        fx.playOneShortRun();
        Form1->Startsubmenu->trigger();
        QVERIFY(!fx.speech.spoken.empty());
        QCOMPARE(fx.speech.spoken.back(), std::string("hotovo"));
        // Still the single box from start-up: neither the echo change nor the run has added
        // another.
        QCOMPARE(fx.boxes.size(), std::size_t{1});
        QVERIFY(!QFileInfo::exists(fx.settingsFile()));
        echoMode = 0;
        voiceAllowed = sapi4Ready = false;
    }

    // Qt's own texts (standard buttons, the file dialog) follow the
    // interface language, and go back to Qt's English with the windows.
    void qtsOwnTextsSpeakTheInterfaceLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("Czech") << 1000 << u8("Zrušit") << u8("Název souboru:");
        QTest::newRow("English") << 2000 << "Cancel"
                                 << "File &name:";
        QTest::newRow("Slovak") << 3000 << u8("Zrušiť") << u8("Názov súboru:");
    }
    void qtsOwnTextsSpeakTheInterfaceLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, cancel);
        QFETCH(QString, fileName);
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_cs.qm"))
            QSKIP("Qt's translations are not installed (Debian package qt6-translations-l10n)");
        fx.open(language);
        // The button box takes its texts when it is built, so it is created after the windows have
        // set the language, and a second one after they are gone.
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), cancel);
        // Translations may put the & mnemonic elsewhere or leave it out, so it is removed from
        // both sides: "File &name:" is compared as "File name:".
        QCOMPARE(QCoreApplication::translate("QFileDialog", "File &name:").remove('&'),
                 QString(fileName).remove('&'));
        fx.cleanup();
        QDialogButtonBox after(QDialogButtonBox::Cancel);
        QCOMPARE(after.button(QDialogButtonBox::Cancel)->text(), QString("Cancel"));
        // The fixture was cleaned up early to see the texts go back. It is set up again because
        // the cleanup slot still runs after this row.
        fx.init();
    }

    void noSettingsFileOpensWithCzechSelected()
    {
        fx.start();
        runDialog([](TForm3& dialog) {
            QCOMPARE(dialog.itemIndex(), 0);
            QCOMPARE(dialog.item(0)->text(), QString::fromUtf8("Čeština"));
            QCOMPARE(dialog.windowTitle(), QString::fromUtf8("Nastavení prostředí"));
            dialog.cancelbitbtn->click();
        });
    }

    void englishWithOkIsStoredAndAnnounced()
    {
        fx.start();
        runDialog([](TForm3& dialog) {
            // A click applies at once, before OK: item 1 sets the base to 2000 and retitles the
            // open dialog. The main window keeps its Czech menus.
            dialog.item(1)->click();
            QCOMPARE(languageBase, 2000);
            QCOMPARE(dialog.windowTitle(), QString("environment settings"));
            QCOMPARE(dialog.languagergroup->title(), QString("&Language"));
            QCOMPARE(dialog.okbitbtn->text(), QString("&OK"));
            QCOMPARE(dialog.cancelbitbtn->text(), QString("Cancel"));
            dialog.okbitbtn->click();
        });
        QCOMPARE(language(), QString("2000"));
        QCOMPARE(fx.boxes,
                 (std::vector<QString>{"Your changes will be applied after you restart the program."}));
        // The menus change at the next start.
        QCOMPARE(Form1->Startsubmenu->text(), QString("&Spustit"));
    }

    void backToTheSameLanguageSaysNothing()
    {
        fx.start();
        runDialog([](TForm3& dialog) {
            dialog.item(1)->click();
            dialog.item(2)->click();
            QCOMPARE(dialog.windowTitle(), QString::fromUtf8("Nastavenie prostredia"));
            QCOMPARE(dialog.cancelbitbtn->text(), QString::fromUtf8("Zrušiť"));
            dialog.item(0)->click();
            dialog.okbitbtn->click();
        });
        // OK stores the language even when it is unchanged, so the key now exists although the
        // first run wrote none.
        QCOMPARE(language(), QString("1000"));
        QVERIFY(fx.boxes.empty());
    }

    void cancelKeepsTheFileButNotTheLanguage()
    {
        fx.start();
        const QByteArray before = fx.readSettings();
        runDialog([](TForm3& dialog) {
            dialog.item(1)->click();
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QCOMPARE(fx.readSettings(), before);
        QCOMPARE(languageBase, 2000);
        QCOMPARE(TResourceLocalizer::GetText(languageBase, 50), std::string("Words"));
        // The program started with 1000, yet OK on 2000 brings no restart message. The choice is
        // compared with the language in force when the dialog opened, which the cancelled visit
        // had already made 2000.
        runDialog([](TForm3& dialog) {
            QCOMPARE(dialog.itemIndex(), 1);
            dialog.okbitbtn->click();
        });
        QCOMPARE(language(), QString("2000"));
        QVERIFY(fx.boxes.empty());
    }

    void languageOutsideTheBlocks_data()
    {
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("after");
        // 500 matches no item, so nothing is selected and OK stores 500 again. 7000 selects the
        // last item, and opening the dialog alone brings the base down to 3000.
        QTest::newRow("below 1000") << 500 << -1 << 500;
        QTest::newRow("4000 or more") << 7000 << 2 << 3000;
    }
    void languageOutsideTheBlocks()
    {
        QFETCH(int, saved);
        QFETCH(int, index);
        QFETCH(int, after);
        fx.writeSettings(QString("[environment]\r\nlanguage=%1\r\n").arg(saved).toUtf8());
        fx.start();
        QCOMPARE(languageBase, saved);
        // No language names the keyboard file: its name is ".kky" alone.
        QCOMPARE(fx.boxes, (std::vector<QString>{"File not found: " + fx.workFile(".kky")}));
        // Drops the start-up message, so that the last check sees only boxes raised by the dialog.
        fx.boxes.clear();
        runDialog([&](TForm3& dialog) {
            QCOMPARE(dialog.itemIndex(), index);
            QCOMPARE(languageBase, after);
            dialog.okbitbtn->click();
        });
        QCOMPARE(language(), QString::number(after));
        QVERIFY(fx.boxes.empty());
    }
};

QTEST_MAIN(EnvironmentTest)
#include "environment_test.moc"
