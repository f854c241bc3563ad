#pragma once

// What the benchmarks that open the real main window share: the program's
// folder as a user has it, and the hooks that keep a message box or the
// end of the process from stopping the measurement.
#include "ui/MessageBoxes.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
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

} // namespace kalmira::bench
