#pragma once

#include "basic/Basic.h"
#include "basic/BasicSession.h"
#include "basic/ProgramFile.h"
#include "shell/RecentPrograms.h"
#include "ui/KeyPreview.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTimer;

namespace kalmira {

class BrailleWiring;
class CommandLineWiring;

namespace platform {
class AudioDevice;
class WaveList;
} // namespace platform

// The main window: the emulated screen, the menus, the status bar and the
// timer that ends a sound's duration. Everything runs on the UI thread; the
// built-in program runs inside StartsubmenuClick.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // Builds the window as designed and runs the start-up sequence. An error
    // in the sequence ends the sequence; the window opens all the same.
    explicit TForm1(const QString& programPath, QWidget* parent = nullptr);
    ~TForm1() override;

    QPlainTextEdit* printmemo = nullptr;
    QLabel* StatusBar = nullptr; // the status bar's one simple panel
    QTimer* Timer = nullptr;

    QMenu* Programmenu = nullptr;
    QAction* Startsubmenu = nullptr;
    QAction* opensubmenu = nullptr;    // Open program... (Ctrl+O): a BASIC program file
    QAction* builtinsubmenu = nullptr; // back to the built-in game
    QAction* checksubmenu = nullptr;   // Check program: the lines that will fail when reached
    // The programs opened last, "&1 name.bas" to "&5 ...", newest first;
    // made anew whenever the list changes, so that no empty item is there.
    std::vector<QAction*> recentitems;
    QAction* anouncetypeitem = nullptr;
    QAction* exitsubmenu = nullptr;
    QMenu* settingsmenu = nullptr;
    QAction* braillekeyboarditem = nullptr;
    QAction* keyboardechoitem = nullptr;
    QAction* soundssubmenu = nullptr;
    QAction* Voicesubmenu = nullptr;
    QAction* usesapi5submenu = nullptr;
    QAction* environmentsubmenu = nullptr;
    QAction* brailledisplayitem = nullptr; // the braille display on or off
    QMenu* helpmenu = nullptr;
    QAction* aboutsubmenu = nullptr;

    // The echo mode's name, " - ", and the keyboard type, in the current
    // language.
    void updatestatusbar();

    // Redraws the memo from the screen rows and puts its caret at the print
    // position.
    void showScreen();

    // The screen rows or the print position changed. The braille display
    // follows at once. The memo shows it at once outside a run; during a
    // run at most once a display frame, and before the run waits or ends
    // (showPendingScreen): a text control laid out at every print would
    // keep a program that prints in a loop from ever handling the window.
    // While the command line handles a key, once its answer is on its way.
    void screenChanged();
    // Shows a change that still waits for its frame.
    void showPendingScreen();
    // Before the event loop turns during a run: the menu items a statement
    // of the command line left on go off now (see beginRun).
    void settleRunItems();

    // True from the first to the last step of the Start command.
    bool isRunning() const;

    void StartsubmenuClick();
    void opensubmenuClick();
    void builtinsubmenuClick();
    void checksubmenuClick();

    // Loads a BASIC program file for Start to run instead of the built-in
    // game, names it in the caption and the Start item, and puts it first
    // among the recent programs. A file that cannot be read or does not load
    // raises the error and keeps the program loaded before; with none, Start
    // means that file still (it is named, Start reads it again and says why
    // when it still does not load), never the built-in game unnoticed. A
    // relative path is taken from the current folder.
    void openProgramFile(const QString& path);
    bool hasProgramFile() const { return !program_.empty(); }
    // The open program file's absolute path; empty with the built-in game.
    QString programFilePath() const;

    // Opens a recent program. One that no longer exists is taken off the
    // list and reported.
    void recentitemClick(const QString& path);

