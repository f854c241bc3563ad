#pragma once

#include <QString>
#include <functional>

// The application's message boxes and the end of the process, in one place so
// that tests can watch them instead of blocking on a modal box or dying.
namespace kalmira {

enum class BoxKind { Error, Message };

// The platform's default error box: an error that ended a handler.
void showErrorBox(const QString& message);

// A modal message with an OK button.
void showMessageBox(const QString& message);

// Typed changes about to be thrown away: Save, Discard or Cancel. Spoken
// as the boxes are when no screen reader runs, and on the braille display.
enum class SaveChoice { save, discard, cancel };
SaveChoice askToSaveChanges(const QString& question);

// Tests answer the question instead of a box. An empty hook restores the box.
using SaveQuestionHook = std::function<SaveChoice(const QString&)>;
void setSaveQuestionHook(SaveQuestionHook hook);

// A question with two answers; true for the first. Spoken as the boxes are.
bool askQuestion(const QString& question, const QString& yes, const QString& no);
// Tests answer instead of a box. An empty hook restores the box.
using QuestionHook = std::function<bool(const QString&)>;
void setQuestionHook(QuestionHook hook);

// Ends the process at once, without the normal closing of the windows.
// After a signal asked for the end (setEndingSignal), it ends as that signal
// ends a process, whatever the code.
[[noreturn]] void terminateProcess(int exitCode);
void setEndingSignal(int signalNumber);
int endingSignal(); // 0 when none

// Tests see the boxes instead of their windows. An empty hook restores the
// real boxes.
using MessageBoxHook = std::function<void(BoxKind, const QString&)>;
void setMessageBoxHook(MessageBoxHook hook);

// Tests see the end of the process; the hook must not return (it throws).
using TerminateHook = std::function<void(int)>;
void setTerminateHook(TerminateHook hook);

// Runs one event handler: an error of the platform ends it and is shown in
// the error box; the end of a run (RunAborted) just ends it. Every handler
// of the windows runs through it. A settings file's first refused write is
// shown after the handler.
void runHandler(const std::function<void()>& handler);

} // namespace kalmira
