#include "runtime/Numbers.h"
#include "speech/Speech.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"
#include "ui/SoundSystem.h"
#include "ui/SpeechWiring.h"
#include "ui/TAboutbox.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage = "Usage: kalmira [Qt options] [--] [PROGRAM.bas]\n"
                               "A talking BASIC runtime for blind users: the text screen of a braille\n"
                               "notetaker, spoken through espeak-ng, with a built-in audio game.\n"
                               "\n"
                               "  PROGRAM.bas   a BASIC program for Start (Ctrl+S) to run instead of the\n"
                               "                built-in game\n"
                               "  -h, --help    print this help and end\n"
                               "  --version     print the version and end\n"
                               "\n"
                               "Qt's own options (-platform, -style, -reverse ...) are Qt's. The data files\n"
                               "are read from the current folder and the settings file lies beside the\n"
                               "program; the kalmira command gives each user a folder for both. The manual\n"
                               "page kalmira(1) says more; the BASIC is described in basic.md, installed\n"
                               "with the program's documentation.\n";

// --help and --version answer before the application object exists: it
// would need a display, and these must work on a bare terminal.
bool answeredOnTerminal(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("kalmira %s\n", kalmira::programVersion);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (answeredOnTerminal(argc, argv))
        return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName("kalmira");

    // Numbers print with the user's decimal separator.
    const QString point = QLocale::system().decimalPoint();
    const std::string separator = kalmira::fromQ(point);
    kalmira::setDecimalSeparator(point.size() == 1 && separator != "?" ? separator[0] : '.');

    // The engine speaks into the sound system's mixer, once there is one.
    kalmira::setEngineFactory(kalmira::espeakEngineFactory([] { return kalmira::soundSystem().mixer(); }));
    kalmira::createWindows(QCoreApplication::applicationFilePath());
    kalmira::Form1->show();
    // `kalmira game.bas` opens a BASIC program for Start to run. One that
    // cannot be read or does not load is reported; the built-in game stays.
    // Qt has taken its own options out of the list by now.
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (!arguments.isEmpty() && arguments.constFirst() == "--")
        arguments.removeFirst();
    if (!arguments.isEmpty())
        kalmira::runHandler([&] { kalmira::Form1->openProgramFile(arguments.constFirst()); });
    const int code = QApplication::exec();
    kalmira::destroyWindows();
    return code;
}
