#pragma once

struct sqlite3_vfs;

namespace tallowpin {

// A file system for SQLite over another one that gathers a connection's writes to its write-ahead
// log. SQLite writes each page of a commit as two writes (the frame's header, then the page), so a
// commit that changes 1,700 pages costs 3,400 calls into the kernel. Here the writes that follow one
// another in the log are kept in a buffer and written together once it is full, and at the latest
// when the commit's own frame is written: the commit is published to other connections (in the
// log's shared index) only after that, so every reader finds the whole commit in the file, as
// before. Anything else done to the log (a read, a write elsewhere, a sync, a size, a truncation, a
// close) writes what is gathered first. The bytes written are the same, at the same places; every
// other file (the library itself, its journals, temporary files) is the other file system's own.
class LogWriteBuffer {
public:
    // The name to open connections with: the platform's default file system with the log's writes
    // gathered, registered at the first call.
    static const char* vfsName();
    // Registers a file system named `name` (kept by the caller for the life of the program) over
    // `base`; the one of vfsName() is this over the default.
    static sqlite3_vfs* registerOver(const char* name, sqlite3_vfs* base);

    // The most a write of gathered log pages holds: below the 128 KiB that SQLite's own file system
    // writes in one call at most (it takes a longer write for a full disk).
    static constexpr int bufferBytes = 120 * 1024;
};

}   // namespace tallowpin
