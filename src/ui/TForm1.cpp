#include "ui/TForm1.h"

#include "base/Cp1250.h"
#include "base/Error.h"
#include "base/Host.h"
#include "basic/Basic.h"
#include "files/DataFile.h"
#include "files/FileLocations.h"
#include "files/RamImage.h"
#include "files/SafeFile.h"
#include "files/SettingsFile.h"
#include "keyboard/BrailleTable.h"
#include "keyboard/KeyHandling.h"
#include "keyboard/KeyboardFile.h"
#include "keyboard/KeyboardState.h"
#include "program/Program.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "runtime/Sound.h"
#include "runtime/SoundCommands.h"
#include "shell/RecentPrograms.h"
#include "shell/Settings.h"
#include "speech/Speech.h"
#include "speech/VoiceEngine.h"
#include "texts/ResourceLocalizer.h"
#include "ui/BrailleWiring.h"
#include "ui/CommandLineWiring.h"
#include "ui/MenuAccessible.h"
#include "ui/MessageBoxes.h"
#include "ui/QtKeys.h"
#include "ui/QtText.h"
#include "ui/ScreenReader.h"
#include "ui/SoundSystem.h"
#include "ui/SpeechWiring.h"
#include "ui/TAboutbox.h"
#include "ui/TForm3.h"
#include "ui/TForm4.h"
#include "ui/TForm5.h"
#include "ui/Windows.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSlider>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace kalmira {

QString programName(const QString& programPath)
{
    return QFileInfo(programPath).completeBaseName();
}

namespace {

// A fixed-pitch font that has the Czech and Slovak letters; the system's
// fixed font where it is one, else the first monospace family we know. It
// takes the application font's size, so that a partially sighted user's
// large font enlarges the screen too.
QFont screenFont()
{
    const auto sized = [](QFont font) {
        const QFont application = QApplication::font();
        if (application.pointSizeF() > 0)
            font.setPointSizeF(application.pointSizeF());
        else if (application.pixelSize() > 0)
            font.setPixelSize(application.pixelSize());
        return font;
    };
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontInfo(font).fixedPitch())
        return sized(font);
    for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono", "Monospace"}) {
        font = QFont(family);
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
        if (QFontInfo(font).fixedPitch())
            return sized(font);
    }
    return sized(font);
}

// Rewrites only the characters of the memo that differ from the new
// content. Qt's text control reports each edit to an attached assistive
// technology, and an edit of what was printed is read as that; a whole new
// document would be read as the whole screen again.
void rewriteChangedSpan(QPlainTextEdit* memo, const QString& shown, const QString& content)
{
    qsizetype start = 0;
    const qsizetype common = std::min(shown.size(), content.size());
    while (start < common && shown[start] == content[start])
        ++start;
    qsizetype shownEnd = shown.size();
    qsizetype contentEnd = content.size();
    while (shownEnd > start && contentEnd > start && shown[shownEnd - 1] == content[contentEnd - 1]) {
        --shownEnd;
        --contentEnd;
    }

    QTextCursor edit(memo->document());
    edit.setPosition(static_cast<int>(start));
    edit.setPosition(static_cast<int>(shownEnd), QTextCursor::KeepAnchor);
    edit.insertText(content.mid(start, contentEnd - start));
}

} // namespace

TForm1::TForm1(const QString& programPath, QWidget* parent) : QMainWindow(parent), programPath_(programPath)
{
    buildWindow();
    runHandler([this] { FormCreate(); });
    // The memory image is the user's, whatever stopped the start-up before
    // it: a run's POKEs are then kept all the same.
    if (!ramImageTried_)
        runHandler([this] { loadMemoryImage(); });
    commandLine_ = std::make_unique<CommandLineWiring>(
        [this](const auto& run, auto kind) { frameRun(run, kind); }, [this] { followCommandLine(); });
    // A line typed on the braille display's keys is typed as on the
    // keyboard's.
    braille_->setKeyRoute([this](const std::function<void()>& handle) {
        if (!isRunning() && commandLine_)
            keyToCommandLine(handle);
        else
            runHandler(handle);
    });
    braille_->line().setCommandLine([this] { return commandLine_->brailleView(); },
                                    [this](int at) { commandLine_->moveCursor(at); });
    // Later, once the window is up: the question is a box of its own.
    QTimer::singleShot(0, this, [this] { runHandler([this] { commandLine_->offerRecovery(); }); });
    // The status is there from the start on every run, so that F2 and a
    // screen reader's review of the status bar find it (a first run's
    // settings would otherwise leave it empty until a keyboard setting
    // changes).
    updatestatusbar();
}

