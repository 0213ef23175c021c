#pragma once

namespace tallowpin::BackgroundPriority {

// The scheduling niceness background work runs at: the enrichment's threads and the programs they
// start give the processor to the window, the endpoint and the store whenever those want it, and
// still get all of it that nobody else wants.
constexpr int niceness = 10;

// Lowers the calling thread to `niceness`, unless it already runs at that or lower; threads and
// processes it starts afterwards inherit it. A thread lowered so cannot be raised again, so call it
// only on threads that do nothing but background work. Safe to call in a child process between fork
// and exec. False when the system refused.
bool lowerCurrentThread();

// The calling thread's niceness.
int currentNiceness();

}   // namespace tallowpin::BackgroundPriority
