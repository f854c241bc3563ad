#include "shell/Windows.h"

#include "dialogs/TAboutbox.h"
#include "runtime/Host.h"
#include "shell/QtHost.h"
#include "shell/TForm1.h"

namespace kalmira {

TForm1* Form1 = nullptr;
TAboutbox* Aboutbox = nullptr;

namespace {
QtHost* qtHost = nullptr;
}

void createWindows(const QString& programPath)
{
    qtHost = new QtHost;
    setHost(qtHost);
    Form1 = new TForm1(programPath);
    Aboutbox = new TAboutbox(Form1);
}

void destroyWindows()
{
    delete Aboutbox;
    Aboutbox = nullptr;
    delete Form1;
    Form1 = nullptr;
    setHost(nullptr);
    delete qtHost;
    qtHost = nullptr;
}

} // namespace kalmira
