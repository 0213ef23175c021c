#pragma once

#include <QtGlobal>

namespace tallowpin::bench {

// The instructions the calling thread runs in user space, as the processor counts them: a figure the
// machine's load does not move, unlike CPU times. Made and read on the thread it counts.
class ThreadInstructions {
public:
    ThreadInstructions();
    ~ThreadInstructions();
    ThreadInstructions(const ThreadInstructions&) = delete;
    ThreadInstructions& operator=(const ThreadInstructions&) = delete;

    // Whether the counter could be opened (the kernel may not allow it).
    bool valid() const { return fd_ >= 0; }
    // Instructions since the counter was made; 0 when it is not valid.
    quint64 read() const;

private:
    int fd_ = -1;
};

}   // namespace tallowpin::bench
