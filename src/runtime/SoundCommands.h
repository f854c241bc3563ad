#pragma once

#include "base/SoundWave.h"

#include <string>
#include <string_view>
#include <vector>

// The notetaker's sound statements over the sound bank's named waves.
namespace kalmira {

// The wave list in use; none until start-up has created it.
void setSoundWaves(SoundWaves* waves);

// Plays a chord, one looped wave "snd<voice><timbre>" per frequency at 64
// times the frequency, for the duration in milliseconds, handling window
// messages until the main window's timer or a key ends it. Duration 0 lasts
// until a key. A timbre above 9 or a negative duration repeats the last one.
void snd(const std::vector<double>& frequencies, double durationMs, double timbre);

// Plays the wave "click<n>" once and returns when it has ended; handles no
// window messages meanwhile.
void click(double n);

// Plays the wave "click<n>" and returns at once: the echo of a typed key,
// which must not hold the next key back.
void echoClick(double n);

// The bell a program rings by printing CHR$(7): a short pure tone, the first
// voice of timbre 1 ("snd11"), so that it is told apart from the click that
// echoes a typed key. Waits as snd does (a key ends it early); leaves the
// last timbre and duration of SND as they were.
void bell();

// The integer part of a BASIC value, saturated to the 64-bit range (NaN is 0).
long long integerPart(double value);

} // namespace kalmira