TForm1::~TForm1()
{
    setBrailleWiring(nullptr);
    braille_->line().setCommandLine({}, {}); // the command line goes before the display's wiring
    setAccessibilityEventFilter({});
    qApp->removeEventFilter(this);
    soundSystem().release();
}

void TForm1::buildWindow()
{
    setObjectName("TForm1");
    setWindowTitle("Basic interpreter");
    resize(500, 350);

    printmemo = new QPlainTextEdit(this);
    printmemo->setObjectName("printmemo");
    printmemo->setReadOnly(true);
    // Read-only, but the caret moves, so that the screen can be reviewed
    // line by line with the keyboard and a screen reader.
    printmemo->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    printmemo->setFont(screenFont());
    // One screen row is one line: a reader's Up and Down move by rows, never
    // by the halves of a row the window's width would make.
    printmemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    printmemo->setUndoRedoEnabled(false);
    setCentralWidget(printmemo);

    StatusBar = new QLabel(this);
    StatusBar->setObjectName("StatusBar");
    statusBar()->addWidget(StatusBar, 1);

    screenFrame_ = new QTimer(this);
    screenFrame_->setSingleShot(true);
    connect(screenFrame_, &QTimer::timeout, this, [this] { showScreen(); });

    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setTimerType(Qt::PreciseTimer);
    connect(Timer, &QTimer::timeout, this, [this] { runHandler([this] { TimerTimer(); }); });

    auto makeItem = [this](QMenu* menu, const char* name, const QKeySequence& shortcut) {
        auto* action = new QAction(this);
        action->setObjectName(name);
        if (!shortcut.isEmpty())
            action->setShortcut(shortcut);
        menu->addAction(action);
        return action;
    };

    Programmenu = menuBar()->addMenu(QString());
    Programmenu->setObjectName("Programmenu");
    Startsubmenu = makeItem(Programmenu, "Startsubmenu", QKeySequence(Qt::CTRL | Qt::Key_S));
    opensubmenu = makeItem(Programmenu, "opensubmenu", QKeySequence(Qt::CTRL | Qt::Key_O));
    builtinsubmenu = makeItem(Programmenu, "builtinsubmenu", {});
    builtinsubmenu->setEnabled(false);
    checksubmenu = makeItem(Programmenu, "checksubmenu", {});
    checksubmenu->setEnabled(false);
    recentSeparator_ = Programmenu->addSeparator();
    recentSeparator_->setVisible(false);
    recentEnd_ = Programmenu->addSeparator();
    anouncetypeitem = makeItem(Programmenu, "anouncetypeitem", QKeySequence(Qt::Key_F2));
    exitsubmenu = makeItem(Programmenu, "exitsubmenu", {});

    settingsmenu = menuBar()->addMenu(QString());
    settingsmenu->setObjectName("settingsmenu");
    braillekeyboarditem = makeItem(settingsmenu, "braillekeyboarditem", QKeySequence(Qt::CTRL | Qt::Key_B));
    keyboardechoitem = makeItem(settingsmenu, "keyboardechoitem", QKeySequence(Qt::Key_F1));
    soundssubmenu = makeItem(settingsmenu, "soundssubmenu", QKeySequence(Qt::CTRL | Qt::Key_D));
    Voicesubmenu = makeItem(settingsmenu, "Voicesubmenu", QKeySequence(Qt::CTRL | Qt::Key_H));
    usesapi5submenu = makeItem(settingsmenu, "usesapi5submenu", QKeySequence(Qt::CTRL | Qt::Key_P));
    environmentsubmenu = makeItem(settingsmenu, "environmentsubmenu", QKeySequence(Qt::CTRL | Qt::Key_E));
    brailledisplayitem = makeItem(settingsmenu, "brailledisplayitem", {});
    brailledisplayitem->setCheckable(true);
    brailledisplayitem->setChecked(true);

    helpmenu = menuBar()->addMenu(QString());
    helpmenu->setObjectName("helpmenu");
    aboutsubmenu = makeItem(helpmenu, "aboutsubmenu", {});

    // Check marks: the two radio items carry one each, and say so to a
    // screen reader, off as well as on.
    installMenuAccessibility();
    braillekeyboarditem->setCheckable(true);
    usesapi5submenu->setCheckable(true);
    // Groups of the designed menu, kept for whoever merges menus.
    soundssubmenu->setProperty("groupIndex", 1);
    Voicesubmenu->setProperty("groupIndex", 1);
    usesapi5submenu->setProperty("groupIndex", 2);
    environmentsubmenu->setProperty("groupIndex", 2);
    braillekeyboarditem->setProperty("radioItem", true);
    usesapi5submenu->setProperty("radioItem", true);

    Voicesubmenu->setEnabled(false);
    usesapi5submenu->setVisible(false);

    // F10 opens the menu bar, as on the desktop; it is the menu's key.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    menuKey->setObjectName("menuKey");
    connect(menuKey, &QShortcut::activated, this,
            [this] { menuBar()->setActiveAction(Programmenu->menuAction()); });

    // Before the start-up sequence, so that its errors reach the display too.
    braille_ = new BrailleWiring(this);
    setBrailleWiring(braille_);

    // Key preview: the window sees every key of its own before its controls.
    qApp->installEventFilter(this);
    qApp->installNativeEventFilter(&systemKeyStamps_);

    // A running program speaks every print itself and its keys are its own:
    // a screen reader is not told of the screen's edits and caret moves
    // then, or it reads them over the program's voice (it reads an insert
    // as the result of a command while Ctrl is held, and a caret move after
    // an arrow). Outside a run the screen reports as any text does.
    setAccessibilityEventFilter([this](QAccessibleEvent* event) {
        if (Form4 != nullptr && Form4->dropsAccessibilityEvent(event))
            return true;
        // The command line speaks what it does as a run does.
        if (!isRunning() && !commandLineBusy_)
            return false;
        QObject* object = event->object();
        if (object == nullptr && event->accessibleInterface() != nullptr)
            object = event->accessibleInterface()->object();
        if (object != printmemo && object != printmemo->viewport())
            return false;
        switch (event->type()) {
        case QAccessible::TextInserted:
        case QAccessible::TextRemoved:
        case QAccessible::TextUpdated:
        case QAccessible::TextCaretMoved:
        case QAccessible::TextSelectionChanged: return true;
        default: return false;
        }
    });

    connect(Startsubmenu, &QAction::triggered, this, [this] { runHandler([this] { StartsubmenuClick(); }); });
    connect(exitsubmenu, &QAction::triggered, this, [this] { runHandler([this] { exitsubmenuClick(); }); });
    connect(opensubmenu, &QAction::triggered, this, [this] { runHandler([this] { opensubmenuClick(); }); });
    connect(builtinsubmenu, &QAction::triggered, this,
            [this] { runHandler([this] { builtinsubmenuClick(); }); });
    connect(checksubmenu, &QAction::triggered, this, [this] { runHandler([this] { checksubmenuClick(); }); });
    connect(environmentsubmenu, &QAction::triggered, this,
            [this] { runHandler([this] { environmentsubmenuClick(); }); });
    connect(braillekeyboarditem, &QAction::triggered, this,
            [this] { runHandler([this] { braillekeyboarditemClick(); }); });
    connect(keyboardechoitem, &QAction::triggered, this,
            [this] { runHandler([this] { keyboardechoitemClick(); }); });
    connect(anouncetypeitem, &QAction::triggered, this,
            [this] { runHandler([this] { anouncetypeitemClick(); }); });
    connect(usesapi5submenu, &QAction::triggered, this,
            [this] { runHandler([this] { usesapi5submenuClick(); }); });
    connect(Voicesubmenu, &QAction::triggered, this, [this] { runHandler([this] { VoicesubmenuClick(); }); });
    connect(soundssubmenu, &QAction::triggered, this,
            [this] { runHandler([this] { soundssubmenuClick(); }); });
    connect(aboutsubmenu, &QAction::triggered, this, [this] { runHandler([this] { aboutsubmenuClick(); }); });
    connect(brailledisplayitem, &QAction::triggered, this,
            [this] { runHandler([this] { brailledisplayitemClick(); }); });
}

