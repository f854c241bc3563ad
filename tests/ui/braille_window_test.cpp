/*
 * Drives the main window's braille menu mark and checks that the mark, the object behind
 * Form1->braille() and the [braille] section of the settings file agree. Process-wide settings are
 * made once, before a window is opened, while the fixture is set up and torn down around each test
 * and each data row. Tests of the stored mark begin with fx.start() and the others with fx.open(),
 * which takes the language number.
 */
#include "braille/BrailleLine.h"
#include "ui/BrailleWiring.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"
#include "ui/ScreenReader.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QLabel>
#include <QMenu>
#include <QtTest>

#include "support/WindowFixture.h"

using namespace kalmira;
using namespace kalmira::test;

// The braille display's side of the main window, with no BRLTTY to talk to:
// its menu item, its setting and the messages it would show.
class BrailleWindowTest : public QObject {
    Q_OBJECT

private:
    WindowFixture fx;

private slots:
    void initTestCase()
    {
        // No server answers here, whatever the machine runs.
        qputenv("BRLAPI_HOST", ":kalmira-none");
        // Fixed for the whole class, so that the results do not depend on a screen reader running
        // on the desktop; the last slot hands back an empty value.
        setScreenReaderRunningForTests(false);
    }
    void cleanupTestCase() { setScreenReaderRunningForTests(std::nullopt); }
    void init() { fx.init(); }
    void cleanup() { fx.cleanup(); }

    void menuItemInEachLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Czech") << 1000 << u8("Braillský řádek");
        QTest::newRow("English") << 2000 << u8("Braille display");
        QTest::newRow("Slovak") << 3000 << u8("Braillovský riadok");
    }
    void menuItemInEachLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, caption);
        fx.open(language);
        QAction* item = Form1->brailledisplayitem;
        QCOMPARE(item->text(), caption);
        QVERIFY(Form1->settingsmenu->actions().contains(item));
        QVERIFY(item->isCheckable());
        QVERIFY(item->isChecked());
        QVERIFY(Form1->braille().enabled());
    }

    void markIsStoredOnlyWhenTheUserChangesIt()
    {
        fx.start();
        const QByteArray firstRun = fx.readSettings();
        QVERIFY(!firstRun.isEmpty());
        // The bracket matters: a first run writes braillekeys=0 under [keyboard], so a search for
        // "braille" alone would find that.
        QVERIFY(!firstRun.contains("braille]"));

        Form1->brailledisplayitem->trigger();
        QVERIFY(!Form1->brailledisplayitem->isChecked());
        QVERIFY(!Form1->braille().enabled());
        QVERIFY(!Form1->braille().line().wantsDisplay());
        QVERIFY(fx.readSettings().endsWith("[braille]\r\ndisplay=0\r\n"));

        // The next start finds it off.
        destroyWindows();
        fx.start();
        QVERIFY(!Form1->brailledisplayitem->isChecked());
        QVERIFY(!Form1->braille().enabled());
        Form1->brailledisplayitem->trigger();
        QVERIFY(Form1->braille().enabled());
        // Switching back on rewrites the value as 1 and does not drop the section.
        QVERIFY(fx.readSettings().endsWith("[braille]\r\ndisplay=1\r\n"));
    }

    void answersAndBoxesBecomeMessages()
    {
        fx.open(2000);
        BrailleLine& line = Form1->braille().line();
        QCoreApplication::processEvents(); // the first look at the screen reader
        Form1->anouncetypeitem->trigger();
        QCOMPARE(toQ(line.message()), Form1->StatusBar->text());
        Form1->keyboardechoitem->trigger();
        // English starts with echo on Chars, so one step of the command gives Words.
        QCOMPARE(line.message(), std::string("Words"));
        Form1->braillekeyboarditem->trigger();
        QCOMPARE(line.message(), std::string("Braille"));
        showErrorBox("Unable to write to /x/kalmira.ini");
        QCOMPARE(line.message(), std::string("Unable to write to /x/kalmira.ini"));
        // Off, the display shows nothing, messages included.
        Form1->brailledisplayitem->trigger();
        // The same command set a message at the top of this test, so its silence here comes from
        // the display being off.
        Form1->anouncetypeitem->trigger();
        QVERIFY(!line.showsMessage());
    }
};

QTEST_MAIN(BrailleWindowTest)
#include "braille_window_test.moc"
