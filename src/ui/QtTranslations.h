#pragma once

// Qt's own texts (the file dialog's labels, the standard buttons of message
// boxes) in the interface language, from the translations the system ships
// with Qt, so that they read, and a screen reader speaks them, in the
// language of the menus. English is Qt's own; a translation the system lacks
// leaves Qt's texts in English.
namespace kalmira {

// For the language of languageBase; replaces the one loaded before.
void loadQtTranslations();
void unloadQtTranslations();

} // namespace kalmira
