/*
 * Opens one kernel performance counter for the calling thread, reads its running total on request,
 * and closes it on destruction. A failed open leaves a negative descriptor, which the reads and
 * the destructor check.
 */
#include "ThreadInstructions.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace tallowpin::bench {

ThreadInstructions::ThreadInstructions()
{
    perf_event_attr attr;
    // Zeroing also leaves the disabled flag unset, so counting starts as soon as the counter
    // opens.
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    // This thread only (pid 0), on whichever processor it runs (cpu -1).
    fd_ = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

ThreadInstructions::~ThreadInstructions()
{
    if (fd_ >= 0)
        close(fd_);
}

quint64 ThreadInstructions::read() const
{
    quint64 count = 0;
    if (fd_ < 0 || ::read(fd_, &count, sizeof count) != ssize_t(sizeof count))
        return 0;
    return count;
}

}   // namespace tallowpin::bench
