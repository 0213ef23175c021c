#include "Database/ManualExemplarCache.h"

#include <sqlite3.h>

#include <cstring>

namespace tallowpin {

namespace {

// The function the triggers call; it moves the cache's generation on.
void manualFilingsChanged(sqlite3_context* context, int, sqlite3_value**)
{
    static_cast<ManualExemplarCache*>(sqlite3_user_data(context))->invalidate();
    sqlite3_result_null(context);
}

// The rows inserted into the posts table. SQLite tells of them after each row without a trigger, whose
// mere presence would have it keep a statement journal for every insert. A row inserted outside the
// merges may be a post filed by hand: the kept answer is forgotten for any of them.
void rowWritten(void* cache, int operation, const char* database, const char* table, sqlite3_int64)
{
    if (operation == SQLITE_INSERT && std::strcmp(database, "main") == 0 && std::strcmp(table, "bookmark") == 0)
        static_cast<ManualExemplarCache*>(cache)->inserted();
}

// Any change of the columns the read returns, orders or selects by, on a row that is or becomes filed
// by hand, and a post filed by hand that goes. The same conditions as the read's
// ("category_source = 'manual'"); the rest of its filter is left to the read.
constexpr const char* triggers =
    "CREATE TEMP TRIGGER IF NOT EXISTS manual_exemplars_update\n"
    "AFTER UPDATE OF id, text, ocr_text, captured_at, category_id, category_source, embedding ON main.bookmark\n"
    "WHEN OLD.category_source = 'manual' OR NEW.category_source = 'manual'\n"
    "BEGIN SELECT tallowpin_manual_filings_changed(); END;\n"
    "CREATE TEMP TRIGGER IF NOT EXISTS manual_exemplars_delete AFTER DELETE ON main.bookmark\n"
    "WHEN OLD.category_source = 'manual'\n"
    "BEGIN SELECT tallowpin_manual_filings_changed(); END;";

}   // namespace

const char* ManualExemplarCache::ownTriggerNames()
{
    return "'manual_exemplars_update', 'manual_exemplars_delete'";
}

bool ManualExemplarCache::watch(sqlite3* connection)
{
    invalidate();
    watching_ = false;
    if (sqlite3_create_function_v2(connection, "tallowpin_manual_filings_changed", 0, SQLITE_UTF8, this,
                                   manualFilingsChanged, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        return false;
    if (!run(connection, triggers)) {
        stopWatching(connection);
        return false;
    }
    sqlite3_update_hook(connection, rowWritten, this);
    watching_ = true;
    return true;
}

bool ManualExemplarCache::run(sqlite3* connection, const char* sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(connection, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

void ManualExemplarCache::stopWatching(sqlite3* connection)
{
    // Without all of them the cache could miss a change: none of them stays, and nothing kept is used.
    watching_ = false;
    invalidate();
    sqlite3_update_hook(connection, nullptr, nullptr);
    run(connection,
        "DROP TRIGGER IF EXISTS temp.manual_exemplars_update;\n"
        "DROP TRIGGER IF EXISTS temp.manual_exemplars_delete;");
}

void ManualExemplarCache::inserted()
{
    if (!insertsAside_)
        invalidate();
}

void ManualExemplarCache::setInsertWatchAside(bool aside)
{
    insertsAside_ = aside;
}

ManualExemplarCache::SharedRows ManualExemplarCache::rows(int limit, qint64 dataVersion,
                                                          const std::function<Rows()>& read)
{
    const std::lock_guard lock(mutex_);
    const quint64 generation = generation_.load();
    if (entry_ && entry_->generation == generation && entry_->limit == limit && entry_->dataVersion == dataVersion)
        return entry_->rows;
    SharedRows fresh = std::make_shared<const Rows>(read());
    // A write on another thread while reading may or may not be in `fresh`: then nothing is kept.
    if (generation_.load() == generation)
        entry_ = Entry{limit, generation, dataVersion, fresh};
    else
        entry_.reset();
    return fresh;
}

}   // namespace tallowpin
