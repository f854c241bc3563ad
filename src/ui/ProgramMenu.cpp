#include "ui/TForm1.h"

#include "base/Cp1250.h"
#include "base/Error.h"
#include "basic/Basic.h"
#include "basic/BasicTexts.h"
#include "files/FileLocations.h"
#include "runtime/Keys.h"
#include "runtime/Screen.h"
#include "shell/RecentPrograms.h"
#include "speech/Speech.h"
#include "speech/VoiceEngine.h"
#include "texts/ResourceLocalizer.h"
#include "ui/BrailleWiring.h"
#include "ui/CommandLineWiring.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <utility>

// The Program menu's files: the program file Start runs, the recent
// programs, the Open dialog, Check program, and the command line's runs
// and files, which the program file follows.
namespace kalmira {

void TForm1::frameRun(const std::function<void(std::FILE*)>& run, BasicSession::RunKind kind)
{
    beginRun(kind);
    commandRunning_ = true;
    try {
        run(dataFile_);
    } catch (const RunAborted&) {
        // The window was closed during the run; nothing may be touched now.
        commandRunning_ = false;
        throw;
    } catch (...) {
        commandRunning_ = false;
        endBasicRun();
        throw;
    }
    commandRunning_ = false;
    endBasicRun();
}

void TForm1::followCommandLine()
{
    const std::filesystem::path& path = commandLine_->session().path();
    if (path.empty()) {
        if (!program_.empty())
            builtinsubmenuClick();
        return;
    }
    if (!program_.empty() && program_.path() == path)
        return;
    try {
        program_.open(path);
    } catch (const Error&) {
        // A file the command line saved or loaded reads as it did there; one
        // that no longer does leaves Start to the program in memory.
        program_.close();
    }
    nameProgram();
    builtinsubmenu->setEnabled(true);
    checksubmenu->setEnabled(!program_.empty());
    if (!program_.empty()) {
        rememberProgram(path.string());
        showRecentPrograms();
    }
}

bool TForm1::keyToCommandLine(const std::function<void()>& handle)
{
    // Every key outside a run is the command line's, also one that cuts its
    // own echo short; the slot keeps what the handlers left in it, so that a
    // run started next still finds the last key.
    {
        const LineInputScope typing;
        runHandler(handle);
    }
    const bool wasActive = commandLine_->active();
    const bool busy = std::exchange(commandLineBusy_, true);
    bool took = false;
    TypedKey key;
    while (takeTypedKey(key)) {
        took = true;
        runHandler([&] { commandLine_->delivered(key.text, key.control, key.namedByScreenReader); });
    }
    // Still as the command line's: a screen reader is not told of it.
    showPendingScreen();
    commandLineBusy_ = busy;
    braille_->commandLineChanged();
    // The line's own keys must not move the screen's caret meanwhile.
    return took && (wasActive || commandLine_->active());
}

void TForm1::endBasicRun()
{
    // The last prints of the run, told to a screen reader as the run's.
    showPendingScreen();
    breakRequested = false;
    if (dataFile_ != nullptr) {
        std::fclose(dataFile_);
        dataFile_ = nullptr;
    }
    setRunItemsEnabled(true, std::exchange(runItemsPending_, false));
}

namespace {

// A name as a menu item shows it: "&" would be taken for the mnemonic.
QString menuText(QString name)
{
    return name.replace('&', "&&");
}

std::string fileSystemBytes(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

QString TForm1::programFilePath() const
{
    return program_.empty() ? QString() : QFile::decodeName(program_.path().string().c_str());
}

void TForm1::nameProgram()
{
    const QString file = program_.empty() ? refusedProgram_ : programFilePath();
    setWindowTitle(programName(file.isEmpty() ? programPath_ : file) + " - " +
                   toQ(text(TextId::productName)));
    // The Start item says what it runs, so that a screen reader names the
    // program before the run begins.
    const QString start = toQ(text(TextId::startItem));
    Startsubmenu->setText(file.isEmpty() ? start : start + " " + menuText(QFileInfo(file).fileName()));
}

void TForm1::openProgramFile(const QString& path)
{
    if (commandLine_ && !commandLine_->mayDiscard())
        return;
    // A file that does not load leaves the program as it was: the file
    // loaded before, or no program. With no program, Start would run the
    // built-in game in its place unnoticed: it is the file Start means, and
    // Start reads it again, until Built-in program goes back to the game.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    try {
        program_.open(fileSystemBytes(absolute));
    } catch (const Error&) {
        if (program_.empty()) {
            refusedProgram_ = absolute;
            nameProgram();
            builtinsubmenu->setEnabled(true);
        }
        throw;
    }
    refusedProgram_.clear();
    if (commandLine_) {
        commandLine_->session().load(program_.path());
        commandLine_->keepRecovery();
    }
    nameProgram();
    builtinsubmenu->setEnabled(true);
    checksubmenu->setEnabled(true);
    rememberProgram(fileSystemBytes(absolute));
    showRecentPrograms();
}

void TForm1::showRecentPrograms()
{
    // The items go later, not now: this may run inside one of their own
    // handlers.
    for (QAction* item : recentitems) {
        Programmenu->removeAction(item);
        item->deleteLater();
    }
    recentitems.clear();

    QStringList paths;
    for (const std::string& path : readRecentPrograms())
        paths << QFile::decodeName(path.c_str());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QFileInfo file(paths.at(i));
        // Two programs of one name are told apart by their folders.
        const bool shared = std::count_if(paths.cbegin(), paths.cend(), [&](const QString& other) {
                                return QFileInfo(other).fileName() == file.fileName();
                            }) > 1;
        QString caption = QString("&%1 ").arg(i + 1) + menuText(file.fileName());
        if (shared)
            caption += " (" + menuText(QDir::toNativeSeparators(file.absolutePath())) + ")";
        auto* item = new QAction(caption, this);
        item->setObjectName(QString("recentitem%1").arg(i + 1));
        item->setToolTip(file.filePath());
        item->setEnabled(!isRunning());
        const QString path = file.filePath();
        connect(item, &QAction::triggered, this,
                [this, path] { runHandler([this, path] { recentitemClick(path); }); });
        Programmenu->insertAction(recentEnd_, item);
        recentitems.push_back(item);
    }
    recentSeparator_->setVisible(!paths.isEmpty());
}

void TForm1::recentitemClick(const QString& path)
{
    if (!QFileInfo(path).isFile()) {
        forgetProgram(fileSystemBytes(path));
        showRecentPrograms();
        throw Error(cp1250ToUtf8(basicText(BasicText::programGone)) + " " + path.toStdString());
    }
    openProgramFile(path);
}

QString TForm1::openDialogFolder() const
{
    if (!program_.empty())
        return QFileInfo(programFilePath()).absolutePath();
    const QString remembered = QFile::decodeName(readProgramFolder().c_str());
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    // In a build the examples beside the program file are a link to the
    // source tree's; an installed program has the installed ones.
    const QString examples = QFile::decodeName(fileLocations().examplesFolder.c_str());
    if (QFileInfo(examples).isDir())
        return examples;
    return QDir::currentPath();
}

void TForm1::opensubmenuClick()
{
    QFileDialog dialog(this, toQ(basicText(BasicText::openProgram)).remove('&').remove("..."));
    // Qt's own dialog, whose controls a screen reader can read.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("BASIC (*.bas *.BAS *.txt)"), QStringLiteral("* (*)")});
    dialog.setDirectory(openDialogFolder());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QFileInfo chosen(dialog.selectedFiles().constFirst());
    try {
        openProgramFile(chosen.absoluteFilePath());
    } catch (const Error&) {
        // The folder is kept even when the file does not load: it is where
        // the user goes to mend it and open it again. A settings file that
        // refuses it says so in a box of its own; the file's fault is still
        // the one this handler ends with.
        const std::exception_ptr fault = std::current_exception();
        runHandler([&] { writeProgramFolder(fileSystemBytes(chosen.absolutePath())); });
        std::rethrow_exception(fault);
    }
}

void TForm1::builtinsubmenuClick()
{
    if (commandLine_ && !commandLine_->session().program().empty()) {
        if (!commandLine_->mayDiscard())
            return;
        commandLine_->session().clear();
        commandLine_->keepRecovery();
    }
    refusedProgram_.clear();
    program_.close();
    nameProgram();
    builtinsubmenu->setEnabled(false);
    checksubmenu->setEnabled(false);
}

void TForm1::checksubmenuClick()
{
    // The file as it is now, so that a line mended in an editor is checked
    // as mended; the program Start runs is left as it was.
    const BasicProgram program = loadBasicFile(program_.path());
    std::vector<std::string> report;
    for (const BasicError& fault : programFaults(program))
        report.push_back(utf8ToCp1250(fault.what()));
    if (report.empty())
        report.push_back(basicText(BasicText::noFaultyLines));
    // The list stays on the screen to be read again, row by row; it is
    // spoken as one text, so that one key silences all of it, as it
    // silences one print.
    std::string spoken;
    for (const std::string& line : report) {
        printEndMode = 0;
        screenWrite(line);
        spoken += (spoken.empty() ? "" : "\n") + line;
    }
    speakWait(spoken);
}

} // namespace kalmira
