/*
 * Connects the command line to the window around it: keys go in, and the history, a recovery copy
 * of the program and the window's change callback are brought up to date after them. The recovery
 * copy follows the session's edition number, so a key that leaves the program alone costs one
 * comparison. At start-up the copy can be offered back to the user. Before a changed program is
 * discarded, the session asks here whether it may go, which can lead to saving it first.
 */
#include "ui/CommandLineWiring.h"

#include "base/Cp1250.h"
#include "basic/ProgramFile.h"
#include "files/SafeFile.h"
#include "files/SettingsFile.h"
#include "runtime/Keys.h"
#include "texts/ResourceLocalizer.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"

#include <QFileDialog>
#include <QKeyEvent>

#include <filesystem>

namespace kalmira {

namespace {

// The history beside the settings file: its name with the extension
// ".history".
std::filesystem::path historyPath()
{
    // Only the last extension is replaced, so a settings file a.ini gives a.history, and
    // a.recovery for the program copy, in the same folder.
    std::filesystem::path p = settingsPath();
    return p.replace_extension(".history");
}

std::filesystem::path recoveryPath()
{
    std::filesystem::path p = settingsPath();
    return p.replace_extension(".recovery");
}

} // namespace

CommandLineWiring::CommandLineWiring(BasicSession::RunFrame frame, std::function<void()> changed)
    : history_(LineHistory::read(historyPath())), line_(session_, &history_), changed_(std::move(changed))
{
    // The frame is captured by copy because the session keeps this function after the constructor
    // ends. The inner function holds run by reference, so the frame has to call it before
    // returning.
    session_.runFrame = [frame](const std::function<void(std::FILE*)>& run, BasicSession::RunKind kind) {
        frame(
            [&run](std::FILE* data) {
                // The Enter that ran the line is not the program's first key.
                keyBuffer.clear();
                run(data);
            },
            kind);
    };
    // Captures this, so the object must stay at its address for as long as the session may ask.
    session_.confirmDiscard = [this] { return mayDiscard(); };
}

void CommandLineWiring::delivered(const std::string& keyText, bool control, bool namedByScreenReader)
{
    if (keyText.empty())
        return;
    if (!line_.active() && control && keyText.size() == 1) {
        // Without the cast a signed char would make code 200 into -56, which would pass the test
        // for codes below 32 and be dropped.
        const auto code = static_cast<unsigned char>(keyText[0]);
        const bool review = code == keycode::kArrowLeft || code == keycode::kArrowRight ||
                            code == keycode::kArrowBase + keycode::kArrowUpBit ||
                            code == keycode::kArrowBase + keycode::kArrowDownBit ||
                            code == keycode::kCtrlLeft || code == keycode::kCtrlRight || code < 32;
        // With no line being typed these keys are left to others: neither the line nor the change
        // callback hears of them.
        if (review)
            return;
    }
    // Count and last line are noted before the key is handled. Comparing both also catches a
    // history whose last line changed while its length stayed the same; the test for 0 keeps
    // back() off an empty history.
    const std::size_t kept = history_.lines().size();
    const std::string lastKept = kept == 0 ? std::string() : history_.lines().back();
    line_.key(keyText, control, namedByScreenReader);
    if (history_.lines().size() != kept || (kept != 0 && history_.lines().back() != lastKept)) {
        // A refused write leaves the old history; the lines typed are not
        // worth a box.
        history_.save(historyPath());
    }
    keepRecovery();
    if (changed_)
        changed_();
}

void CommandLineWiring::keepRecovery()
{
    // This edition has already been dealt with, by writing the copy or by removing it.
    if (session_.edition() == keptEdition_)
        return;
    keptEdition_ = session_.edition();
    std::error_code ec;
    if (!session_.changed()) {
        // An unchanged program has nothing to recover. The error code form does not throw when the
        // file cannot be removed.
        std::filesystem::remove(recoveryPath(), ec);
        return;
    }
    // The program's own file first, then its lines as SAVE writes them. A
    // refused write keeps the older copy: the next change tries again.
    if (!replaceFile(recoveryPath().string(),
                     session_.path().string() + "\n" + session_.program().fileBytes()))
        keptEdition_ = 0;
}

void CommandLineWiring::forgetRecovery()
{
    std::error_code ec;
    std::filesystem::remove(recoveryPath(), ec);
}

void CommandLineWiring::offerRecovery()
{
    std::string bytes;
    try {
        bytes = readBasicFile(recoveryPath());
    } catch (const Error&) {
        return; // none, which is the usual case
    }
    // A program never saved has an empty path, so its copy starts with the line break: pathEnd is
    // 0 and the program starts at byte 1. Without any line break the whole text counts as the
    // path, and the clamped start keeps substr from throwing.
    const std::size_t pathEnd = std::min(bytes.find('\n'), bytes.size());
    const std::string path = bytes.substr(0, pathEnd);
    const std::vector<std::string> lines =
        splitLines(std::string_view(bytes).substr(std::min(pathEnd + 1, bytes.size())));
    // A copy without lines is deleted without asking; declining the question deletes it too.
    if (lines.empty() ||
        !askQuestion(toQ(basicText(BasicText::recoverQuestion)), toQ(basicText(BasicText::recoverButton)),
                     toQ(basicText(BasicText::discardButton)))) {
        forgetRecovery();
        return;
    }
    session_.recover(lines, path);
    // The copy on disk already holds this program, so the next keepRecovery leaves the file alone
    // until the edition moves on.
    keptEdition_ = session_.edition();
    if (changed_)
        changed_();
}

EditedLine CommandLineWiring::brailleView() const
{
    EditedLine view;
    view.editing = line_.active();
    view.busy = line_.busy();
    view.row = line_.shown().row();
    view.column = line_.shown().column();
    view.length = static_cast<int>(line_.line().text().size());
    view.cursor = static_cast<int>(line_.line().cursor());
    view.keys = line_.keysTaken();
    return view;
}

bool CommandLineWiring::editKey(const QKeyEvent& key)
{
    // Keypad keys carry a modifier of their own that is not tested here, so Home on the keypad
    // works like the other one, while Shift+Home is left to the caller.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))
        return false;
    CommandLine::Edit edit;
    switch (key.key()) {
    case Qt::Key_F3: edit = CommandLine::Edit::readLine; break;
    case Qt::Key_Home: edit = CommandLine::Edit::home; break;
    case Qt::Key_End: edit = CommandLine::Edit::end; break;
    case Qt::Key_Delete: edit = CommandLine::Edit::deleteAtCursor; break;
    default: return false;
    }
    // Reading a line is the one edit accepted while no line is being typed.
    if (!line_.active() && edit != CommandLine::Edit::readLine)
        return false;
    line_.edit(edit);
    return true;
}

// True means the caller may drop the program. Cancelling either the question or the file dialog
// gives false, and the program stays as it was.
bool CommandLineWiring::mayDiscard()
{
    if (!session_.changed())
        return true;
    switch (askToSaveChanges(toQ(basicText(BasicText::saveQuestion)))) {
    case SaveChoice::cancel: return false;
    case SaveChoice::discard: return true;
    case SaveChoice::save: break;
    }
    std::filesystem::path path = session_.path();
    if (path.empty()) {
        // The button text doubles as the dialog's title, where the & of its shortcut would show.
        QFileDialog dialog(nullptr, toQ(basicText(BasicText::saveButton)).remove('&'));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("bas");
        dialog.setNameFilters({QStringLiteral("BASIC (*.bas *.BAS)")});
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        path = QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
    }
    session_.save(path);
    keepRecovery();
    if (changed_)
        changed_();
    return true;
}

// An empty program gives false. With a file open the answer is true only after a change to the
// program; without one, any program with lines counts.
bool CommandLineWiring::runsInMemory(bool fileOpen) const
{
    return !session_.program().empty() && (session_.changed() || !fileOpen);
}

} // namespace kalmira
