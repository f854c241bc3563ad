#include "keyboard/KeyboardState.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "ui/MessageBoxes.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QtTest>

#include "support/WindowFixture.h"

#include <string>
#include <vector>

using namespace kalmira;
using namespace kalmira::test;

// The command line through the main window, with real key events: a session
// of writing, running, mending and saving a program without leaving it.
class CommandLineWindowTest : public QObject {
    Q_OBJECT

private:
    WindowFixture fx;

    QWidget* target() const { return Form1->printmemo; }

    void showActive()
    {
        Form1->show();
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        target()->setFocus();
    }

    void typeLine(const char* line)
    {
        QTest::keyClicks(target(), QString::fromUtf8(line));
        QTest::keyClick(target(), Qt::Key_Return);
    }

    // The rows from..to without their trailing blanks.
    static std::vector<std::string> rows(int from, int to)
    {
        std::vector<std::string> out;
        for (int r = from; r <= to; ++r) {
            std::string s = screenLines()[static_cast<std::size_t>(r)];
            while (!s.empty() && s.back() == ' ')
                s.pop_back();
            out.push_back(s);
        }
        return out;
    }

    // What was said since the mark.
    std::vector<std::string> saidSince(std::size_t mark) const
    {
        return {fx.speech.spoken.begin() + static_cast<std::ptrdiff_t>(mark), fx.speech.spoken.end()};
    }

private slots:
    void init()
    {
        fx.init();
        echoMode = 0;
    }
    void cleanup()
    {
        setSaveQuestionHook({});
        fx.cleanup();
        echoMode = 0;
    }

