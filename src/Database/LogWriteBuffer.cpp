/*
 * Puts a layer over a base SQLite file system in which only write-ahead log files behave
 * differently. openFile builds a LogFile in the memory SQLite hands over and opens the base's file
 * right behind it; logWrite then gathers consecutive writes, and flush passes them on as one. The
 * other methods that depend on the log's contents flush before they forward, while locks and
 * shared-memory calls go straight through. Everything about the file system itself is forwarded to
 * the base kept in pAppData, which registerOver sets up.
 */
#include "Database/LogWriteBuffer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace tallowpin {

namespace {

// The header SQLite writes before each page in the log; its second word is the size of the library
// in pages after the commit for a commit's last frame, and zero for every other frame.
constexpr int frameHeaderBytes = 24;

// The 24-byte length tells a frame header from the log's own 32-byte header and from a page, which
// has at least 512 bytes. The size is big-endian, but only zero or not matters: 00 00 06 A4 (1,700
// pages) marks a commit, 00 00 00 00 a frame in the middle of one.
bool isCommitFrameHeader(const void* data, int amount)
{
    if (amount != frameHeaderBytes)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

// A log file: the other file system's file after it, the writes gathered so far in `buffer`.
struct LogFile {
    sqlite3_file file;   // first, as SQLite sees it
    // Points into the same block of memory, realOffset bytes after this object, so it is closed
    // but never freed on its own.
    sqlite3_file* real = nullptr;
    // Allocated at the first write that continues the log, so a log that is only read costs no
    // buffer.
    std::unique_ptr<char[]> buffer;
    sqlite3_int64 start = 0;   // where the gathered bytes go in the file
    int used = 0;
    // At -1 no offset matches, so the first write after opening goes directly to the file.
    sqlite3_int64 next = -1;       // the end of the last write: a write there continues the log
    bool commitPageNext = false;   // the last write was the header of a commit's frame

    // Writes the gathered bytes in one call; with nothing gathered it succeeds without touching
    // the file. The count is cleared before the write, so a failed write is reported once, to the
    // method that called, and a later flush does not repeat it.
    int flush()
    {
        if (used == 0)
            return SQLITE_OK;
        const int gathered = std::exchange(used, 0);
        return real->pMethods->xWrite(real, buffer.get(), gathered, start);
    }
};

// The cast holds because `file` is the first member of LogFile.
LogFile* logFile(sqlite3_file* file)
{
    return reinterpret_cast<LogFile*>(file);
}

// Where the other file system's file starts within ours.
constexpr int realOffset = int((sizeof(LogFile) + 7) & ~std::size_t(7));

// The base's file is closed even when the flush fails, and the flush's error is the one returned.
// Only the destructor runs, to free the buffer: the object's own memory belongs to SQLite.
int logClose(sqlite3_file* file)
{
    LogFile* log = logFile(file);
    const int flushed = log->flush();
    const int closed = log->real->pMethods->xClose(log->real);
    log->~LogFile();
    return flushed != SQLITE_OK ? flushed : closed;
}

// A connection can read back frames it has just written, and these may still be in the buffer.
int logRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset)
{
    LogFile* log = logFile(file);
    if (const int rc = log->flush(); rc != SQLITE_OK)
        return rc;
    return log->real->pMethods->xRead(log->real, out, amount, offset);
}

int logWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    LogFile* log = logFile(file);
    // Taken and cleared at once, so the mark applies to the very next write and to no later one.
    const bool commitPage = std::exchange(log->commitPageNext, false);
    const bool continues = offset == log->next;
    // With 4,096-byte pages a frame takes 4,120 bytes, and 29 frames fill 119,480 of the 122,880.
    // The 30th header still fits (119,504) but its page does not, so the buffer is written and
    // that page starts the next one.
    if (log->used > 0 && (!continues || log->used + amount > LogWriteBuffer::bufferBytes)) {
        if (const int rc = log->flush(); rc != SQLITE_OK)
            return rc;
    }
    log->next = offset + amount;
    // If there is no memory for the buffer the pointer stays null, and the write goes directly to
    // the file below instead of failing.
    if (continues && amount <= LogWriteBuffer::bufferBytes && !log->buffer)
        log->buffer.reset(new (std::nothrow) char[LogWriteBuffer::bufferBytes]);
    // Only what continues the log is gathered; a write elsewhere (the log begun again, a frame
    // written again in place) goes to the file at once, after what was gathered before it.
    if (!continues || amount > LogWriteBuffer::bufferBytes || !log->buffer) {
        // The mark is needed here too: the page after a header written directly may be gathered,
        // and must then be flushed at once if it ends a commit.
        log->commitPageNext = isCommitFrameHeader(data, amount);
        return log->real->pMethods->xWrite(log->real, data, amount, offset);
    }
    // Set for the first gathered write only; each later one begins where the one before it ended,
    // so one offset serves the whole buffer.
    if (log->used == 0)
        log->start = offset;
    std::memcpy(log->buffer.get() + log->used, data, std::size_t(amount));
    log->used += amount;
    // The commit is whole in the file before SQLite publishes it to other connections.
    if (commitPage)
        return log->flush();
    // Reached only when this write was not a commit's page; a header that is found here makes the
    // next write flush.
    log->commitPageNext = isCommitFrameHeader(data, amount);
    return SQLITE_OK;
}

