/*
 * Opens the program's windows through WindowFixture and examines them as an assistive technology
 * would: by walking the accessibility tree, by recording the events sent out, and by moving the
 * keyboard focus. Tree tests fill `found` and `all` from the five global windows, so a window has
 * to be opened before any walk. Event tests listen in one of two ways, with Qt's update handler
 * for the memo's edits or with the program's accessibility bridge for what passes on to a screen
 * reader. Several tests run once with a screen reader simulated and once without, to compare who
 * speaks.
 */
#include "runtime/Screen.h"
#include "texts/ResourceLocalizer.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"
#include "ui/ScreenReader.h"
#include "ui/TAboutbox.h"
#include "ui/TForm1.h"
#include "ui/TForm3.h"
#include "ui/TForm4.h"
#include "ui/TForm5.h"
#include "ui/Windows.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSlider>
#include <QtTest>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include "support/FakeEngine.h"
#include "support/WindowFixture.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

using namespace kalmira;
using namespace kalmira::test;

namespace {

// What a screen reader finds in a window: every node of the accessibility
// tree, by the object behind it.
struct Node {
    QAccessible::Role role;
    QString name;
    QString path; // window and object names down to the node, for messages
};

// Adds the node before its children, so parents precede their descendants in `all`. Nodes without
// an object, such as parts Qt makes up inside a control, enter only `all`, since `found` is keyed
// by object.
void walk(QAccessibleInterface* node, const QString& path, std::map<const QObject*, Node>& found,
          std::vector<Node>& all)
{
    // A failed QVERIFY returns from this call alone, not from the callers up the recursion. That
    // is why walkWindows asks for the test's state after each window.
    QVERIFY(node != nullptr && node->isValid());
    const QObject* object = node->object();
    // A node with no object name appears in the path by its role in hex, so an unnamed check box
    // (role 0x2C) reads "2c".
    const QString here =
        path + "/" +
        (object != nullptr && !object->objectName().isEmpty() ? object->objectName()
                                                              : QString::number(int(node->role()), 16));
    const Node entry{node->role(), node->text(QAccessible::Name), here};
    all.push_back(entry);
    // If several nodes share one object, emplace keeps the first one met, which is the one nearest
    // the root on its branch.
    if (object != nullptr)
        found.emplace(object, entry);
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), here, found, all);
}

// Roles a user acts on or lands on, and the windows and menus around them:
// a screen reader says nothing useful about one of these without its name.
// Plain labels are left out (their name is their text, and an empty label
// is skipped), as are the scroll bars and fillers Qt puts inside controls.
const std::set<QAccessible::Role> namedRoles{
    QAccessible::Window,       QAccessible::Dialog,   QAccessible::PopupMenu,   QAccessible::MenuItem,
    QAccessible::Button,       QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::Slider,
    QAccessible::SpinBox,      QAccessible::ComboBox, QAccessible::List,        QAccessible::ListItem,
    QAccessible::EditableText, QAccessible::PageTab,  QAccessible::Graphic,     QAccessible::Grouping,
    QAccessible::Border,
};

// Reads the global window pointers without testing them for null, so the windows must have been
// created first. An unknown name gives null.
QWidget* windowNamed(const QString& name)
{
    // The list's type is spelled out because the windows have different classes, and a bare brace
    // list of them has no common type to deduce.
    for (QWidget* window : std::initializer_list<QWidget*>{Form1, Form3, Form4, Form5, Aboutbox})
        if (window->objectName() == name)
            return window;
    return nullptr;
}

// The localized text as a screen reader says it: without the accelerator mark.
QString spoken(int offset, const char* suffix = "")
{
    // Looks the text up in the language current at the time of the call: with base 2000, offset 3
    // holds "&Start" and gives "Start". The suffix is for items whose caption carries more than
    // the stored text, such as the "..." of those that open a dialog.
    return toQ(text(offset) + suffix).remove('&');
}

