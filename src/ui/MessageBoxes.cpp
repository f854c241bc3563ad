#include "ui/MessageBoxes.h"

#include "base/Error.h"
#include "basic/BasicTexts.h"
#include "files/SettingsFile.h"
#include "speech/Speech.h"
#include "texts/ResourceLocalizer.h"
#include "ui/BrailleWiring.h"
#include "ui/EndSignals.h"
#include "ui/QtText.h"
#include "ui/ScreenReader.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

namespace kalmira {
namespace {
MessageBoxHook boxHook;
TerminateHook terminateHook;
SaveQuestionHook saveQuestionHook;
QuestionHook questionHook;
int signalThatEnds = 0;

QString boxTitle()
{
    return QApplication::applicationDisplayName();
}

// Any key in the box silences what it says, as a key does in the main
// window.
class SilenceOnKey final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
            stopSpeech();
        return false;
    }
};

// A modal box with an OK button. Without a screen reader nobody would read
// it: the program says its text, then its button, as it opens. With one, the
// screen reader reads it whole, and the program keeps quiet.
void showBox(QMessageBox::Icon icon, const QString& message)
{
    QMessageBox box(icon, boxTitle(), message, QMessageBox::Ok, QApplication::activeWindow());
    if (!screenReaderRunning()) {
        SilenceOnKey silencer;
        box.installEventFilter(&silencer);
        for (QObject* child : box.findChildren<QWidget*>())
            child->installEventFilter(&silencer);
        QTimer::singleShot(0, &box, [&box] {
            try {
                speakWait(fromQ(box.text()));
                if (box.isVisible())
                    speakWait(fromQ(box.button(QMessageBox::Ok)->text().remove('&')));
            } catch (const std::exception&) {
                // A voice that fails, or a run that ended meanwhile, must
                // not take the box with it; the box still shows the message.
            }
        });
        box.exec();
        stopSpeech();
        return;
    }
    box.exec();
}
} // namespace

void setMessageBoxHook(MessageBoxHook hook)
{
    boxHook = std::move(hook);
}

void setTerminateHook(TerminateHook hook)
{
    terminateHook = std::move(hook);
}

void showErrorBox(const QString& message)
{
    showBrailleMessage(message);
    if (boxHook) {
        boxHook(BoxKind::Error, message);
        return;
    }
    showBox(QMessageBox::Critical, message);
}

void setSaveQuestionHook(SaveQuestionHook hook)
{
    saveQuestionHook = std::move(hook);
}

namespace {

// A modal box with the buttons, the first the default and the last the
// escape; spoken as showBox's when no screen reader runs. The button
// clicked, or null.
QAbstractButton* askBox(const QString& question, const std::vector<QString>& buttons,
                        std::vector<QPushButton*>& made)
{
    QMessageBox box(QMessageBox::Question, boxTitle(), question, QMessageBox::NoButton,
                    QApplication::activeWindow());
    made.clear();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        made.push_back(box.addButton(buttons[i], i + 1 == buttons.size() ? QMessageBox::RejectRole
                                                                         : QMessageBox::AcceptRole));
    box.setDefaultButton(made.front());
    box.setEscapeButton(made.back());
    SilenceOnKey silencer;
    if (!screenReaderRunning()) {
        box.installEventFilter(&silencer);
        for (QObject* child : box.findChildren<QWidget*>())
            child->installEventFilter(&silencer);
        QTimer::singleShot(0, &box, [&box, &made] {
            try {
                speakWait(fromQ(box.text()));
                for (QPushButton* b : made)
                    if (box.isVisible())
                        speakWait(fromQ(b->text().remove('&')));
            } catch (const std::exception&) {
            }
        });
    }
    box.exec();
    stopSpeech();
    return box.clickedButton();
}

} // namespace

void setQuestionHook(QuestionHook hook)
{
    questionHook = std::move(hook);
}

bool askQuestion(const QString& question, const QString& yes, const QString& no)
{
    showBrailleMessage(question);
    if (questionHook)
        return questionHook(question);
    std::vector<QPushButton*> made;
    QAbstractButton* clicked = askBox(question, {yes, no}, made);
    return clicked != nullptr && clicked == made[0];
}

SaveChoice askToSaveChanges(const QString& question)
{
    showBrailleMessage(question);
    if (saveQuestionHook)
        return saveQuestionHook(question);
    std::vector<QPushButton*> made;
    QAbstractButton* clicked = askBox(question,
                                      {toQ(basicText(BasicText::saveButton)),
                                       toQ(basicText(BasicText::discardButton)), toQ(text(TextId::cancel))},
                                      made);
    if (clicked != nullptr && clicked == made[0])
        return SaveChoice::save;
    if (clicked != nullptr && clicked == made[1])
        return SaveChoice::discard;
    return SaveChoice::cancel;
}

void showMessageBox(const QString& message)
{
    showBrailleMessage(message);
    if (boxHook) {
        boxHook(BoxKind::Message, message);
        return;
    }
    showBox(QMessageBox::Information, message);
}

void setEndingSignal(int signalNumber)
{
    signalThatEnds = signalNumber;
}

int endingSignal()
{
    return signalThatEnds;
}

void terminateProcess(int exitCode)
{
    if (terminateHook)
        terminateHook(exitCode);
    if (signalThatEnds != 0)
        endAsSignalled(signalThatEnds);
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void runHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const Error& error) {
        showErrorBox(QString::fromUtf8(error.what()));
    } catch (const RunAborted&) {
        // A handler that ran inside a run's wait (a key's chord) has met the
        // end of the run. It ends here, not in Qt's frames; the run ends at
        // its own wait, where the Start command catches it.
    } catch (const std::bad_alloc&) {
        showErrorBox(QStringLiteral("Out of memory"));
    } catch (const std::exception& error) {
        // Anything else that escaped a handler (a library's own exception)
        // would otherwise end the process inside Qt's event dispatch, and
        // the user's unsaved state with it.
        showErrorBox(QString::fromUtf8(error.what()));
    }
    // A settings file that refused a write did not stop the handler; the
    // user hears of it once, and that the session goes on without it.
    const std::string notice = takeSettingsNotice();
    if (!notice.empty())
        showErrorBox(QString::fromUtf8(notice.c_str()) + ". " + toQ(text(TextId::settingsNotKept)));
}

} // namespace kalmira