void TForm1::captionMenus()
{
    Programmenu->setTitle(toQ(text(TextId::programMenu)));
    Startsubmenu->setText(toQ(text(TextId::startItem)));
    opensubmenu->setText(toQ(basicText(BasicText::openProgram)));
    builtinsubmenu->setText(toQ(basicText(BasicText::builtInProgram)));
    checksubmenu->setText(toQ(basicText(BasicText::checkProgram)));
    anouncetypeitem->setText(toQ(text(TextId::readStatusBar)));
    exitsubmenu->setText(toQ(text(TextId::exitItem)));
    settingsmenu->setTitle(toQ(text(TextId::settingsMenu)));
    braillekeyboarditem->setText(toQ(text(TextId::brailleKeyboardItem)));
    keyboardechoitem->setText(toQ(text(TextId::keyboardEchoItem)));
    soundssubmenu->setText(toQ(text(TextId::soundsItem) + "..."));
    Voicesubmenu->setText(toQ(text(TextId::voiceItem) + "..."));
    usesapi5submenu->setText(toQ(text(TextId::useSapi5Item)));
    environmentsubmenu->setText(toQ(text(TextId::environmentItem) + "..."));
    brailledisplayitem->setText(toQ(text(TextId::brailleDisplayItem)));
    helpmenu->setTitle(toQ(text(TextId::helpMenu)));
    aboutsubmenu->setText(toQ(text(TextId::aboutItem)));
    // An open menu is a window of its own to a screen reader; without a name
    // it would be announced as a bare "menu".
    for (QMenu* menu : {Programmenu, settingsmenu, helpmenu})
        menu->setAccessibleName(menu->title().remove('&'));
}

