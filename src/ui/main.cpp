#include "runtime/Numbers.h"
#include "speech/Speech.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"
#include "ui/SoundSystem.h"
#include "ui/SpeechWiring.h"
#include "ui/TForm1.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char* argv[])
{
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
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1)
        kalmira::runHandler([&] { kalmira::Form1->openProgramFile(arguments.at(1)); });
    const int code = QApplication::exec();
    kalmira::destroyWindows();
    return code;
}
