/*
 * Wraps an existing SQLite file system so that writes can be made to fail on demand. SQLite opens
 * a file through the wrapper, which opens the real file in memory directly behind its own header
 * and forwards the file calls to it; only the write call looks at the full flag. The constructor
 * puts the wrapper in as the default and beneath the stores' layer, and the destructor undoes
 * both. Connections should be opened after construction and closed before destruction, because the
 * size of a file object differs between the two states.
 */
#include "support/FullDiskVfs.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace tallowpin::test {

namespace {

// The I/O callbacks receive only a file, so they reach the live object, its flag and its counter
// through this pointer.
FullDiskVfs* current = nullptr;

}   // namespace

// The file as SQLite sees it: our methods first, the default file system's file right behind.
struct FullDiskFile {
    // Must stay the first member: SQLite passes a sqlite3_file pointer, and the casts below rely
    // on both objects starting at the same address.
    sqlite3_file base;
    sqlite3_file* inner() { return reinterpret_cast<sqlite3_file*>(this + 1); }

    static FullDiskFile* of(sqlite3_file* file) { return reinterpret_cast<FullDiskFile*>(file); }
    static sqlite3_file* in(sqlite3_file* file) { return of(file)->inner(); }

    static int close(sqlite3_file* f) { return in(f)->pMethods->xClose(in(f)); }
    static int read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset)
    {
        return in(f)->pMethods->xRead(in(f), data, amount, offset);
    }
    static int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
    {
        // Refused before the real file is touched, so no part of the data lands on disk. Reads,
        // truncates, syncs and locks still go through while the disk is full.
        if (current && current->isFull()) {
            ++current->refused_;
            return SQLITE_FULL;
        }
        return in(f)->pMethods->xWrite(in(f), data, amount, offset);
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size) { return in(f)->pMethods->xTruncate(in(f), size); }
    static int sync(sqlite3_file* f, int flags) { return in(f)->pMethods->xSync(in(f), flags); }
    static int fileSize(sqlite3_file* f, sqlite3_int64* size) { return in(f)->pMethods->xFileSize(in(f), size); }
    static int lock(sqlite3_file* f, int level) { return in(f)->pMethods->xLock(in(f), level); }
    static int unlock(sqlite3_file* f, int level) { return in(f)->pMethods->xUnlock(in(f), level); }
    static int checkReservedLock(sqlite3_file* f, int* out) { return in(f)->pMethods->xCheckReservedLock(in(f), out); }
    static int fileControl(sqlite3_file* f, int op, void* arg) { return in(f)->pMethods->xFileControl(in(f), op, arg); }
    static int sectorSize(sqlite3_file* f) { return in(f)->pMethods->xSectorSize(in(f)); }
    static int deviceCharacteristics(sqlite3_file* f) { return in(f)->pMethods->xDeviceCharacteristics(in(f)); }
    static int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
    {
        return in(f)->pMethods->xShmMap(in(f), region, size, extend, out);
    }
    static int shmLock(sqlite3_file* f, int offset, int n, int flags)
    {
        return in(f)->pMethods->xShmLock(in(f), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* f) { in(f)->pMethods->xShmBarrier(in(f)); }
    static int shmUnmap(sqlite3_file* f, int deleteFlag) { return in(f)->pMethods->xShmUnmap(in(f), deleteFlag); }

    // Version 2: no memory-mapped reads, so every write goes through `write`.
    static const sqlite3_io_methods* methods()
    {
        static const sqlite3_io_methods table = {
            2,
            close,
            read,
            write,
            truncate,
            sync,
            fileSize,
            lock,
            unlock,
            checkReservedLock,
            fileControl,
            sectorSize,
            deviceCharacteristics,
            shmMap,
            shmLock,
            shmBarrier,
            shmUnmap,
            nullptr,
            nullptr,
        };
        return &table;
    }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
        FullDiskFile* wrapped = of(file);
        // SQLite calls xClose only on a file whose pMethods is set. It therefore stays null unless
        // the real open succeeded and there is an inner file to close.
        wrapped->base.pMethods = nullptr;
        const int rc = base->xOpen(base, name, wrapped->inner(), flags, outFlags);
        if (rc == SQLITE_OK && wrapped->inner()->pMethods)
            wrapped->base.pMethods = methods();
        return rc;
    }
};

FullDiskVfs::FullDiskVfs(const char* storesFileSystem)
{
    // The stores open their files through a layer of their own, which sits over the default file
    // system as it was when the first store of the process opened. The full disk goes beneath that
    // layer, so it holds whether or not a store was opened before, and the layer never keeps a file
    // system that is gone once this one is.
    logLayer_ = storesFileSystem ? sqlite3_vfs_find(storesFileSystem) : nullptr;
    base_ = logLayer_ ? static_cast<sqlite3_vfs*>(logLayer_->pAppData) : sqlite3_vfs_find(nullptr);
    // Kept apart from base_, because the file system beneath the stores' layer need not be the
    // current default.
    defaultBefore_ = sqlite3_vfs_find(nullptr);
    auto* vfs = new sqlite3_vfs;
    // The copy takes over the path limit and functions such as delete and access; only the fields
    // set below differ.
    std::memcpy(vfs, base_, sizeof(sqlite3_vfs));
    vfs->iVersion = 1;
    // SQLite allocates this many bytes for a file, so it must cover our header and the real file
    // behind it. With an 8-byte header and a base size of 120, it is 128.
    vfs->szOsFile = int(sizeof(FullDiskFile)) + base_->szOsFile;
    vfs->zName = "tallowpin-full-disk";
    vfs->pAppData = base_;
    vfs->xOpen = &FullDiskFile::open;
    vfs->pNext = nullptr;
    vfs_ = vfs;
    current = this;
    sqlite3_vfs_register(vfs_, 1);
    if (logLayer_) {
        logLayerSize_ = logLayer_->szOsFile;
        // The layer's files now have a larger file beneath them, so its size grows by the same
        // difference, 8 bytes in the example above.
        logLayer_->szOsFile += vfs_->szOsFile - base_->szOsFile;
        logLayer_->pAppData = vfs_;
    }
}

FullDiskVfs::~FullDiskVfs()
{
    // The layer must stop pointing at the wrapper before the wrapper is deleted, and its size must
    // go back together with its pointer.
    if (logLayer_) {
        logLayer_->pAppData = base_;
        logLayer_->szOsFile = logLayerSize_;
    }
    sqlite3_vfs_unregister(vfs_);
    // Unregistering the default leaves SQLite to fall back on another registered file system, so
    // the earlier default is named again explicitly.
    sqlite3_vfs_register(defaultBefore_, 1);
    current = nullptr;
    delete vfs_;
}

}   // namespace tallowpin::test