namespace {

// The main window's check marks as the settings file sees them.
class MenuMarks final : public SettingsMarks {
public:
    explicit MenuMarks(TForm1& form) : form_(form) {}
    bool sapi5Checked() const override { return form_.usesapi5submenu->isChecked(); }
    void setSapi5Checked(bool checked) override { form_.usesapi5submenu->setChecked(checked); }
    void setBrailleChecked(bool checked) override { form_.braillekeyboarditem->setChecked(checked); }
    void updatestatusbar() override { form_.updatestatusbar(); }

private:
    TForm1& form_;
};

} // namespace

void TForm1::FormCreate()
{
    // What writes killed half-way left beside the two files the program
    // writes goes first, so that it never piles up.
    removeLeftoverTempFiles(settingsPath());
    removeLeftoverTempFiles(ramImagePath());
    // 1. Language.
    readLanguage();
    // 2. Caption.
    setWindowTitle(programName(programPath_) + " - " + toQ(text(TextId::productName)));
    // 3. Menu captions.
    captionMenus();
    showRecentPrograms();
    printmemo->setAccessibleName(toQ(text(TextId::screen)));
    // 4. The 24 empty rows of the screen.
    prepareScreen();
    showScreen();
    // 5. Flags.
    sapi4Ready = false;
    useSapi5 = false;
    voiceAllowed = false;
    deviceSounds = true;
    soundVolume = 0;
    brailleKeys = false;
    // 6. The speech engine.
    initSapi4();
    // 7.
    usesapi5submenu->setVisible(true);
    // 8.
    MenuMarks marks(*this);
    loadSettings(marks, speechEngineAvailable());
    // 9.
    useSapi5 = usesapi5submenu->isChecked();
    sapi4Ready = usesapi5submenu->isChecked();
    // 10.
    Voicesubmenu->setEnabled(voiceAllowed);
    if (usesapi5submenu->isChecked())
        Voicesubmenu->setEnabled(false);
    // 11. The memory image.
    loadMemoryImage();
    // 12, 13. Sounds: the device and the wave list, then the sound bank.
    soundSystem().open();
    soundSystem().loadBank();
    // 14, 15. The braille table and the keyboard description file.
    readBrailleTable(dataFilePath("czech.kbt"));
    braillePrefix.clear();
    readKeyboardFile(dataFilePath(cp1250ToUtf8(text(TextId::keyboardFileStem) + ".kky")));
    // The braille display, last: a settings file without its mark (every
    // first run's) leaves it on.
    brailledisplayitem->setChecked(readBrailleDisplay());
    braille_->setEnabled(brailledisplayitem->isChecked());
}

platform::AudioDevice* TForm1::soundDevice() const
{
    return soundSystem().device();
}

platform::WaveList* TForm1::waveList() const
{
    return soundSystem().waveList();
}

void TForm1::updatestatusbar()
{
    const std::string echo = echoModeText(echoMode);
    const std::string type = text(brailleKeys ? TextId::brailleKeyboard : TextId::classicKeyboard);
    StatusBar->setText(toQ(echo + " - " + type));
}