// The gathered bytes must be in the file before the cut; written afterwards, they could make it
// longer again.
int logTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    LogFile* log = logFile(file);
    if (const int rc = log->flush(); rc != SQLITE_OK)
        return rc;
    return log->real->pMethods->xTruncate(log->real, size);
}

// A sync covers only what the base has been given, so the buffer goes first.
int logSync(sqlite3_file* file, int flags)
{
    LogFile* log = logFile(file);
    if (const int rc = log->flush(); rc != SQLITE_OK)
        return rc;
    return log->real->pMethods->xSync(log->real, flags);
}

// Without the flush the size would leave out the gathered bytes.
int logFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    LogFile* log = logFile(file);
    if (const int rc = log->flush(); rc != SQLITE_OK)
        return rc;
    return log->real->pMethods->xFileSize(log->real, size);
}

int logLock(sqlite3_file* file, int level)
{
    sqlite3_file* real = logFile(file)->real;
    return real->pMethods->xLock(real, level);
}

int logUnlock(sqlite3_file* file, int level)
{
    sqlite3_file* real = logFile(file)->real;
    return real->pMethods->xUnlock(real, level);
}

int logCheckReservedLock(sqlite3_file* file, int* out)
{
    sqlite3_file* real = logFile(file)->real;
    return real->pMethods->xCheckReservedLock(real, out);
}

// The operation is passed on without being looked at, so the buffer is written first whatever it
// asks for.
int logFileControl(sqlite3_file* file, int op, void* arg)
{
    LogFile* log = logFile(file);
    if (const int rc = log->flush(); rc != SQLITE_OK)
        return rc;
    return log->real->pMethods->xFileControl(log->real, op, arg);
}

int logSectorSize(sqlite3_file* file)
{
    sqlite3_file* real = logFile(file)->real;
    return real->pMethods->xSectorSize(real);
}

int logDeviceCharacteristics(sqlite3_file* file)
{
    sqlite3_file* real = logFile(file)->real;
    return real->pMethods->xDeviceCharacteristics(real);
}

// The shared-memory methods need no flush: logWrite has already put a commit's last page in the
// file by the time SQLite updates the shared index.
int logShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out)
{
    sqlite3_file* real = logFile(file)->real;
    return real->pMethods->xShmMap(real, region, size, extend, out);
}

int logShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    sqlite3_file* real = logFile(file)->real;
    return real->pMethods->xShmLock(real, offset, n, flags);
}

void logShmBarrier(sqlite3_file* file)
{
    sqlite3_file* real = logFile(file)->real;
    real->pMethods->xShmBarrier(real);
}

int logShmUnmap(sqlite3_file* file, int deleteFlag)
{
    sqlite3_file* real = logFile(file)->real;
    return real->pMethods->xShmUnmap(real, deleteFlag);
}

