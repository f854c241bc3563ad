#pragma once

#include "files/SettingsFile.h"

#include <string>

// The user's settings in the settings file next to the program. Every
// operation opens the file, reads or writes its keys and closes it; a write
// the system refuses does not stop it, and the first one of a session leaves
// a notice (takeSettingsNotice).
namespace kalmira {

// The main window's check marks, which the general settings read and write.
class SettingsMarks {
public:
    virtual ~SettingsMarks() = default;
    virtual bool sapi5Checked() const = 0;
    virtual void setSapi5Checked(bool checked) = 0;
    virtual void setBrailleChecked(bool checked) = 0;
    virtual void updatestatusbar() = 0;
};

// languageBase := "environment"/"language", default 1000.
void readLanguage();
void writeLanguage();

// Reads the general settings into their variables and the check marks, then
// writes them all back. On a first run (no file) writes the start-up values
// instead, with voice allowed exactly when a speech engine is available.
void loadSettings(SettingsMarks& marks, bool speechEngineAvailable);

// Writes the general keys, in their fixed order.
void saveSettings();

// Writes the system voice switch ("Voice"/"SAPI5").
void writeSapi5(bool checked);

// The "Braille display" mark ("braille"/"display"), on when never stored.
// Written only when the user changes it, so that a first run's file holds
// exactly the general keys.
bool readBrailleDisplay();
void writeBrailleDisplay(bool on);

} // namespace kalmira
