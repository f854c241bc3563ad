#include "files/FileLocations.h"
#include "runtime/Numbers.h"
#include "speech/Speech.h"
#include "ui/EndSignals.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"
#include "ui/SoundSystem.h"
#include "ui/SpeechWiring.h"
#include "ui/TAboutbox.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QLocale>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef KALMIRA_SHIPPED_DATA_FROM_PROGRAM
#define KALMIRA_SHIPPED_DATA_FROM_PROGRAM "../share/kalmira"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: kalmira [Qt options] [--] [PROGRAM.bas]\n"
    "A talking BASIC runtime for blind users: the text screen of a braille\n"
    "notetaker, spoken through espeak-ng, with a built-in audio game.\n"
    "\n"
    "  PROGRAM.bas   a BASIC program for Start (Ctrl+S) to run instead of the\n"
    "                built-in game\n"
    "  -h, --help    print this help and end\n"
    "  --version     print the version and end\n"
    "\n"
    "Qt's own options, with one dash or two: -platform NAME, -display NAME,\n"
    "-style NAME, -stylesheet FILE, -reverse and the others of qt6options(7).\n"
    "Installed, the settings file is $XDG_CONFIG_HOME/kalmira/kalmira.ini and the\n"
    "memory image and the user's own data files lie in $XDG_DATA_HOME/kalmira;\n"
    "run where it was built, the settings file lies beside the program and the\n"
    "data files in the current folder. The manual page kalmira(1) says more; the\n"
    "BASIC is described in basic.md, installed with the program's documentation.\n";

// Qt's options as QGuiApplication, QApplication and the X11 plug-in take
// them, so that their values are never taken for a program file.
const char* const kQtValueOptions[] = {"platform",
                                       "platformpluginpath",
                                       "platformtheme",
                                       "plugin",
                                       "qwindowgeometry",
                                       "geometry",
                                       "qwindowicon",
                                       "icon",
                                       "qwindowtitle",
                                       "title",
                                       "session",
                                       "display",
                                       "name",
                                       "style",
                                       "stylesheet",
                                       "qmljsdebugger",
                                       "visual"};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

struct CommandLine {
    int answered = -1;           // the exit status when the command is answered without a window
    std::vector<std::string> qt; // Qt's options in the spelling Qt reads
    QString programFile;
    QString platform; // the -platform value, when given
};

CommandLine readCommandLine(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    QCommandLineParser parser;
    // -platform and --platform alike, as Qt itself reads them.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(QCommandLineOption(QStringList{"h", "help"}));
    parser.addOption(QCommandLineOption("version"));
    for (const char* name : kQtValueOptions)
        parser.addOption(QCommandLineOption(name, QString(), "value"));
    for (const char* name : kQtFlagOptions)
        parser.addOption(QCommandLineOption(name));
    parser.addPositionalArgument("PROGRAM.bas", QString());

    CommandLine line;
    const auto refuse = [&](const QString& why) {
        std::fprintf(stderr, "kalmira: %s\n%s", why.toLocal8Bit().constData(), kUsage);
        line.answered = 2;
        return line;
    };
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    if (parser.isSet("help")) {
        std::fputs(kUsage, stdout);
        line.answered = 0;
        return line;
    }
    if (parser.isSet("version")) {
        std::printf("kalmira %s\n", kalmira::programVersion);
        line.answered = 0;
        return line;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return refuse("one program file at a time: " + files.join(' '));
    if (!files.isEmpty())
        line.programFile = files.constFirst();

    // Each option once per mention, in the order given, in Qt's spelling.
    QHash<QString, int> taken;
    for (const QString& name : parser.optionNames()) {
        line.qt.push_back(QFile::encodeName("-" + name).toStdString());
        const QStringList values = parser.values(name);
        if (values.isEmpty())
            continue;
        const QString value = values.value(taken[name]++, values.constLast());
        line.qt.push_back(QFile::encodeName(value).toStdString());
        if (name == "platform")
            line.platform = value;
    }
    return line;
}

// Qt ends a program whose display it cannot open with a fatal message (and
// an abort) after some warnings of its plug-ins. While the application object
// is made, the warnings are held back and the fatal message becomes one line
// that says what failed, and status 1.
QString platformName;
std::vector<QString> heldMessages;

void startUpMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtFatalMsg) {
        heldMessages.push_back(message);
        return;
    }
    QString name = platformName.isEmpty() ? qEnvironmentVariable("QT_QPA_PLATFORM") : platformName;
    name = name.section(';', 0, 0).section(':', 0, 0);
    QString line;
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (name.isEmpty() && !wayland.isEmpty()) {
        line = "cannot open the display: neither X11 (DISPLAY \"" + qEnvironmentVariable("DISPLAY") +
               "\") nor Wayland (WAYLAND_DISPLAY \"" + wayland + "\") could be used";
    } else if (name.isEmpty() || name == "xcb") {
        const QString display = qEnvironmentVariable("DISPLAY");
        line = display.isEmpty() ? "cannot open the display: DISPLAY is not set"
                                 : "cannot open the display \"" + display + "\"";
    } else {
        line = "cannot open the display through the Qt platform plug-in \"" + name + "\"";
    }
    std::fprintf(stderr, "kalmira: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    ::_exit(1);
}