namespace {

// About one frame of a display: how often a running program's prints are
// shown at most.
constexpr qint64 kScreenFrameMs = 16;

} // namespace

void TForm1::screenChanged()
{
    braille_->screenChanged();
    if (!isRunning() && !commandLineBusy_) {
        showScreen();
        return;
    }
    if (!isRunning()) {
        // A key of the command line: its answer is spoken first, and the
        // screen drawn when the event loop next turns (while the answer
        // sounds) or when the key has been handled, whichever comes first.
        if (!screenFrame_->isActive())
            screenFrame_->start(0);
        return;
    }
    if (screenFrame_->isActive())
        return;
    const qint64 since = screenShown_.isValid() ? screenShown_.elapsed() : kScreenFrameMs;
    screenFrame_->start(static_cast<int>(std::max<qint64>(0, kScreenFrameMs - since)));
}

void TForm1::showPendingScreen()
{
    if (screenFrame_->isActive())
        showScreen();
}

void TForm1::showScreen()
{
    screenFrame_->stop();
    screenShown_.start();
    QStringList lines;
    lines.reserve(kScreenRows);
    for (const std::string& row : screenLines()) {
        QString line = toQ(row);
        // A control character in a row must never break it into two: rows
        // are logical, and the screen always has 24 of them.
        for (QChar& ch : line)
            if (ch.unicode() < 32)
                ch = QChar(' ');
        lines << line;
    }
    const QString content = lines.join('\n');
    // The raw text keeps a no-break space a row may hold; the plain text
    // would turn it into a blank and see a change at every print.
    QString shown = printmemo->document()->toRawText();
    shown.replace(QChar::ParagraphSeparator, QChar('\n'));
    if (shown != content)
        rewriteChangedSpan(printmemo, shown, content);

    const QTextBlock block = printmemo->document()->findBlockByNumber(screenCursor.getRow());
    QTextCursor caret(block);
    caret.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                       std::min<int>(screenCursor.getCol(), block.length() - 1));
    printmemo->setTextCursor(caret);
    braille_->screenChanged();
}

bool TForm1::isRunning() const
{
    return !Startsubmenu->isEnabled();
}

void TForm1::setRunItemsEnabled(bool enabled, bool startOnly)
{
    Startsubmenu->setEnabled(enabled);
    braille_->setRunning(!enabled);
    if (startOnly)
        return;
    // A program is not swapped under its own run.
    opensubmenu->setEnabled(enabled);
    builtinsubmenu->setEnabled(enabled && !program_.empty());
    checksubmenu->setEnabled(enabled && !program_.empty());
    for (QAction* item : recentitems)
        item->setEnabled(enabled);
    soundssubmenu->setEnabled(enabled);
    environmentsubmenu->setEnabled(enabled);
    Voicesubmenu->setEnabled(enabled);
    usesapi5submenu->setEnabled(enabled);
    helpmenu->menuAction()->setEnabled(enabled);
}

void TForm1::settleRunItems()
{
    if (std::exchange(runItemsPending_, false))
        setRunItemsEnabled(false);
}

void TForm1::StartsubmenuClick()
{
    // The program typed into memory runs as the command line's RUN does.
    if (commandLine_ && commandLine_->runsInMemory(!program_.empty())) {
        commandLine_->session().run();
        return;
    }
    // The program as it is on disk now, so that a line mended in an editor
    // runs without opening the file again. An edit that no longer loads is
    // refused here, before anything of the run has begun.
    if (!program_.empty()) {
        if (program_.reloadIfChanged() && commandLine_)
            commandLine_->session().load(program_.path());
    } else if (!refusedProgram_.isEmpty()) {
        openProgramFile(refusedProgram_);
    }
    beginRun();
    try {
        if (program_.empty()) {
            runProgram();
        } else {
            try {
                runBasicProgram(program_.program(), dataFile_);
                // A program that ends within a row (PRINT "X";) has "ready"
                // below it, as a classic interpreter's prompt.
                beginOwnRow();
            } catch (const BasicError& error) {
                // The program's fault ends its run, not the session: the
                // menus come back so that the file can be mended and run
                // again. The message names the line.
                endBasicRun();
                throw;
            }
        }
        printText(text(TextId::ready), 0);
    } catch (const RunAborted&) {
        // The window was closed during the run; nothing may be touched now.
        return;
    }
    endBasicRun();
}

