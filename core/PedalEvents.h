#pragma once

#include <cstdint>
#include <functional>

namespace quorvane {

// Last accepted combination, 0-15; 0 is the armed state (all pedals were released).
extern int LastButtons;

// Combination indicator: -1 none, 0-14 for combinations 1-15. Bound by the main window.
extern std::function<void(int index)> OnIndicator;

// Handles one pedalboard report. Only bits 0-3 of the word count (the change flags in bits
// 8-11 are ignored). Only the first combination after all pedals were up is sent, once.
void UpdButton(std::uint32_t word);

// Back to the start-of-program state, for tests.
void ResetPedalEvents();

} // namespace quorvane
