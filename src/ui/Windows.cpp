/*
 * Builds and tears down the global windows and the host installed for them. Creation sets the host
 * and file locations, loads the language, then makes the main window before the others;
 * destruction runs backwards. The window pointers are null outside that span.
 */
#include "ui/Windows.h"

#include "base/Host.h"
#include "shell/Settings.h"
#include "speech/VoiceEngine.h"
#include "ui/MessageBoxes.h"
#include "ui/QtHost.h"
#include "ui/QtTranslations.h"
#include "ui/TAboutbox.h"
#include "ui/TForm1.h"
#include "ui/TForm3.h"
#include "ui/TForm4.h"
#include "ui/TForm5.h"

#include <QFile>

namespace kalmira {

TForm1* Form1 = nullptr;
TForm3* Form3 = nullptr;
TForm4* Form4 = nullptr;
TForm5* Form5 = nullptr;
TAboutbox* Aboutbox = nullptr;

namespace {
QtHost* qtHost = nullptr;
}

void createWindows(const QString& programPath)
{
    createWindows(programPath, portableLocations(QFile::encodeName(programPath).toStdString()));
}

void createWindows(const QString& programPath, const FileLocations& locations)
{
    qtHost = new QtHost;
    setHost(qtHost);
    setFileLocations(locations);
    // Qt's texts are taken when a dialog or box is made: their language must
    // be there before the first window is.
    readLanguage();
    loadQtTranslations();
    // Form1 stays null until this constructor returns, so code running inside it cannot use the
    // pointer.
    Form1 = new TForm1(programPath);
    Form3 = new TForm3(Form1);
    Form4 = new TForm4(Form1);
    Form5 = new TForm5(Form1);
    Aboutbox = new TAboutbox(Form1);
    // Needs Form4, whose constructor registers the voice controls.
    runHandler([] { selectVoiceAtStartUp(); });
}

void destroyWindows()
{
    // The dialogs are children of Form1: deleting it first would destroy them too and leave their
    // pointers dangling.
    delete Aboutbox;
    Aboutbox = nullptr;
    delete Form5;
    Form5 = nullptr;
    delete Form4;
    Form4 = nullptr;
    delete Form3;
    Form3 = nullptr;
    delete Form1;
    Form1 = nullptr;
    setHost(nullptr);
    delete qtHost;
    unloadQtTranslations();
    qtHost = nullptr;
}

} // namespace kalmira
