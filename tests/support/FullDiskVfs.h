#pragma once

#include <atomic>

struct sqlite3_vfs;

namespace tallowpin::test {

// A disk that can run full: an SQLite file system over the default one whose writes fail with
// SQLITE_FULL while `setFull(true)` holds, and go through again afterwards. It is the default file
// system while it lives, so every store opened meanwhile writes through it. One at a time.
class FullDiskVfs {
public:
    FullDiskVfs();
    ~FullDiskVfs();
    FullDiskVfs(const FullDiskVfs&) = delete;
    FullDiskVfs& operator=(const FullDiskVfs&) = delete;

    void setFull(bool full) { full_.store(full); }
    bool isFull() const { return full_.load(); }
    // Writes refused so far.
    int refusedWrites() const { return refused_.load(); }

private:
    friend struct FullDiskFile;
    std::atomic<bool> full_{false};
    std::atomic<int> refused_{0};
    sqlite3_vfs* vfs_ = nullptr;
    sqlite3_vfs* base_ = nullptr;
};

} // namespace tallowpin::test
