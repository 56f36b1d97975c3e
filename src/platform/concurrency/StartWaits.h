#pragma once

#include <chrono>

// The waits of the window's thread before the window shows (for the themes'
// folders to be looked at, for the user's folders, for the symbols'
// pictures) are each bounded, and share one deadline too: on a home where
// every file they wait for hangs, they do not add up, and the window shows at
// most kBudget after the first of them began.
namespace StartWaits {

// Each wait alone is a few milliseconds on a sound home, even a busy one.
inline constexpr std::chrono::milliseconds kBudget{2000};

// Sets the shared deadline: kBudget from now. Once, as the program starts,
// before the first of the waits; a later call does nothing.
void begin();

// When a wait of at most `own` starting now ends: now + `own`, or the shared
// deadline when it comes first (and now once it has passed). Without begin()
// every wait has its own bound only.
std::chrono::steady_clock::time_point until(std::chrono::milliseconds own);

} // namespace StartWaits
