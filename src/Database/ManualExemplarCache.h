#pragma once

#include "Models/Exemplar.h"

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;

namespace tallowpin {

// The last answer of Database::manualExemplars(), kept in memory: the classifier asks for it for every
// post it files, and reading it means copying a few hundred sentence vectors out of the file.
//
// The connection reports every write that changes what the read returns: temporary triggers (they
// live in the connection, not in the file) call a function of this cache whenever a post filed by
// hand is deleted or has a column of the read changed, and whenever a post becomes filed by hand; the
// connection's update hook tells it of every post inserted. Each report moves a generation on; an answer is reused only while the generation, the limit and
// SQLite's count of other connections' commits (PRAGMA data_version) are those it was read at.
// Nothing is kept from inside a transaction, which could still roll back.
//
// Thread-safe: the triggers may run on any thread that writes through the connection.
class ManualExemplarCache {
public:
    using Rows = std::vector<Learning::Exemplar>;
    // The kept answer itself, shared with whoever holds it (it is never changed, only replaced).
    using SharedRows = std::shared_ptr<const Rows>;

    // Creates the function and the triggers on the connection, for a file at the current schema.
    // False when they could not be made; the cache then never answers.
    bool watch(sqlite3* connection);
    bool isWatching() const { return watching_; }
    // The names of the temporary triggers watch() makes (they write nothing), as an SQL list.
    static const char* ownTriggerNames();

    // The cached rows when they still hold for `limit` and `dataVersion`; otherwise the rows of
    // `read()`, kept for next time unless a write came between.
    SharedRows rows(int limit, qint64 dataVersion, const std::function<Rows()>& read);

    // Forgets the kept answer.
    void invalidate() { ++generation_; }

    // A post inserted through the connection: the kept answer is forgotten, unless the inserts are
    // set aside.
    void inserted();
    // Sets the inserts aside, or takes them into account again. For the inserts of a merge (see
    // Database::upsert): they come from the row writer, which never writes a sentence vector, and the
    // read takes only posts that have one, so none of them can change it. Setting them aside changes
    // nothing in the connection (no schema change), so its prepared statements stay as they are.
    void setInsertWatchAside(bool aside);

private:
    static bool run(sqlite3* connection, const char* sql);
    void stopWatching(sqlite3* connection);

    struct Entry {
        int limit = 0;
        quint64 generation = 0;
        qint64 dataVersion = 0;
        SharedRows rows;
    };

    std::atomic<quint64> generation_{0};
    bool watching_ = false;
    std::atomic<bool> insertsAside_{false};
    std::mutex mutex_;
    std::optional<Entry> entry_;
};

}   // namespace tallowpin
