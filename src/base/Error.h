#pragma once

#include <stdexcept>
#include <string>

namespace kalmira {

// The one error type of the platform layers and the file readers. The system's
// own routines raise nothing; an Error ends the handler it occurs in and the
// application's top-level handler shows what() in the error box. The message
// is UTF-8 (it may carry a file path), ready for display.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Thrown out of the runtime's waits once the main window has been closed
// during a run: it unwinds the built-in program without touching anything
// the close has released. The Start command swallows it.
class RunAborted : public std::exception {
public:
    const char* what() const noexcept override { return "run aborted"; }
};

} // namespace kalmira
