#include "support/ThreadInstructions.h"

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace tallowpin::bench {

ThreadInstructions::ThreadInstructions()
{
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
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

std::uint64_t ThreadInstructions::count() const
{
    std::uint64_t value = 0;
    if (fd_ < 0 || read(fd_, &value, sizeof value) != sizeof value)
        return 0;
    return value;
}

} // namespace tallowpin::bench
