#pragma once

#include "files/FileLocations.h"

#include <QString>

// The windows of the program, each created once at start-up and living until
// the end of the process, in the order of creation.
namespace kalmira {

class TForm1;
class TForm3;
class TForm4;
class TForm5;
class TAboutbox;

extern TForm1* Form1;
extern TForm3* Form3;
extern TForm4* Form4;
extern TForm5* Form5;
extern TAboutbox* Aboutbox;

// Creates the windows in their order; the main window's creation runs the
// start-up sequence. The program path names the caption; the locations say
// where the files lie. Without them the layout is the portable one: the
// settings file is the program path with the extension ".ini".
void createWindows(const QString& programPath, const FileLocations& locations);
void createWindows(const QString& programPath);

// Destroys them, last created first.
void destroyWindows();

} // namespace kalmira