// The base may return a pointer into a mapping of the file, where gathered bytes would not show.
int logFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
{
    LogFile* log = logFile(file);
    if (const int rc = log->flush(); rc != SQLITE_OK)
        return rc;
    return log->real->pMethods->xFetch(log->real, offset, amount, out);
}

int logUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    sqlite3_file* real = logFile(file)->real;
    return real->pMethods->xUnfetch(real, offset, page);
}

// The methods of a log file, for the version of the other file system's file methods: a method it
// does not have is not offered either.
const sqlite3_io_methods* logMethods(int version)
{
    // Static because each open log keeps a pointer to its entry until it is closed.
    static const sqlite3_io_methods methods[3] = {
        {1, logClose, logRead, logWrite, logTruncate, logSync, logFileSize, logLock, logUnlock, logCheckReservedLock,
         logFileControl, logSectorSize, logDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {2, logClose, logRead, logWrite, logTruncate, logSync, logFileSize, logLock, logUnlock, logCheckReservedLock,
         logFileControl, logSectorSize, logDeviceCharacteristics, logShmMap, logShmLock, logShmBarrier, logShmUnmap,
         nullptr, nullptr},
        {3, logClose, logRead, logWrite, logTruncate, logSync, logFileSize, logLock, logUnlock, logCheckReservedLock,
         logFileControl, logSectorSize, logDeviceCharacteristics, logShmMap, logShmLock, logShmBarrier, logShmUnmap,
         logFetch, logUnfetch},
    };
    // Versions are clamped to 1 to 3, so a base at version 4 gets the third entry and one at 0 the
    // first.
    return &methods[std::max(1, std::min(3, version)) - 1];
}

// The forwarding functions pass the base its own sqlite3_vfs, never ours, since its methods may
// look up their own data through that argument.
sqlite3_vfs* baseOf(sqlite3_vfs* vfs)
{
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

int openFile(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    sqlite3_vfs* base = baseOf(vfs);
    // Every file but a log is the other file system's own, in the space SQLite gave for ours.
    if (!(flags & SQLITE_OPEN_WAL))
        return base->xOpen(base, name, file, flags, outFlags);
    // Built in place in the szOsFile bytes that SQLite allocated, so nothing here deletes it.
    auto* log = new (file) LogFile();
    log->file.pMethods = nullptr;
    log->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + realOffset);
    // Cleared before the open so that a failed one shows whether the base set its methods; if it
    // did, its file still has to be closed.
    log->real->pMethods = nullptr;
    const int rc = base->xOpen(base, name, log->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (log->real->pMethods)
            log->real->pMethods->xClose(log->real);
        log->~LogFile();
        // Null methods tell SQLite that there is no open file to close.
        file->pMethods = nullptr;
        return rc;
    }
    // Chosen after the open, as the version is known only from the methods the base gave this
    // file.
    log->file.pMethods = logMethods(log->real->pMethods->iVersion);
    return SQLITE_OK;
}

int removeFile(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    return baseOf(vfs)->xDelete(baseOf(vfs), name, syncDir);
}

int accessFile(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    return baseOf(vfs)->xAccess(baseOf(vfs), name, flags, out);
}

int fullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return baseOf(vfs)->xFullPathname(baseOf(vfs), name, size, out);
}

void* dlOpen(sqlite3_vfs* vfs, const char* name)
{
    return baseOf(vfs)->xDlOpen(baseOf(vfs), name);
}

void dlError(sqlite3_vfs* vfs, int size, char* out)
{
    baseOf(vfs)->xDlError(baseOf(vfs), size, out);
}

void (*dlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void)
{
    return baseOf(vfs)->xDlSym(baseOf(vfs), library, symbol);
}

void dlClose(sqlite3_vfs* vfs, void* library)
{
    baseOf(vfs)->xDlClose(baseOf(vfs), library);
}

int randomness(sqlite3_vfs* vfs, int size, char* out)
{
    return baseOf(vfs)->xRandomness(baseOf(vfs), size, out);
}