// The memo's text as the row model gives it.
QString screenText()
{
    // The rows are joined with a newline between them and none after the last, so offsets into the
    // result can be compared with offsets into the memo's text.
    QStringList rows;
    for (const std::string& row : screenLines())
        rows << toQ(row);
    return rows.join('\n');
}

// The edits the memo reports, as an assistive technology hears them.
struct TextEdit {
    // Position and length count UTF-16 units, as QString does. An insertion has `removed` 0, a
    // removal has an empty `inserted`, and a replacement has both at the same position.
    int position;
    qsizetype removed;
    QString inserted;
};
// Kept outside the test class because Qt's update handler is a plain function pointer and cannot
// carry an object with it.
std::vector<TextEdit> memoEdits;

// Qt reports a row break inside a change as a paragraph separator.
QString asRows(QString text)
{
    return text.replace(QChar::ParagraphSeparator, QChar('\n'));
}

void recordMemoEvent(QAccessibleEvent* event)
{
    // Other widgets send events as well while the handler is installed, and only the memo's are
    // wanted.
    if (Form1 == nullptr || event->object() != Form1->printmemo)
        return;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        memoEdits.push_back({e->changePosition(), 0, asRows(e->textInserted())});
        break;
    }
    case QAccessible::TextRemoved: {
        // The length of the removed text is enough, because the replay in
        // printingAnnouncesTheChange cuts by position and length.
        const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        memoEdits.push_back({e->changePosition(), e->textRemoved().size(), QString()});
        break;
    }
    case QAccessible::TextUpdated: {
        // A replacement is one event and stays one edit. Splitting it in two would upset the check
        // for one report per print.
        const auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        memoEdits.push_back({e->changePosition(), e->textRemoved().size(), asRows(e->textInserted())});
        break;
    }
    default: break;
    }
}

} // namespace

// The windows as the platform's accessibility interface presents them.
class AccessibilityTest : public QObject {
    Q_OBJECT

private:
    WindowFixture fx;

    // Every node of the five windows, menus included.
    std::map<const QObject*, Node> found;
    // In the order of the walk, and including the nodes with no object that `found` leaves out.
    std::vector<Node> all;

    // Starts afresh on each call, because `found` is keyed by object addresses that mean something
    // only while those windows exist.
    void walkWindows()
    {
        found.clear();
        all.clear();
        for (QWidget* window : std::initializer_list<QWidget*>{Form1, Form3, Form4, Form5, Aboutbox}) {
            walk(QAccessible::queryAccessibleInterface(window), QString(), found, all);
            // Stops at the first broken window, since a failure inside walk does not by itself end
            // this loop.
            if (QTest::currentTestFailed())
                return;
        }
    }

private slots:
    // Qt reports changes only while an assistive technology has switched
    // accessibility on, which the offscreen platform never does by itself.
    void initTestCase()
    {
        QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
        QVERIFY(platform != nullptr);
        // Done once for the whole run, before the first init(). Without it the tests that wait for
        // change events would have nothing to record.
        platform->setActive(true);
        QVERIFY(QAccessible::isActive());
    }

    // Qt Test calls init() and cleanup() around every data row, not just around every test
    // function, so each row gets new windows and a new folder.
    void init() { fx.init(); }
    void cleanup()
    {
        // Comes before the windows are destroyed, so that no event of their end reaches the
        // recorder. It also covers a test that failed between installing the handler and removing
        // it.
        QAccessible::installUpdateHandler(nullptr);
        memoEdits.clear();
        fx.cleanup();
    }

