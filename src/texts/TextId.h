#pragma once

// The texts of the interface language, by their offset in a language block
// (identifier = languageBase + offset). The offsets are fixed: a fourth
// language block is laid out the same way. Some texts are in the table but
// asked for by nothing (enterData, screenFull ...); they keep their place.
namespace kalmira {

enum class TextId : int {
    languageName = 0,          // the language's own name, in the language list
    productName = 1,           // main window caption and about box
    programMenu = 2,           // menu "&Program"
    startItem = 3,             // menu item "&Start"
    settingsMenu = 4,          // menu "&Settings"
    environmentItem = 5,       // menu item "&Environment", "..." appended
    restartToApply = 6,        // message after the language was changed
    ok = 7,                    // OK buttons
    cancel = 8,                // Cancel buttons
    languageGroup = 9,         // the language radio group
    environmentCaption = 10,   // caption of the environment dialog
    voiceCaption = 11,         // caption of the voice dialog, spoken on activation
    voicesLabel = 12,          // label of the voice list
    pitchLabel = 13,           // label of the pitch slider
    speedLabel = 14,           // label of the speed slider
    volumeLabel = 15,          // label of the voice volume slider
    chooseVoice = 16,          // confirm button of the voice dialog
    close = 17,                // close button of the voice dialog
    voiceNotAllowed = 18,      // message: the voice menu item while voice is off
    voiceSelected = 19,        // spoken after a voice was chosen
    soundsItem = 20,           // menu item "&Sounds", "..." appended
    soundsCaption = 21,        // caption of the sounds dialog
    useVoice = 22,             // voice check box of the sounds dialog
    enterData = 23,            // unused
    keyboardFileStem = 24,     // "english": the keyboard description file, + ".kky"
    ready = 25,                // printed when the built-in program returns
    screen = 26,               // accessible name of the screen memo
    useSapi5Item = 27,         // menu item "Use SA&PI5 voice"
    soundVolumeLabel = 28,     // label of the sound volume slider
    emptyLine = 29,            // unused
    endOfScreen = 30,          // the braille display past the last row
    line = 31,                 // the braille display above the first row: "line 1"
    column = 32,               // unused
    exitItem = 33,             // menu item "&Exit"
    helpMenu = 34,             // menu "Hel&p"
    aboutItem = 35,            // menu item "&About"
    aboutCaption = 36,         // caption of the about box
    version = 37,              // word before the version number
    voiceItem = 38,            // menu item "&Voice", "..." appended
    kalmiraSounds = 39,        // device sounds check box of the sounds dialog
    noVoicesAvailable = 40,    // message: voice switched on with no engine
    screenFull = 41,           // unused
    fileNotFound = 42,         // message at start-up, + " sounds.dat"
    voiceNotFound = 43,        // message, + " " + the voice named in the settings
    pleaseRetype = 44,         // unused
    exitProgram = 45,          // unused
    brailleKeyboardItem = 46,  // menu item "&Braille keyboard"
    keyboardEchoItem = 47,     // menu item "&Echo keyboard"
    echoSounds = 48,           // echo mode 0; modes 1 and 2 follow (echoModeText)
    echoChars = 49,            // echo mode 1
    echoWords = 50,            // echo mode 2
    keyboardAutochanging = 51, // unused
    readStatusBar = 52,        // menu item "&Read status bar"
    classicKeyboard = 53,      // keyboard type with braille keys off
    brailleKeyboard = 54,      // keyboard type with braille keys on
    automodeOff = 55,          // unused
    automodeOn = 56,           // unused
    // After the interpreter's texts (200..226), in every block.
    brailleDisplayItem = 230, // menu item "Braille display"
    settingsNotKept = 280,    // after "Unable to write to <settings file>.": the session goes on without them
};

} // namespace kalmira
