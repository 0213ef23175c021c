#include "Platform/BackgroundPriority.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tallowpin::BackgroundPriority {

namespace {

// On Linux the niceness belongs to each thread: PRIO_PROCESS with a thread's id names that thread alone.
id_t currentThreadId()
{
    return id_t(::syscall(SYS_gettid));
}

}   // namespace

int currentNiceness()
{
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, currentThreadId());
    return errno == 0 ? value : 0;
}

bool lowerCurrentThread()
{
    if (currentNiceness() >= niceness)
        return true;
    return ::setpriority(PRIO_PROCESS, currentThreadId(), niceness) == 0;
}

}   // namespace tallowpin::BackgroundPriority
