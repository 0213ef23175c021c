#pragma once

#include <cstdint>

namespace tallowpin::bench {

// The user-space instructions the calling thread retires, counted by the processor from the moment
// this is made: a figure that other programs running on the machine do not move, beside CPU times
// that they do. `available()` is false where the system gives no counter (the count stays 0).
class ThreadInstructions {
public:
    ThreadInstructions();
    ~ThreadInstructions();
    ThreadInstructions(const ThreadInstructions&) = delete;
    ThreadInstructions& operator=(const ThreadInstructions&) = delete;

    bool available() const { return fd_ >= 0; }
    std::uint64_t count() const;

private:
    int fd_ = -1;
};

} // namespace tallowpin::bench