    void aProgramWrittenRunMendedSavedAndLoadedAgain()
    {
        fx.open(2000);
        showActive();
        QCOMPARE(rows(0, 0), std::vector<std::string>{""});
        QVERIFY(fx.speech.spoken.empty());
        // The character echo says each key's name; the click keeps this short.
        QTest::keyClicks(target(), "A");
        QCOMPARE(fx.speech.spoken, std::vector<std::string>{"capital a"});
        QCOMPARE(rows(0, 0), std::vector<std::string>{"A"});
        QTest::keyClick(target(), Qt::Key_Backspace);
        QCOMPARE(fx.speech.spoken.back(), std::string("capital a"));
        echoMode = 0;

        typeLine("10 PRINT \"HI\"");
        typeLine("20 A=6*7");
        typeLine("30 PRINT A");
        std::size_t mark = fx.speech.spoken.size();
        typeLine("LIST");
        QCOMPARE(saidSince(mark), (std::vector<std::string>{"10 PRINT \"HI\"", "20 A=6*7", "30 PRINT A"}));
        mark = fx.speech.spoken.size();
        typeLine("RUN");
        QCOMPARE(saidSince(mark), (std::vector<std::string>{"HI", "42", "ready"}));
        QVERIFY(Form1->Startsubmenu->isEnabled());

        // EDIT offers the line; Backspace and a new end mend it.
        typeLine("EDIT 10");
        QCOMPARE(fx.speech.spoken.back(), std::string("10 PRINT \"HI\""));
        QTest::keyClick(target(), Qt::Key_Backspace);
        typeLine("!\"");
        typeLine("SAVE \"game\"");
        QCOMPARE(fx.speech.spoken.back(), std::string("saved game.bas"));
        QFile saved(fx.workFile("game.bas"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("10 PRINT \"HI!\"\r\n20 A=6*7\r\n30 PRINT A\r\n"));
        QVERIFY(Form1->windowTitle().startsWith("game - "));

        typeLine("NEW");
        QCOMPARE(fx.speech.spoken.back(), std::string("new program"));
        typeLine("LOAD \"game\"");
        QCOMPARE(fx.speech.spoken.back(), std::string("loaded game.bas"));
        mark = fx.speech.spoken.size();
        typeLine("RUN");
        QCOMPARE(saidSince(mark), (std::vector<std::string>{"HI!", "42", "ready"}));
        QVERIFY(fx.boxes.empty());
    }

    void startRunsTheProgramTypedIntoMemory()
    {
        fx.open(2000);
        showActive();
        typeLine("10 PRINT \"TYPED\"");
        const std::size_t mark = fx.speech.spoken.size();
        Form1->Startsubmenu->trigger();
        QCOMPARE(saidSince(mark), (std::vector<std::string>{"TYPED", "ready"}));
    }

    // A statement is a run: Start is off while it runs. The other items go
    // off once the window is served during it, and the screen is drawn by
    // the time the key has been handled.
    void aStatementHoldsTheMenusAsARunAndLeavesTheScreenDrawn()
    {
        fx.open(2000);
        showActive();
        struct State {
            std::string said;
            bool start, open, voice;
        };
        std::vector<State> during; // the answers; the keys' echo is left out
        fx.speech.duringSpeech = [&] {
            const std::string& said = fx.speech.spoken.back();
            if (said == "42" || said == "1")
                during.push_back({said, Form1->Startsubmenu->isEnabled(), Form1->opensubmenu->isEnabled(),
                                  Form1->Voicesubmenu->isEnabled()});
        };
        const QTextDocument* shown = Form1->printmemo->document();
        QTest::keyClicks(target(), "PRINT 6*7");
        QCOMPARE(shown->findBlockByNumber(0).text().trimmed(), QString("PRINT 6*7"));
        QTest::keyClick(target(), Qt::Key_Return);
        QCOMPARE(fx.speech.spoken.back(), std::string("42"));
        QCOMPARE(during.size(), std::size_t{1});
        QVERIFY2(!during[0].start, "a statement runs as a run");
        QCOMPARE(shown->findBlockByNumber(0).text().trimmed(), QString("PRINT 6*7"));
        QCOMPARE(shown->findBlockByNumber(1).text().trimmed(), QString("42"));

        during.clear();
        typeLine("A$=INKEY$: PRINT 1");
        QCOMPARE(fx.speech.spoken.back(), std::string("1"));
        QCOMPARE(during.size(), std::size_t{1});
        QVERIFY(!during[0].start);
        QVERIFY2(!during[0].open && !during[0].voice, "INKEY$ served the window: the items are off");
        fx.speech.duringSpeech = {};
        QVERIFY(Form1->Startsubmenu->isEnabled());
        QVERIFY(Form1->opensubmenu->isEnabled());
        QVERIFY(Form1->Voicesubmenu->isEnabled());
    }

    void unsavedChangesAreAskedAboutBeforeTheWindowCloses()
    {
        fx.open(2000);
        showActive();
        typeLine("10 PRINT 1");
        int asked = 0;
        QString question;
        SaveChoice answer = SaveChoice::cancel;
        setSaveQuestionHook([&](const QString& asking) {
            ++asked;
            question = asking;
            return answer;
        });
        Form1->close();
        QCOMPARE(asked, 1);
        QCOMPARE(question, QString("The program has changes that are not saved. Save them?"));
        QVERIFY(Form1->isVisible());
        answer = SaveChoice::discard;
        Form1->close();
        QCOMPARE(asked, 2);
        QVERIFY(!Form1->isVisible());
    }

    // A kill while a line is typed loses nothing: the next start offers the
    // program back, unsaved, and a normal end removes the copy.
    void theProgramTypedIsKeptForTheStartAfterACrash()
    {
        fx.open(2000);
        showActive();
        typeLine("10 PRINT \"KEPT\"");
        const QString recovery = fx.folder->filePath("my.games/kalmira.recovery");
        QFile kept(recovery);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("\n10 PRINT \"KEPT\"\r\n"));
        kept.close();

        // As a kill leaves it: the windows gone without closing. The next
        // start is in the same folder.
        auto folder = std::move(fx.folder);
        destroyWindows();
        QVERIFY(QFile::exists(recovery));
        fx.folder = std::move(folder);
        QDir::setCurrent(fx.folder->filePath("work"));
        int asked = 0;
        setQuestionHook([&](const QString&) {
            ++asked;
            return true;
        });
        fx.start();
        showActive();
        QTRY_COMPARE(asked, 1);
        const std::size_t mark = fx.speech.spoken.size();
        Form1->Startsubmenu->trigger();
        QCOMPARE(saidSince(mark), (std::vector<std::string>{"KEPT", "ready"}));
        setQuestionHook({});
        // A normal end that throws the changes away removes the copy.
        setSaveQuestionHook([](const QString&) { return SaveChoice::discard; });
        Form1->close();
        QVERIFY(!QFile::exists(recovery));
    }
};

QTEST_MAIN(CommandLineWindowTest)
#include "command_line_window_test.moc"