int sleepFor(sqlite3_vfs* vfs, int microseconds)
{
    return baseOf(vfs)->xSleep(baseOf(vfs), microseconds);
}

int currentTime(sqlite3_vfs* vfs, double* out)
{
    return baseOf(vfs)->xCurrentTime(baseOf(vfs), out);
}

// A base without this method counts as having no error to report, so 0 is returned.
int lastError(sqlite3_vfs* vfs, int size, char* out)
{
    return baseOf(vfs)->xGetLastError ? baseOf(vfs)->xGetLastError(baseOf(vfs), size, out) : 0;
}

int currentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    return baseOf(vfs)->xCurrentTimeInt64(baseOf(vfs), out);
}

int setSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call)
{
    return baseOf(vfs)->xSetSystemCall(baseOf(vfs), name, call);
}

sqlite3_syscall_ptr getSystemCall(sqlite3_vfs* vfs, const char* name)
{
    return baseOf(vfs)->xGetSystemCall(baseOf(vfs), name);
}

const char* nextSystemCall(sqlite3_vfs* vfs, const char* name)
{
    return baseOf(vfs)->xNextSystemCall(baseOf(vfs), name);
}

}   // namespace

// Returns null without a base or when SQLite refuses the registration. Otherwise the object stays
// allocated while registered, and both `name` and `base` must outlive it, since only their
// pointers are kept.
sqlite3_vfs* LogWriteBuffer::registerOver(const char* name, sqlite3_vfs* base)
{
    if (!base)
        return nullptr;
    auto* vfs = new sqlite3_vfs();
    // Capped at 3, the newest version whose fields are filled in here. The checks below also keep
    // fields from being read that an older base's structure does not have.
    vfs->iVersion = std::min(base->iVersion, 3);
    // Room for our object and the base's file behind it: with an offset of 64 and a base size of
    // 120, SQLite allocates 184 bytes for every file.
    vfs->szOsFile = std::max(base->szOsFile, realOffset + base->szOsFile);
    vfs->mxPathname = base->mxPathname;
    vfs->zName = name;
    vfs->pAppData = base;
    vfs->xOpen = openFile;
    vfs->xDelete = removeFile;
    vfs->xAccess = accessFile;
    vfs->xFullPathname = fullPathname;
    // A method the base lacks stays null here, so a forwarding function never calls through a null
    // pointer.
    vfs->xDlOpen = base->xDlOpen ? dlOpen : nullptr;
    vfs->xDlError = base->xDlError ? dlError : nullptr;
    vfs->xDlSym = base->xDlSym ? dlSym : nullptr;
    vfs->xDlClose = base->xDlClose ? dlClose : nullptr;
    vfs->xRandomness = randomness;
    vfs->xSleep = sleepFor;
    vfs->xCurrentTime = currentTime;
    vfs->xGetLastError = lastError;
    if (vfs->iVersion >= 2)
        vfs->xCurrentTimeInt64 = base->xCurrentTimeInt64 ? currentTimeInt64 : nullptr;
    if (vfs->iVersion >= 3) {
        vfs->xSetSystemCall = base->xSetSystemCall ? setSystemCall : nullptr;
        vfs->xGetSystemCall = base->xGetSystemCall ? getSystemCall : nullptr;
        vfs->xNextSystemCall = base->xNextSystemCall ? nextSystemCall : nullptr;
    }
    // The 0 leaves the default file system as it is; only connections that ask for this name go
    // through the buffer.
    if (sqlite3_vfs_register(vfs, 0) != SQLITE_OK) {
        delete vfs;
        return nullptr;
    }
    return vfs;
}

const char* LogWriteBuffer::vfsName()
{
    // Worked out once, at the first call, and the result is kept even when it is null. SQLite
    // takes a null name as its default file system.
    static const char* const name = [] {
        constexpr const char* gathered = "tallowpin-log-writes";
        // Without it (no default file system to build on) the default is used as it is.
        return registerOver(gathered, sqlite3_vfs_find(nullptr)) ? gathered : static_cast<const char*>(nullptr);
    }();
    return name;
}

}   // namespace tallowpin
