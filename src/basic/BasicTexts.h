#pragma once

#include <string>

// Offsets of the interpreter's texts in the localized text table, in every
// language block at 200..226, 240..243, 250..252 and the command line's 260..277: after the window's texts
// (0..56) with room between, so that a window text asked for a little past its range (the status bar's
// echo mode text 48 + a stored echo value) still finds none.
namespace kalmira {

enum class BasicText : int {
    openProgram = 200,    // menu item, Ctrl+O
    builtInProgram = 201, // menu item back to the built-in game
    unableToRead = 202,   // a program file that cannot be read
    inLine = 203,         // " in line "
    inFileLine = 204,     // " in file line ", for a line without a number
    syntaxError = 205,
    typeMismatch = 206,
    undefinedLine = 207,
    returnWithoutGosub = 208,
    nextWithoutFor = 209,
    divisionByZero = 210,
    indexOutOfRange = 211,
    outOfData = 212,
    outOfMemory = 213,
    breakText = 214,
    illegalFunctionCall = 215,
    overflow = 216,
    whileWithoutWend = 217,
    wendWithoutWhile = 218,
    forWithoutNext = 219,
    undefinedFunction = 220,
    duplicateDefinition = 221,
    characterNotInCodePage = 222,
    badLineNumber = 223,
    inputPastEnd = 224,
    noDataFile = 225,
    missingSound = 226,
    checkProgram = 240,  // menu item: which lines will fail
    stoppedAt = 241,     // "; reading stopped at ", before a word or lineEnd
    lineEnd = 242,       // "the end of the line"
    noFaultyLines = 243, // what Check program says of a program without such lines
    programGone = 250,   // a recent program chosen that no longer exists, + " " + its path
    tooLarge = 251,      // after a program file's path, + " " + the limit ("4 MB")
    notAFile = 252,      // after the path of a folder, FIFO or device opened as a program
    // The command line's own confirmations and refusals; %1 stands for a
    // number or a name.
    lineDeleted = 260,     // "line %1 deleted"
    linesDeleted = 261,    // DELETE of a range: "lines deleted: %1"
    saved = 262,           // "saved %1": the file's name
    loaded = 263,          // "loaded %1"
    renumbered = 264,      // RENUM done
    newProgram = 265,      // NEW done
    cantContinue = 266,    // CONT with nowhere to go on from
    noFileName = 267,      // SAVE without a name, for a program never saved
    unableToWrite = 268,   // + " " + the path
    noPrograms = 269,      // FILES in a folder without programs: "%1" the folder
    programEmpty = 270,    // LIST or RUN of an empty program
    noLinesInRange = 271,  // LIST or DELETE of a range without lines
    autoOff = 272,         // AUTO ended
    saveQuestion = 273,    // before typed changes are thrown away
    saveButton = 274,      // "&Save"
    discardButton = 275,   // "&Discard"
    recoverQuestion = 276, // at start, when typed changes were not saved before the program ended
    recoverButton = 277,   // "&Bring back"
    retype = 44,           // "Please retype": an INPUT line that does not fit
};

// The text in the interface language, Windows-1250.
std::string basicText(BasicText which);

} // namespace kalmira
