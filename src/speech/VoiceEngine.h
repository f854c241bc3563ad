#pragma once

#include "base/TtsApi.h"

#include <optional>
#include <string>

// Choosing the engine's voice and its speed, pitch and volume, and keeping
// the choice in the settings file. The voice dialog's controls are the store
// of the choice: the list's selected voice and the three sliders' positions.
namespace kalmira {

enum class VoiceBar { Speed, Pitch, Volume };

// The voice dialog's controls as the engine management sees them.
class VoiceControls {
public:
    virtual ~VoiceControls() = default;
    virtual void clearVoices() = 0;
    virtual void addVoice(const std::string& name) = 0; // Windows-1250
    virtual int voiceCount() const = 0;
    virtual std::string voiceText(int index) const = 0;
    virtual int selectedVoice() const = 0; // -1: none
    virtual void setSelectedVoice(int index) = 0;
    // Range and position of a slider. Setting a position that differs from
    // the current one runs the slider's change handler (voiceBarChanged).
    virtual void setBarMax(VoiceBar bar, int value) = 0;
    virtual void setBarMin(VoiceBar bar, int value) = 0;
    virtual void setBarPosition(VoiceBar bar, int value) = 0;
    virtual void setBarFrequency(VoiceBar bar, int value) = 0;
    virtual int barPosition(VoiceBar bar) const = 0;
    // The three sliders and their labels, usable once a mode is selected.
    virtual void enableBars() = 0;
    // Whether the voice dialog is the active window (the user works in it).
    virtual bool dialogActive() const = 0;
    // A message box with the text, then the end of the process.
    [[noreturn]] virtual void fatalMessage(const std::string& text) = 0;
};

void setVoiceControls(VoiceControls* controls);

// The mode chosen in the list, waiting to become the engine.
const std::optional<TtsModeInfo>& chosenMode();

// Lists the engine's modes in the voice list, each once, and chooses the one
// named "Jakub" (exactly), else the first.
void fillVoiceList();

// Takes the list's choice into chosenMode; while the dialog is active, cuts
// the current speech and says the chosen name.
void voicelistClick();

// The chosen mode becomes the engine; the sliders take its ranges and values.
void selectVoiceMode();

// The list's voice and the three positions go to the settings file.
void saveVoiceSettings();

// With voice allowed and a voice saved: selects it and applies the saved
// speed, pitch and volume. A saved voice no engine offers ends the program
// after a message.
void loadVoiceSettings();

// Before the Start command runs the program on the engine.
void prepareVoiceForRun();

// Before a statement typed at the command line runs: the voice made ready
// as for a run when no run has made it so yet, and otherwise left as the
// command line's own answers have it, settings not read again, so that the
// statement's answer comes as soon as a print in a run.
void prepareVoiceForStatement();

// At start-up, once the voice list is filled: makes the saved voice (or, on
// a first run or when the saved one is gone, the list's choice) the engine,
// with the saved speed, pitch and volume, so that F1, F2 and Ctrl+B speak
// from the first second. Writes nothing and ends nothing; sapi4Ready stays
// off, so the first Start or opening of the voice dialog still chooses,
// saves and reports as before. Does nothing with voice off or the system
// voice in use.
void selectVoiceAtStartUp();

// A slider's position changed, by the user or by the program: cut the
// speech, pass the value to the engine as a tag, and say it while the
// dialog is active.
void voiceBarChanged(VoiceBar bar, int position);

} // namespace kalmira
