#pragma once

// What the benchmarks that open the real main window share: the program's
// folder as a user has it, and the hooks that keep a message box or the
// end of the process from stopping the measurement, the wait for the window.
#include "BenchSupport.h"
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#ifndef KALMIRA_BUILD_DIR
#define KALMIRA_BUILD_DIR "."
#endif

namespace kalmira::bench {

// The process would end: the benchmark unwinds instead and reports the code.
struct Terminated {
    int code;
};

// The settings file beside the program (my.games/), the data files in the
// current folder (work/), as the build lays them out. Voice off: a print
// writes the screen and is not spoken, so no figure waits for speech. The
// current folder is left at work/; the program's path is returned.
inline QString prepareProgramFolder(const QTemporaryDir& folder, int languageBase, const char* benchName)
{
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder");
    QDir(folder.path()).mkpath("my.games");
    QDir(folder.path()).mkpath("work");
    for (const char* name : {"sounds.dat", "czech.kbt", "czech.kky", "english.kky", "slovak.kky"}) {
        if (!QFile::copy(QString(KALMIRA_BUILD_DIR "/") + name, folder.filePath("work/") + name))
            throw std::runtime_error("cannot copy " + std::string(name) + " from " KALMIRA_BUILD_DIR);
    }
    QFile settings(folder.filePath("my.games/kalmira.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the settings file");
    settings.write(
        QString("[environment]\r\nlanguage=%1\r\n[voice]\r\nvoiceallowed=0\r\n").arg(languageBase).toUtf8());
    settings.close();
    QDir::setCurrent(folder.filePath("work"));
    setMessageBoxHook([benchName](BoxKind, const QString& text) {
        std::fprintf(stderr, "%s: a message box: %s\n", benchName, text.toUtf8().constData());
    });
    setTerminateHook([](int code) { throw Terminated{code}; });
    return folder.filePath("my.games/kalmira");
}

// A window bench's main(): no arguments, the offscreen platform and SDL's
// dummy driver unless the caller chose others (QT_QPA_PLATFORM=xcb under an
// X server measures the window there), the application, the run; what ends
// it early is reported under the bench's name.
inline int runWindowBench(int argc, char* argv[], const char* benchName, const std::function<int()>& run)
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\n", benchName);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    QApplication::setApplicationName("kalmira");
    try {
        return run();
    } catch (const Terminated& t) {
        std::fprintf(stderr, "%s: the program ended itself (code %d)\n", benchName, t.code);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", benchName, e.what());
        return 1;
    }
}

// Whether the window is on the screen within 5 s, its events handled
// meanwhile: a window not yet exposed delivers no key of the bench's.
inline bool waitForExposure(QWidget& window)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (window.windowHandle() != nullptr && window.windowHandle()->isExposed())
            return true;
    }
    return false;
}

// Where a key event posted as the window system's input goes: the screen
// when it has the focus, the window when nothing has; null when the focus is
// elsewhere (a menu, a dialog), where the bench's keys would not reach it.
inline QObject* keyTargetOf(QWidget& window, QWidget& screen)
{
    QWidget* focus = QApplication::focusWidget();
    return focus == &screen   ? static_cast<QObject*>(&screen)
           : focus == nullptr ? static_cast<QObject*>(&window)
                              : nullptr;
}

} // namespace kalmira::bench