void TForm1::beginRun(BasicSession::RunKind kind)
{
    if (kind == BasicSession::RunKind::statement) {
        // The other items, a dozen actions that take about 0.1 ms, can only
        // be reached once the event loop turns, and go off then: a
        // statement that only prints is answered without waiting for them.
        setRunItemsEnabled(false, true);
        runItemsPending_ = true;
    } else {
        setRunItemsEnabled(false);
    }
    if (usesapi5submenu->isChecked()) {
        // The system voice has no settings of ours to read.
    } else if (kind == BasicSession::RunKind::statement) {
        prepareVoiceForStatement();
    } else {
        prepareVoiceForRun();
    }
    // 3. The program reads nothing from data.dta; it is only held open.
    // A FIFO or a folder in its place is refused at once, never waited on.
    dataFile_ = openPlainFile(basicDataFilePath(program_.empty() ? std::string() : program_.path().string()));
    resetRuntime();
}

void TForm1::loadMemoryImage()
{
    ramImageTried_ = true;
    ramImage.fill(0);
    loadRamImage();
    ramImageLoaded_ = true;
}

void TForm1::saveRamImageAtExit()
{
    // An image that could not be read holds zeros, not the user's memory:
    // writing them would destroy the saved ram.dat. One that cannot be
    // written is said once; the program ends all the same, or the user
    // could not leave it, and the old ram.dat stays whole.
    if (!ramImageLoaded_ || ramImageRefused_)
        return;
    try {
        saveRamImage();
    } catch (const Error& refused) {
        ramImageRefused_ = true;
        showErrorBox(QString::fromUtf8(refused.what()) + "; what the program put in memory is not kept.");
    }
}

void TForm1::exitsubmenuClick()
{
    saveRamImageAtExit();
    if (!isRunning()) {
        close();
        return;
    }
    silenceSpeech();
    soundSystem().release();
    terminateProcess(0);
}

void TForm1::aboutsubmenuClick()
{
    Aboutbox->exec();
}

void TForm1::environmentsubmenuClick()
{
    Form3->setItemIndex(languageBase / 1000 - 1);
    const int remembered = Form3->itemIndex();
    Form3->languagergroup->setFocus();
    if (Form3->exec() != QDialog::Accepted)
        return;
    writeLanguage();
    if (Form3->itemIndex() != remembered)
        showMessageBox(toQ(text(TextId::restartToApply)));
}

void TForm1::TimerTimer()
{
    soundWait = false;
    Timer->stop();
}

void TForm1::FormClose()
{
    saveRamImageAtExit();
    braille_->release();
    // Both voices stop now: the system voice would otherwise read on through
    // the run's remaining prints.
    silenceSpeech();
    soundSystem().release();
    if (isRunning()) {
        // The run unwinds at its next wait, before it can reach a sound.
        runAborted = true;
        soundWait = false;
        Timer->stop();
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Typed changes are asked about first, and Cancel keeps the window;
    // during a run the recovery of them is the only way, for the run cannot
    // be waited for.
    bool mayClose = false;
    runHandler([&] {
        if (!isRunning() && commandLine_) {
            if (!commandLine_->mayDiscard())
                return;
            commandLine_->forgetRecovery();
        }
        mayClose = true;
    });
    if (!mayClose) {
        event->ignore();
        return;
    }
    // The close always ends the program: what could not be saved has been
    // said by then, and a run ends at its next wait even when something of
    // the close failed.
    runHandler([this] { FormClose(); });
    if (isRunning())
        runAborted = true;
    event->accept();
}

void TForm1::soundssubmenuClick()
{
    TForm5& dialog = *Form5;
    dialog.voicecheckbox->setChecked(voiceAllowed);
    dialog.kalmirasoundschk->setChecked(deviceSounds);
    // A stored volume off the slider's steps (or out of its range) becomes
    // the step the slider shows, whether or not the slider moves; the sum is
    // taken wide, as a hand-edited file can hold any 32-bit value.
    const long long position = (static_cast<long long>(soundVolume) + 10000) / 100;
    dialog.sndvoltrackbar->setValue(static_cast<int>(std::clamp<long long>(position, 0, 100)));
    soundVolume = dialog.sndvoltrackbar->value() * 100 - 10000;
    dialog.sndvoltrackbar->setEnabled(deviceSounds);
    const int remembered = soundVolume;
    dialog.voicecheckbox->setFocus();
    if (dialog.exec() != QDialog::Accepted) {
        soundVolume = remembered;
        return;
    }
    if (dialog.voicecheckbox->isChecked() && !voiceAllowed) {
        if (speechEngineAvailable()) {
            fillVoiceList();
            selectVoiceMode();
            saveVoiceSettings();
        } else {
            dialog.voicecheckbox->setChecked(false);
            showMessageBox(toQ(text(TextId::noVoicesAvailable)));
        }
    }
    voiceAllowed = dialog.voicecheckbox->isChecked();
    Voicesubmenu->setEnabled(voiceAllowed);
    deviceSounds = dialog.kalmirasoundschk->isChecked();
    saveSettings();
}

} // namespace kalmira