// A signal that asks the program to end does what Exit does: ram.dat is
// saved, and the program ends, at once during a run. It then ends as the
// signal ends a process.
void endOnSignal(int signalNumber)
{
    kalmira::setEndingSignal(signalNumber);
    if (kalmira::Form1 == nullptr)
        kalmira::endAsSignalled(signalNumber);
    kalmira::runHandler([] { kalmira::Form1->exitsubmenuClick(); });
    // Closed while a dialog or a box had its own loop: that loop ends too.
    if (!kalmira::Form1->isVisible())
        QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char* argv[])
{
    const CommandLine line = readCommandLine(argc, argv);
    if (line.answered >= 0)
        return line.answered;

    std::vector<std::string> qtArguments{argc > 0 ? argv[0] : "kalmira"};
    qtArguments.insert(qtArguments.end(), line.qt.begin(), line.qt.end());
    std::vector<char*> qtArgv;
    for (std::string& argument : qtArguments)
        qtArgv.push_back(argument.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArguments.size());

    platformName = line.platform;
    const QtMessageHandler previous = qInstallMessageHandler(startUpMessages);
    QApplication app(qtArgc, qtArgv.data());
    qInstallMessageHandler(previous);
    for (const QString& message : heldMessages)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    heldMessages.clear();
    QApplication::setApplicationName("kalmira");

    // Numbers print with the user's decimal separator.
    const QString point = QLocale::system().decimalPoint();
    const std::string separator = kalmira::fromQ(point);
    kalmira::setDecimalSeparator(point.size() == 1 && separator != "?" ? separator[0] : '.');

    const QString programPath = QCoreApplication::applicationFilePath();
    const kalmira::FileLocations locations =
        kalmira::locateFiles(QFile::encodeName(programPath).toStdString(), KALMIRA_SHIPPED_DATA_FROM_PROGRAM,
                             kalmira::userFoldersFromEnvironment());
    kalmira::prepareUserFolders(locations);

    kalmira::EndSignals endSignals(endOnSignal);
    // The engine speaks into the sound system's mixer, once there is one.
    kalmira::setEngineFactory(kalmira::espeakEngineFactory([] { return kalmira::soundSystem().mixer(); }));
    kalmira::createWindows(programPath, locations);
    kalmira::Form1->show();
    // `kalmira game.bas` opens a BASIC program for Start to run. One that
    // cannot be read or does not load is reported; the built-in game stays.
    if (!line.programFile.isEmpty())
        kalmira::runHandler([&] { kalmira::Form1->openProgramFile(line.programFile); });
    const int code = QApplication::exec();
    kalmira::destroyWindows();
    if (const int signalNumber = kalmira::endingSignal(); signalNumber != 0)
        kalmira::endAsSignalled(signalNumber);
    return code;
}
