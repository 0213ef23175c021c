#include "Database/LogCheckpointer.h"

#include <sqlite3.h>

namespace tallowpin {

LogCheckpointer::LogCheckpointer(QByteArray path) : path_(std::move(path))
{
    thread_ = std::thread([this] { run(); });
}

LogCheckpointer::~LogCheckpointer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void LogCheckpointer::watch(sqlite3* db, int pages)
{
    pages_ = pages;
    sqlite3_wal_hook(db, &LogCheckpointer::committed, this);
}

int LogCheckpointer::committed(void* self, sqlite3* db, const char* schema, int pages)
{
    auto* checkpointer = static_cast<LogCheckpointer*>(self);
    checkpointer->lastPages_ = pages;
    if (pages >= backlogFactor * checkpointer->pages_) {
        // The checkpointer is far behind, or cannot reach the file: the commit copies the log itself,
        // as SQLite's own checkpoint would, so that the log never grows without end.
        sqlite3_wal_checkpoint(db, schema);
    } else if (pages >= checkpointer->pages_) {
        checkpointer->request();
    }
    return SQLITE_OK;
}

void LogCheckpointer::request()
{
    {
        std::lock_guard lock(mutex_);
        requested_ = true;
    }
    wake_.notify_all();
}

void LogCheckpointer::hold()
{
    std::unique_lock lock(mutex_);
    held_ = true;
    wake_.wait(lock, [this] { return !running_; });
}

void LogCheckpointer::release()
{
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    wake_.notify_all();
}

void LogCheckpointer::run()
{
    sqlite3* connection = nullptr;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return (requested_ && !held_) || stopping_; });
            if (stopping_)
                break;
            requested_ = false;
            running_ = true;
        }
        const auto ended = [this] {
            {
                std::lock_guard lock(mutex_);
                running_ = false;
            }
            wake_.notify_all();
        };
        if (!connection
            && sqlite3_open_v2(path_.constData(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                != SQLITE_OK) {
            sqlite3_close(connection);
            connection = nullptr;
            ended();
            continue;
        }
        // The library's own connection closes last and copies what is left; this one never does.
        sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // A read first, which takes the new connection into the file's log.
        sqlite3_exec(connection, "PRAGMA schema_version", nullptr, nullptr, nullptr);
        // Passive: it copies what no reader still needs and never waits for the writer. A checkpoint
        // that could not run (another one was under way) is asked for again by the next commit.
        int logged = 0;
        int copied = 0;
        if (sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied) == SQLITE_OK
            && logged >= 0 && copied == logged)
            ++complete_;
        ended();
    }
    sqlite3_close(connection);
}

}   // namespace tallowpin
