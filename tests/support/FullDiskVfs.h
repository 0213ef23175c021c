#pragma once

#include <atomic>

struct sqlite3_vfs;

namespace tallowpin::test {

// A disk that can run full: an SQLite file system over the default one whose writes fail with
// SQLITE_FULL while `setFull(true)` holds, and go through again afterwards. While it lives every
// store opened meanwhile writes through it: it is the default file system, and the one beneath
// `storesFileSystem`, the layer the stores open with (`LogWriteBuffer::vfsName()`, registered by that
// call if no store has opened yet). One at a time.
class FullDiskVfs {
public:
    explicit FullDiskVfs(const char* storesFileSystem);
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
    sqlite3_vfs* defaultBefore_ = nullptr;
    sqlite3_vfs* logLayer_ = nullptr;
    int logLayerSize_ = 0;
};

}   // namespace tallowpin::test
