// One updating status line on standard error for long commands at a terminal ("writing
// heightfield 5/9"). Off unless the command line turns it on, so scripts and tests see
// exactly the specified output. Each activity is also a named point of the program, which a
// library preloaded by the tests may act at (raise a signal, say) on any machine at any speed.
#pragma once

#include <cstddef>
#include <string_view>

namespace veldrane::contracts {

// Turns the status line on or off (on only when standard error is a terminal).
void enable_progress(bool enabled);
// Replaces the status line; updates come at most about ten times a second, the rest are
// dropped. Appended: " done/total" when total is known (not zero), else " done" unless zero.
// The activity is the program's own text, never a value from a document. Every call, shown
// or not, is announced to `veldrane_progress_point(activity, done)` where a preloaded library
// defines that C function.
void progress(std::string_view activity, std::size_t done = 0, std::size_t total = 0);
// Removes the status line, before the command prints its own lines.
void clear_progress();

}  // namespace veldrane::contracts