    // The folder the Open dialog starts in: the open program's, else the
    // one a program was opened from last, else the examples' (beside the
    // program file, or the installed ones), else the current folder.
    QString openDialogFolder() const;
    void exitsubmenuClick();
    void aboutsubmenuClick();
    void environmentsubmenuClick();
    void soundssubmenuClick();
    void usesapi5submenuClick();
    void VoicesubmenuClick();

    // The sound system's device and wave list (the window owns neither);
    // empty until start-up has made them and after they are released.
    platform::AudioDevice* soundDevice() const;
    platform::WaveList* waveList() const;

    void TimerTimer();

    // The key events, with virtual-key codes and the typed character
    // (Windows-1250).
    void FormKeyDown(int virtualKey, unsigned shift);
    void FormKeyPress(char ch);
    void FormKeyUp(int virtualKey, unsigned shift);

    void braillekeyboarditemClick();
    void keyboardechoitemClick();
    void anouncetypeitemClick();
    void brailledisplayitemClick();

    // The braille display's side of the window.
    BrailleWiring& braille() { return *braille_; }

    // Whether a key is down, as the event being handled sees it.
    bool isKeyHeld(int virtualKey) const;

    // Alt+F4: saves ram.dat, releases the sound objects, ends at once.
    void altF4();

    // The time stamp of the latest input event seen (the window system's
    // clock), and of the key event being handled (0 outside one).
    unsigned long long latestInputTime() const { return keys_.latestInputTime(); }
    unsigned long long currentKeyTime() const { return keys_.currentInputTime(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    bool isMenuShortcut(const QKeyEvent& keyEvent) const;
    void FormCreate();
    void captionMenus();
    void showRecentPrograms();
    void nameProgram();
    // Start, which marks a run, and the braille display's hold, and the
    // items a run must not reach unless startOnly.
    void setRunItemsEnabled(bool enabled, bool startOnly = false);
    void FormClose();

    void loadMemoryImage();
    void saveRamImageAtExit();
    // Steps 1 to 4 of Start: the menus off, the voice ready, data.dta open,
    // the runtime reset. A statement of the command line keeps the voice
    // as it is once it is ready.
    void beginRun(BasicSession::RunKind kind = BasicSession::RunKind::program);
    void endBasicRun();
    // A run of the command line, framed as Start frames one.
    void frameRun(const std::function<void(std::FILE*)>& run, BasicSession::RunKind kind);
    // The program Start and the caption name follow LOAD, SAVE and NEW.
    void followCommandLine();
    // Key events outside a run: the key texts they deliver go to the
    // command line. True when the command line took the key.
    bool keyToCommandLine(const std::function<void()>& handle);

    KeyPreview keys_;                        // held keys and the input clock of the key preview
    SystemKeyStamps systemKeyStamps_{keys_}; // the stamps of keys handed on late
    BrailleWiring* braille_ = nullptr;

    QString programPath_;
    std::FILE* dataFile_ = nullptr;      // data.dta while a run has it open
    ProgramFile program_;                // empty: Start runs the built-in game
    QString refusedProgram_;             // asked for, did not load: what Start means instead of the game
    QAction* recentSeparator_ = nullptr; // before the recent programs
    QAction* recentEnd_ = nullptr;       // after them
    bool ramImageTried_ = false;         // ram.dat was looked at
    bool ramImageLoaded_ = false;        // the image was read (or there was no ram.dat)
    bool ramImageRefused_ = false;       // ram.dat refused its write, and the user was told
    QTimer* screenFrame_ = nullptr;      // shows a run's screen changes at their frame
    QElapsedTimer screenShown_;          // since the memo last showed the screen
    std::unique_ptr<CommandLineWiring> commandLine_;
    bool commandRunning_ = false;  // a run of the command line: Ctrl+Break is its
    bool commandLineBusy_ = false; // the command line handles a key: it says what it does
    bool runItemsPending_ = false; // a statement runs; its menu items go off when the event loop turns
};

// The caption's program name: the program file's name without its extension.
QString programName(const QString& programPath);

} // namespace kalmira
