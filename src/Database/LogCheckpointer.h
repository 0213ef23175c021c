#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

namespace tallowpin {

// Copies a library's write-ahead log back into its file on a thread of its own, so that no commit
// waits for that copy and its flush to disk. Watching a connection replaces the connection's own
// automatic checkpoint: after a commit that leaves the log at `pages` pages or more, a passive
// checkpoint runs here over a second connection to the file, while the first one goes on reading
// and writing. The log is cut back, as before, by the next write after a complete copy, and the
// last connection to close copies what is left.
class LogCheckpointer {
public:
    // Checkpoints the file at `path` (a file name as SQLite takes it).
    explicit LogCheckpointer(QByteArray path);
    // Lets a checkpoint under way finish, then closes its connection.
    ~LogCheckpointer();

    LogCheckpointer(const LogCheckpointer&) = delete;
    LogCheckpointer& operator=(const LogCheckpointer&) = delete;

    // Asks for a checkpoint after every commit of `db` that leaves the log at `pages` pages or more. A
    // commit that leaves it at `backlogFactor` times that (the checkpointer far behind, or unable to
    // open the file) copies the log back itself, as the connection's own checkpoint did.
    static constexpr int backlogFactor = 4;
    void watch(sqlite3* db, int pages);
    // Asks for a checkpoint; one asked for while one runs runs after it.
    void request();
    // Holds checkpoints back: waits for one under way to end, and none starts until release(); one
    // asked for meanwhile runs then.
    void hold();
    void release();
    // Checkpoints run so far that copied the whole log.
    int completeCheckpoints() const { return complete_.load(); }
    // The pages in the log after the last commit of the watched connection.
    int pagesAfterLastCommit() const { return lastPages_.load(); }

private:
    static int committed(void* self, sqlite3* db, const char* schema, int pages);
    void run();

    QByteArray path_;
    int pages_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stopping_ = false;
    bool held_ = false;
    bool running_ = false;
    std::atomic<int> complete_{0};
    std::atomic<int> lastPages_{0};
    std::thread thread_;
};

}   // namespace tallowpin