    void everyControlAndMenuHasAName_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Czech") << 1000;
        QTest::newRow("English") << 2000;
        QTest::newRow("Slovak") << 3000;
    }
    void everyControlAndMenuHasAName()
    {
        QFETCH(int, language);
        fx.open(language);
        walkWindows();
        // Gathers all failures instead of stopping at the first, so that comparing with an empty
        // list prints every unnamed path at once.
        QStringList unnamed;
        int checked = 0;
        for (const Node& node : all) {
            if (!namedRoles.contains(node.role))
                continue;
            // Counted so that an empty or cut-off tree, in which nothing is unnamed, cannot pass.
            ++checked;
            if (node.name.trimmed().isEmpty())
                unnamed << node.path;
        }
        QCOMPARE(unnamed, QStringList());
        // 5 windows, the bar's 3 items, 3 menus with 10 items, 21 controls.
        QVERIFY2(checked >= 42, qPrintable(QString::number(checked)));
    }

    void controlsHaveTheirRolesAndNames_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        // Takes the role as a QAccessible::Role but stores an int, because the column is declared
        // as int and QFETCH has to ask for the same type.
        const auto row = [](const char* window, const char* control, QAccessible::Role role,
                            const QString& name) {
            QTest::addRow("%s %s", window, control)
                << QString(window) << QString(control) << int(role) << name;
        };
        // The texts come in English: the test opens the program in English.
        const int started = languageBase;
        // Qt Test runs a data function before init(), when no window has set the language.
        // spoken() is evaluated as each row is built, so the base has to be 2000 until the last
        // row is done.
        languageBase = 2000;
        row("TForm1", "TForm1", QAccessible::Window, "kalmira - " + spoken(1));
        row("TForm1", "printmemo", QAccessible::EditableText, spoken(26));
        row("TForm1", "Programmenu", QAccessible::PopupMenu, spoken(2));
        row("TForm1", "settingsmenu", QAccessible::PopupMenu, spoken(4));
        row("TForm1", "helpmenu", QAccessible::PopupMenu, spoken(34));
        row("TForm1", "Startsubmenu", QAccessible::MenuItem, spoken(3));
        row("TForm1", "anouncetypeitem", QAccessible::MenuItem, spoken(52));
        row("TForm1", "exitsubmenu", QAccessible::MenuItem, spoken(33));
        row("TForm1", "braillekeyboarditem", QAccessible::CheckBox, spoken(46));
        row("TForm1", "keyboardechoitem", QAccessible::MenuItem, spoken(47));
        row("TForm1", "soundssubmenu", QAccessible::MenuItem, spoken(20, "..."));
        row("TForm1", "Voicesubmenu", QAccessible::MenuItem, spoken(38, "..."));
        row("TForm1", "usesapi5submenu", QAccessible::CheckBox, spoken(27));
        row("TForm1", "environmentsubmenu", QAccessible::MenuItem, spoken(5, "..."));
        row("TForm1", "brailledisplayitem", QAccessible::CheckBox, spoken(230));
        row("TForm1", "aboutsubmenu", QAccessible::MenuItem, spoken(35));
        row("TForm3", "TForm3", QAccessible::Dialog, spoken(10));
        row("TForm3", "languagergroup", QAccessible::Grouping, spoken(9));
        row("TForm3", "language1", QAccessible::RadioButton, "English");
        row("TForm3", "okbitbtn", QAccessible::Button, spoken(7));
        row("TForm3", "cancelbitbtn", QAccessible::Button, spoken(8));
        row("TForm4", "TForm4", QAccessible::Dialog, spoken(11));
        row("TForm4", "voicelist", QAccessible::List, spoken(12));
        row("TForm4", "pitchtb", QAccessible::Slider, spoken(13));
        row("TForm4", "speedtb", QAccessible::Slider, spoken(14));
        row("TForm4", "volumetb", QAccessible::Slider, spoken(15));
        row("TForm4", "vyberhlasbitbtn", QAccessible::Button, spoken(16));
        row("TForm4", "closebitbtn", QAccessible::Button, spoken(17));
        row("TForm5", "TForm5", QAccessible::Dialog, spoken(21));
        row("TForm5", "voicecheckbox", QAccessible::CheckBox, spoken(22));
        row("TForm5", "kalmirasoundschk", QAccessible::CheckBox, spoken(39));
        row("TForm5", "sndvoltrackbar", QAccessible::Slider, spoken(28));
        row("TForm5", "okbitbtn", QAccessible::Button, spoken(7));
        row("TForm5", "cancelbitbtn", QAccessible::Button, spoken(8));
        row("TAboutbox", "TAboutbox", QAccessible::Dialog, spoken(36));
        row("TAboutbox", "Panel1", QAccessible::Border, spoken(36));
        row("TAboutbox", "ProgramIcon", QAccessible::Graphic, spoken(1));
        row("TAboutbox", "OKButton", QAccessible::Button, spoken(7));
        languageBase = started;
    }
    void controlsHaveTheirRolesAndNames()
    {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        // Has to be the same language as the one the rows were built in, or every localized name
        // would differ.
        fx.open(2000);
        walkWindows();
        QWidget* owner = windowNamed(window);
        QVERIFY(owner != nullptr);
        // findChild looks only at descendants, so a row about the window itself, such as "TForm1
        // TForm1", takes the owner. The search starts from the owner because names repeat: TForm3
        // and TForm5 both have an okbitbtn.
        const QObject* object = owner->objectName() == control ? owner : owner->findChild<QObject*>(control);
        QVERIFY2(object != nullptr, qPrintable(control));
        // Looked up by address, which separates two failures: a control that does not exist and
        // one that exists but is hidden from assistive technology.
        const auto node = found.find(object);
        QVERIFY2(node != found.end(), "not in the accessibility tree");
        QCOMPARE(int(node->second.role), role);
        QCOMPARE(node->second.name, name);
    }

    void memoExposesTheScreenAndTheCaret()
    {
        fx.open(1000);
        // The second argument 0 ends the row after the text, while the 1 of the next print leaves
        // the cursor behind it. The caret check below depends on both. The literal is split before
        // "dek" because "d" and "e" are hex digits and would be drawn into the escape.
        printText("Prvn\xED \xF8\xE1"
                  "dek",
                  0);
        printText("\xC8"
                  "e\x9Atina",
                  1);
        QAccessibleInterface* memo = QAccessible::queryAccessibleInterface(Form1->printmemo);
        QVERIFY(memo != nullptr);
        QAccessibleTextInterface* textOf = memo->textInterface();
        QVERIFY(textOf != nullptr);
        const QString rows = screenText();
        // The count includes the newlines between the rows, so it equals the length of the joined
        // text.
        QCOMPARE(textOf->characterCount(), int(rows.size()));
        QCOMPARE(textOf->text(0, textOf->characterCount()), rows);
        QVERIFY(rows.startsWith(u8("První řádek")));
        // The caret stands at the print position: row 1, after "Čeština".
        const int rowStart = int(rows.indexOf('\n')) + 1;
        // rowStart is the offset just past the first newline, and "Čeština" has seven letters. The
        // accessible caret is therefore at rowStart + 7 while the screen's own cursor says row 1,
        // column 7.
        QCOMPARE(textOf->cursorPosition(), rowStart + 7);
        QCOMPARE(screenCursor.getRow(), 1);
        QCOMPARE(screenCursor.getCol(), 7);
        // The memo has to be reachable by keyboard for reading, yet must not be presented as a
        // field to type in.
        QVERIFY(memo->state().readOnly);
        QVERIFY(memo->state().focusable);
    }

    void printingAnnouncesTheChange_data()
    {
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("startRow");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("empty screen") << false << 0 << QByteArray("hello") << 1 << false;
        // Prints over a row that already holds text, so the report has to cover a replacement and
        // not just an insertion into blank space.
        QTest::newRow("written row") << true << 3
                                     << QByteArray("\xC8"
                                                   "esk\xFD text")
                                     << 1 << false;
        // Starts near the bottom so that five prints run past the last row. Scrolling moves other
        // rows too, which is why this case is left out of the one-report-per-print check.
        QTest::newRow("scrolling screen") << true << 22 << QByteArray("scroll") << 5 << true;
    }
    void printingAnnouncesTheChange()
    {
        QFETCH(bool, written);
        QFETCH(int, startRow);
        QFETCH(QByteArray, printed);
        QFETCH(int, lines);
        QFETCH(bool, scrolls);
        fx.open(2000);
        if (written)
            for (int i = 0; i < kScreenRows; ++i)
                printText("row " + std::to_string(i), 0);
        // Filling the screen leaves the cursor at the bottom, so it is moved back to the row under
        // test. Both coordinates are set, as printing starts wherever the cursor stands.
        screenCursor.setRow(static_cast<std::uint8_t>(startRow));
        screenCursor.setCol(0);
        QAccessibleTextInterface* textOf =
            QAccessible::queryAccessibleInterface(Form1->printmemo)->textInterface();
        // Taken before the handler is installed: the recorded edits are replayed on this copy, so
        // it must be the text from just before the first of them.
        QString heard = textOf->text(0, textOf->characterCount());

        QAccessible::installUpdateHandler(recordMemoEvent);
        for (int i = 0; i < lines; ++i)
            printText(printed.toStdString(), 0);
        QAccessible::installUpdateHandler(nullptr);

        QVERIFY(!memoEdits.empty());
        // Applied in order to what was there, the reported edits give the new
        // screen: nothing changed silently, nothing reported that did not change.
        for (const TextEdit& edit : memoEdits) {
            // Checked against the text as the earlier edits left it, because each report refers to
            // the state at its own moment and not to the original screen.
            QVERIFY(edit.position >= 0 && edit.position + edit.removed <= heard.size());
            // With "abcdef", position 2, 3 removed and "XY" inserted, this joins "ab", "XY" and
            // "f" into "abXYf".
            heard = heard.left(edit.position) + edit.inserted + heard.mid(edit.position + edit.removed);
        }
        QCOMPARE(heard, screenText());
        // Compares with the interface as well as the row model, so that a memo out of step with
        // the model fails here too.
        QCOMPARE(heard, textOf->text(0, textOf->characterCount()));
        if (scrolls)
            return;
        // Without a scroll, one report per print, holding the row it wrote
        // and not the whole screen again.
        QCOMPARE(int(memoEdits.size()), lines);
        for (const TextEdit& edit : memoEdits) {
            // The row just printed has to be in the report in full, since a reader that speaks
            // only the inserted text would otherwise say a fragment.
            QVERIFY2(edit.inserted.contains(toQ(printed.toStdString())), qPrintable(edit.inserted));
            // At most one row's width, which rules out a report that repeats neighbouring rows
            // along with the new one.
            QVERIFY2(edit.inserted.size() <= kScreenColumns, qPrintable(edit.inserted));
        }
    }

    void redrawingAnUnchangedScreenAnnouncesNothing()
    {
        fx.open(2000);
        // A no-break space reads as a blank in the plain text, yet is none.
        printText("still\xA0here", 0);
        QAccessible::installUpdateHandler(recordMemoEvent);
        // A redraw that compared rows with the memo's plain text would see a space where the row
        // has U+00A0, take the row as changed every time and announce it again.
        Form1->showScreen();
        Form1->showScreen();
        QAccessible::installUpdateHandler(nullptr);
        QVERIFY(memoEdits.empty());
    }

    // What a screen reader is told while a program runs and speaks for
    // itself, and in the voice dialog beside a screen reader.
    void aRunningProgramsPrintsAndCaretAreNotAnnounced()
    {
        std::vector<std::pair<QAccessible::Event, const QObject*>> told;
        // An event may be built from an interface instead of an object, and then object() is null
        // and the interface has to be asked.
        setAccessibilityBridgeForTests([&](QAccessibleEvent* e) {
            const QObject* object = e->object() != nullptr ? e->object() : e->accessibleInterface()->object();
            told.emplace_back(e->type(), object);
        });
        // Counts caret moves together with text changes, because a screen reader may read out the
        // line on either.
        const auto toldOfMemoText = [&] {
            return std::count_if(told.begin(), told.end(), [](const auto& t) {
                return t.second == Form1->printmemo &&
                       (t.first == QAccessible::TextInserted || t.first == QAccessible::TextUpdated ||
                        t.first == QAccessible::TextRemoved || t.first == QAccessible::TextCaretMoved);
            });
        };
        fx.open(2000);
        // -1 means that nothing has been spoken yet. The later comparison with 0 therefore also
        // proves that the callback ran, and not only that no event came.
        long duringRun = -1;
        fx.speech.duringSpeech = [&] {
            // Only the first utterance is measured. duringRun is set to 0 before printing, so that
            // speech caused by the print itself returns here instead of printing again without
            // end.
            if (duringRun >= 0)
                return;
            duringRun = 0;
            // Drops what was told while the run was starting, so that the count covers this one
            // print.
            told.clear();
            printText("the game's question", 0);
            duringRun = toldOfMemoText();
            // Queues the keys that end the run. Without them the trigger below would not return.
            fx.feedKeys({"x", "q"});
        };
        Form1->Startsubmenu->trigger();
        QCOMPARE(duringRun, 0L);
        // The counterpart to the silent run: it shows that the recorder does hear the memo, so the
        // zero above is not the result of a deaf bridge.
        told.clear();
        printText("outside a run", 0);
        QVERIFY2(toldOfMemoText() > 0, "outside a run the screen reports as any text does");
        setAccessibilityBridgeForTests({});
    }

    void voiceDialogBesideAScreenReaderSpeaksOnlyTheChanges()
    {
        std::vector<std::pair<QAccessible::Event, const QObject*>> told;
        setAccessibilityBridgeForTests([&](QAccessibleEvent* e) {
            const QObject* object = e->object() != nullptr ? e->object() : e->accessibleInterface()->object();
            told.emplace_back(e->type(), object);
        });
        for (const bool reader : {true, false}) {
            setScreenReaderRunningForTests(reader);
            // Shared between the factory and the engines it makes, so it lasts as long as any of
            // them holds it.
            auto log = std::make_shared<FakeEngine::Log>();
            setEngineFactory([log] {
                return std::make_unique<FakeEngine>(std::vector<TtsModeInfo>{{"zlw/cs", "Czech", "cs"}}, log);
            });
            // fx.open() would write the voice as off, and this test needs it allowed, so the
            // settings are written by hand before start().
            fx.writeSettings("[environment]\r\nlanguage=2000\r\n[voice]\r\nvoiceallowed=1\r\n");
            fx.start();
            // Start-up may already have spoken. From here on the list holds only what the dialog
            // causes.
            fx.speech.spoken.clear();
            // Enables the sliders, which cannot take the focus while no voice mode is selected.
            Form4->enableBars();
            Form4->show();
            Form4->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(Form4));
            // Lets events still queued after activation be handled, so that late speech is counted
            // before the focus and not mistaken for the new value.
            QTest::qWait(20);
            Form4->pitchtb->setFocus();
            // The baseline for the key press: whatever was said up to here belongs to opening the
            // dialog and focusing the slider.
            const std::size_t afterFocus = fx.speech.spoken.size();
            told.clear();
            QTest::keyClick(Form4->pitchtb, Qt::Key_Right);
            // Looks for the slider's own ValueChanged among the events since the key press. Beside
            // a screen reader it must be missing, or the value would be heard twice.
            const bool valueTold = std::any_of(told.begin(), told.end(), [](const auto& t) {
                return t.first == QAccessible::ValueChanged && t.second == Form4->pitchtb;
            });
            Form4->hide();
            if (reader) {
                QCOMPARE(afterFocus, std::size_t{0}); // the opening and the focus are the screen reader's
                QVERIFY2(!valueTold, "the new pitch is the program's to say");
            } else {
                QVERIFY(afterFocus >= 2); // the title, the list and the slider, by the program
                QVERIFY(valueTold);
            }
            // The same in both passes: with a screen reader the total is 0 + 1, without one it is
            // the opening's utterances plus one. It is checked after hide(), so closing must not
            // add speech either.
            QCOMPARE(fx.speech.spoken.size(), afterFocus + 1); // the new value, in the voice being chosen
            // The windows go first, while the fake factory is still set. The factory is then
            // cleared before initSapi4(), so that call cannot pick the fake up again, and both
            // flags are lowered for the next pass.
            fx.cleanup();
            setEngineFactory({});
            initSapi4();
            voiceAllowed = sapi4Ready = false;
            // Prepares the next pass. After the last one it leaves a fixture for the cleanup()
            // that Qt Test still calls.
            fx.init();
        }
        // An empty optional withdraws the forced answer, which would otherwise carry over into
        // later tests.
        setScreenReaderRunningForTests(std::nullopt);
        setAccessibilityBridgeForTests({});
    }

    // The two toggles are check items that say their state off as well as
    // on, with their short-cut; the other items keep Qt's own.
    void menuTogglesAreCheckItemsWithStateAndShortcut()
    {
        fx.open(2000);
        for (QAction* toggle : {Form1->braillekeyboarditem, Form1->usesapi5submenu}) {
            QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(Form1->settingsmenu);
            QAccessibleInterface* item = nullptr;
            // The item is found by its action, so the test does not depend on its place in the
            // menu.
            for (int i = 0; i < menu->childCount(); ++i)
                if (menu->child(i)->object() == toggle)
                    item = menu->child(i);
            QVERIFY2(item != nullptr, qPrintable(toggle->objectName()));
            QCOMPARE(item->role(), QAccessible::CheckBox);
            QCOMPARE(item->text(QAccessible::Name), toggle->text().remove('&'));
            QVERIFY(item->state().checkable);
            // Sets a known state first, then switches on and off again. The same interface is
            // asked each time, so it has to read the action's present state and not one remembered
            // from when it was made.
            toggle->setChecked(false);
            QVERIFY(!item->state().checked);
            toggle->setChecked(true);
            QVERIFY(item->state().checked);
            toggle->setChecked(false);
            QVERIFY(item->actionInterface() != nullptr);
            // value(0) gives an empty string for an empty list, so a missing action shows up as a
            // failed comparison and not as an access out of range.
            const QString name = item->actionInterface()->actionNames().value(0);
            QCOMPARE(item->actionInterface()->keyBindingsForAction(name),
                     QStringList{toggle->shortcut().toString(QKeySequence::NativeText)});
        }
        // An ordinary item as the counterpart: the check box role must not spread to items that
        // have no state.
        QAccessibleInterface* start = QAccessible::queryAccessibleInterface(Form1->Programmenu)->child(0);
        QCOMPARE(start->role(), QAccessible::MenuItem);
    }

    void messageBoxSpeaksItselfOnlyWithoutAScreenReader()
    {
        for (const bool reader : {false, true}) {
            setScreenReaderRunningForTests(reader);
            fx.open(2000);
            // Removes the fixture's hook, which would only record the text, so that a real box
            // opens and can speak. fx.init() puts the hook back for the next pass.
            setMessageBoxHook({});
            fx.speech.spoken.clear();
            // showMessageBox() blocks until the box is closed, so the key that closes it has to be
            // scheduled beforehand. If no box is open by then, nothing is pressed.
            QTimer::singleShot(50, [] {
                if (QWidget* box = QApplication::activeModalWidget())
                    QTest::keyClick(box, Qt::Key_Return);
            });
            showMessageBox("Unable to write to /x/kalmira.ini");
            // Without a screen reader the program says the message and then the button that has
            // the focus. With one it stays silent and leaves both to the reader.
            if (reader)
                QVERIFY(fx.speech.spoken.empty());
            else
                QCOMPARE(fx.speech.spoken,
                         (std::vector<std::string>{"Unable to write to /x/kalmira.ini", "OK"}));
            fx.cleanup();
            fx.init();
        }
        setScreenReaderRunningForTests(std::nullopt);
    }

    void tabVisitsTheControlsInOrder_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("barsEnabled");
        QTest::addColumn<QStringList>("order");
        // The three radio buttons form one Tab stop, so only language0 is listed. The other two
        // appear in the focus chain test below.
        QTest::newRow("environment") << "TForm3" << false
                                     << QStringList{"language0", "okbitbtn", "cancelbitbtn"};
        QTest::newRow("voice") << "TForm4" << true
                               << QStringList{"voicelist", "pitchtb",         "speedtb",
                                              "volumetb",  "vyberhlasbitbtn", "closebitbtn"};
        // Without a selected mode the sliders are disabled, and Tab passes from the list straight
        // to the buttons.
        QTest::newRow("voice, no mode selected")
            << "TForm4" << false << QStringList{"voicelist", "vyberhlasbitbtn", "closebitbtn"};
        QTest::newRow("sounds") << "TForm5" << false
                                << QStringList{"voicecheckbox", "kalmirasoundschk", "sndvoltrackbar",
                                               "okbitbtn", "cancelbitbtn"};
    }
    void tabVisitsTheControlsInOrder()
    {
        QFETCH(QString, window);
        QFETCH(bool, barsEnabled);
        QFETCH(QStringList, order);
        fx.open(2000);
        if (barsEnabled)
            Form4->enableBars();
        QWidget* dialog = windowNamed(window);
        dialog->show();
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // The starting point is set explicitly, so the result does not depend on which control the
        // dialog focuses when it opens.
        auto* first = dialog->findChild<QWidget*>(order.front());
        first->setFocus(Qt::TabFocusReason);
        QStringList visited;
        // Runs one step more than there are controls: three controls give four visits, the last of
        // them the first control again, which proves that the round closes.
        for (int i = 0; i <= order.size(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus != nullptr);
            visited << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        dialog->hide();
        // Round the dialog once and back to the first control.
        QCOMPARE(visited, order + QStringList{order.front()});
    }

    // Covers the order itself, whatever the state of the controls: disabled sliders and every
    // radio button are included, though Tab would skip them.
    void focusChainFollowsTheDesignedOrder_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("environment") << "TForm3"
                                     << QStringList{"language0", "language1", "language2", "okbitbtn",
                                                    "cancelbitbtn"};
        QTest::newRow("voice") << "TForm4" << QStringList{"voicelist", "pitchtb",         "speedtb",
                                                          "volumetb",  "vyberhlasbitbtn", "closebitbtn"};
        QTest::newRow("sounds") << "TForm5"
                                << QStringList{"voicecheckbox", "kalmirasoundschk", "sndvoltrackbar",
                                               "okbitbtn", "cancelbitbtn"};
        QTest::newRow("about") << "TAboutbox" << QStringList{"OKButton"};
        QTest::newRow("main window") << "TForm1" << QStringList{"printmemo"};
    }
    void focusChainFollowsTheDesignedOrder()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, order);
        fx.open(2000);
        QWidget* owner = windowNamed(window);
        QStringList stops;
        QWidget* w = owner;
        // The chain is a ring through the window and its children, so following it from the owner
        // comes back to the owner. The body has to run once before the test, as w starts out equal
        // to owner.
        do {
            // Widgets reached by click only are left out: StrongFocus is 11 and has the TabFocus
            // bit (11 & 1 = 1), ClickFocus is 2 and has not (2 & 1 = 0).
            if (w != owner && w->window() == owner && (w->focusPolicy() & Qt::TabFocus))
                stops << w->objectName();
            w = w->nextInFocusChain();
        } while (w != owner);
        QCOMPARE(stops, order);
    }
};

// Supplies main() with a QApplication. The generated include after it is needed because a class
// with Q_OBJECT is declared in a source file here, so its meta-object code has to be compiled
// along with it.
QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
