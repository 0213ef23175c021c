#pragma once

#include <QtGlobal>

namespace tallowpin::bench {

// This process's resident memory as the kernel counts it, in MiB; -1 when it cannot be read.
double residentMiB();
// The largest resident size since the last resetPeakResident (or the start), in MiB; -1 when unknown.
double peakResidentMiB();
// Starts the peak afresh from the current resident size; false when the kernel does not allow it.
bool resetPeakResident();

} // namespace tallowpin::bench
