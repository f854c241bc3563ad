#include "shell/MessageBoxes.h"

#include "runtime/Error.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

namespace kalmira {
namespace {
MessageBoxHook boxHook;
TerminateHook terminateHook;

QString boxTitle()
{
    return QApplication::applicationDisplayName();
}
} // namespace

void setMessageBoxHook(MessageBoxHook hook) { boxHook = std::move(hook); }

void setTerminateHook(TerminateHook hook) { terminateHook = std::move(hook); }

void showErrorBox(const QString& message)
{
    if (boxHook) {
        boxHook(BoxKind::Error, message);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), boxTitle(), message);
}

void showMessageBox(const QString& message)
{
    if (boxHook) {
        boxHook(BoxKind::Message, message);
        return;
    }
    QMessageBox::information(QApplication::activeWindow(), boxTitle(), message);
}

void terminateProcess(int exitCode)
{
    if (terminateHook)
        terminateHook(exitCode);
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
}

} // namespace kalmira
