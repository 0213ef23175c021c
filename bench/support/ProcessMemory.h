#pragma once

#include <QtGlobal>

namespace tallowpin::bench {

// This process's resident memory as the kernel counts it, in MiB; -1 when it cannot be read.
double residentMiB();
// The largest resident size since the last resetPeakResident (or the start), in MiB; -1 when unknown.
double peakResidentMiB();
// Starts the peak afresh from the current resident size; false when the kernel does not allow it.
bool resetPeakResident();
// The same figures of another process of this user (the application started by a benchmark).
double residentMiB(qint64 pid);
double peakResidentMiB(qint64 pid);
bool resetPeakResident(qint64 pid);

// The heap as the allocator counts it over all its arenas, in bytes: the blocks in use (mapped ones
// included), and the free bytes it keeps between them (holes left by freed blocks, not given back).
double heapInUseBytes();
double heapFreeBytes();

}   // namespace tallowpin::bench