namespace kalmira {

namespace {

// The window as the key handlers see it.
class KeyWindowOf final : public KeyWindow {
public:
    explicit KeyWindowOf(TForm1& form) : form_(form) {}
    bool isHeld(int virtualKey) const override { return form_.isKeyHeld(virtualKey); }
    void altF4() override { form_.altF4(); }
    bool keyPredatesSpeech() const override { return kalmira::keyPredatesSpeech(form_.currentKeyTime()); }

private:
    TForm1& form_;
};

} // namespace

bool TForm1::isKeyHeld(int virtualKey) const
{
    return keys_.isHeld(virtualKey);
}

void TForm1::FormKeyDown(int virtualKey, unsigned shift)
{
    KeyWindowOf window(*this);
    kalmira::FormKeyDown(virtualKey, shift, window);
}

void TForm1::FormKeyPress(char ch)
{
    KeyWindowOf window(*this);
    screenReaderNamesKeys = screenReaderRunning();
    kalmira::FormKeyPress(ch, window);
}

void TForm1::FormKeyUp(int virtualKey, unsigned shift)
{
    KeyWindowOf window(*this);
    kalmira::FormKeyUp(virtualKey, shift, window);
}

bool TForm1::isMenuShortcut(const QKeyEvent& keyEvent) const
{
    const QKeySequence pressed(
        QKeyCombination(keyEvent.modifiers() & ~Qt::KeypadModifier, static_cast<Qt::Key>(keyEvent.key())));
    for (const QMenu* menu : {Programmenu, settingsmenu, helpmenu})
        for (const QAction* action : menu->actions())
            if (!action->shortcut().isEmpty() && action->shortcut() == pressed)
                return true;
    return false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride ||
        type == QEvent::MouseButtonPress) {
        // Short-cut events count too: the Start command's Ctrl+S arrives as
        // one, and the print it starts is newer than every key before it.
        keys_.noteInput(keys_.stampOf(*static_cast<const QInputEvent*>(event)));
    }
    if ((type == QEvent::WindowDeactivate && watched == this) ||
        (type == QEvent::FocusOut && watched == printmemo)) {
        // The keyboard has left the screen, for another window, the menu bar
        // (Alt alone), a popup or a dialog: releases made there never reach
        // us, so forget what was held.
        keys_.forgetHeldKeys();
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != this)
        return false;
    // A key event travels up from the focus widget; take it once, where it
    // starts.
    QWidget* focus = QApplication::focusWidget();
    const QWidget* start = focus != nullptr && focus->window() == this ? focus : this;
    if (widget != start)
        return false;
    // Keys typed into the menu bar are the menu's, not the program's.
    if (start != printmemo && start != this)
        return false;

