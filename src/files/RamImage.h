#pragma once

#include "files/FileLocations.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The emulated memory of the notetaker, kept in ram.dat between sessions.
namespace kalmira {

constexpr std::size_t kRamSize = 65536;

// Byte i holds address i. Loaded at start-up, saved at every exit, where the
// file layout keeps it (ram.dat of the current folder when portable).
extern std::array<std::uint8_t, kRamSize> ramImage;

// Reads the file's bytes into ramImage from address 0, at most 65536 of them;
// a shorter file leaves the rest as it was. A missing file reads nothing; one
// that cannot be read raises Error("Unable to read <path>").
void loadRamImage(const std::string& path = ramImagePath());

// Writes all 65536 bytes, replacing the file whole so that a failure never
// destroys the saved memory; a refused write raises
// Error("Unable to write to <path>").
void saveRamImage(const std::string& path = ramImagePath());

} // namespace kalmira
