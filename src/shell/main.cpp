#include "runtime/Numbers.h"
#include "shell/MessageBoxes.h"
#include "shell/QtText.h"
#include "shell/TForm1.h"
#include "shell/Windows.h"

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

    kalmira::createWindows(QCoreApplication::applicationFilePath());
    kalmira::Form1->show();
    const int code = QApplication::exec();
    kalmira::destroyWindows();
    return code;
}