    const auto& keyEvent = static_cast<const QKeyEvent&>(*event);
    const unsigned shift = shiftStateOf(keyEvent.modifiers());
    if (type == QEvent::KeyPress) {
        const int virtualKey = keys_.press(keyEvent);
        // Ctrl+Break ends a BASIC program, also one that never reads a key;
        // the interpreter finds the request at its next look at the window.
        // It also ends the command line's listing.
        if (((isRunning() && (!program_.empty() || commandRunning_)) || commandLineBusy_) &&
            isBreakKey(keyEvent)) {
            breakRequested = true;
            stopSpeech();
            return true;
        }
        // A menu short-cut is the menu's, enabled or not: an enabled one
        // never gets here, and a disabled one (Ctrl+S during a run) must not
        // reach the running program as a control code or stop its speech.
        // Only its release reaches the key handlers.
        if (isMenuShortcut(keyEvent))
            return true;
        const int typed = typedCharacterOf(keyEvent);
        auto handle = [&] {
            FormKeyDown(virtualKey, shift);
            if (typed >= 0)
                FormKeyPress(static_cast<char>(typed));
        };
        if (!isRunning() && commandLine_) {
            bool taken = false;
            const bool busy = std::exchange(commandLineBusy_, true);
            runHandler([&] {
                stopSpeech();
                taken = commandLine_->editKey(keyEvent);
            });
            showPendingScreen();
            commandLineBusy_ = busy;
            if (taken)
                return true;
            return keyToCommandLine(handle);
        }
        runHandler(handle);
        // During a run the keys are the program's: the screen's caret must
        // not move under them, or a screen reader reads the character it
        // lands on over the game's tones. Outside a run the screen is a
        // read-only text to review with the arrows.
        return isRunning();
    } else {
        // Auto-repeat repeats the press, never the release of a held key.
        if (keyEvent.isAutoRepeat())
            return false;
        const int virtualKey = keys_.release(keyEvent);
        if (!isRunning() && commandLine_)
            return keyToCommandLine([&] { FormKeyUp(virtualKey, shift); });
        runHandler([&] { FormKeyUp(virtualKey, shift); });
    }
    return isRunning();
}

void TForm1::altF4()
{
    saveRamImageAtExit();
    silenceSpeech();
    soundSystem().release();
    terminateProcess(0);
}

void TForm1::braillekeyboarditemClick()
{
    // The action has already turned its mark; it shows the new state.
    if (!braillekeyboarditem->isChecked()) {
        snd({600}, 50, 3);
        snd({400}, 50, 3);
        braille_->showMessage(text(TextId::classicKeyboard));
        speakWait(text(TextId::classicKeyboard));
    } else {
        snd({400}, 50, 3);
        snd({600}, 50, 3);
        autoChange = false;
        braille_->showMessage(text(TextId::brailleKeyboard));
        speakWait(text(TextId::brailleKeyboard));
    }
    brailleKeys = braillekeyboarditem->isChecked();
    saveSettings();
    updatestatusbar();
}

void TForm1::keyboardechoitemClick()
{
    // Any stored value steps on, wrapping at the 32-bit limit as the
    // notetaker's integers do, rather than overflowing.
    echoMode = static_cast<std::int32_t>(static_cast<std::uint32_t>(echoMode) + 1U);
    if (echoMode == 3)
        echoMode = 0;
    braille_->showMessage(echoModeText(echoMode));
    speakWait(echoModeText(echoMode));
    updatestatusbar();
    saveSettings();
}

void TForm1::anouncetypeitemClick()
{
    braille_->showMessage(fromQ(StatusBar->text()));
    speakWait(fromQ(StatusBar->text()));
}

void TForm1::brailledisplayitemClick()
{
    // The action has already turned its mark.
    const bool on = brailledisplayitem->isChecked();
    braille_->setEnabled(on);
    writeBrailleDisplay(on);
    snd({on ? 400.0 : 600.0}, 50, 3);
    snd({on ? 600.0 : 400.0}, 50, 3);
}

} // namespace kalmira

namespace kalmira {

void TForm1::usesapi5submenuClick()
{
    // The action has already turned its mark.
    const bool on = usesapi5submenu->isChecked();
    useSapi5 = on;
    sapi4Ready = on;
    Voicesubmenu->setEnabled(!on);
    writeSapi5(on);
    snd({on ? 400.0 : 600.0}, 50, 3);
    snd({on ? 600.0 : 400.0}, 50, 3);
}

void TForm1::VoicesubmenuClick()
{
    if (!voiceAllowed) {
        showMessageBox(toQ(text(TextId::voiceNotAllowed)));
        return;
    }
    if (!sapi4Ready) {
        selectVoiceMode();
        saveVoiceSettings();
    }
    loadVoiceSettings();
    Form4->voicelist->setFocus();
    // A screen reader announces the window the dialog returns to: the
    // program's own words would sound over it.
    if (Form4->exec() == QDialog::Accepted) {
        saveVoiceSettings();
        loadVoiceSettings();
        if (!screenReaderRunning())
            speakWait(text(TextId::voiceSelected));
    } else if (!screenReaderRunning()) {
        speakWait(fromQ(windowTitle()));
    }
}

} // namespace kalmira
