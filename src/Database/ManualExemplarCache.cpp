#include "Database/ManualExemplarCache.h"

#include <sqlite3.h>

namespace tallowpin {

namespace {

// The function the triggers call; it moves the cache's generation on.
void manualFilingsChanged(sqlite3_context* context, int, sqlite3_value**)
{
    static_cast<ManualExemplarCache*>(sqlite3_user_data(context))->invalidate();
    sqlite3_result_null(context);
}

// A post filed by hand that comes or goes, and any change of the columns the read returns, orders or
// selects by, on a row that is or becomes filed by hand. The same conditions as the read's
// ("category_source = 'manual'"); the rest of its filter is left to the read.
constexpr const char* insertTrigger =
    "CREATE TEMP TRIGGER IF NOT EXISTS manual_exemplars_insert AFTER INSERT ON main.bookmark\n"
    "WHEN NEW.category_source = 'manual'\n"
    "BEGIN SELECT tallowpin_manual_filings_changed(); END;\n";
constexpr const char* otherTriggers =
    "CREATE TEMP TRIGGER IF NOT EXISTS manual_exemplars_update\n"
    "AFTER UPDATE OF id, text, ocr_text, captured_at, category_id, category_source, embedding ON main.bookmark\n"
    "WHEN OLD.category_source = 'manual' OR NEW.category_source = 'manual'\n"
    "BEGIN SELECT tallowpin_manual_filings_changed(); END;\n"
    "CREATE TEMP TRIGGER IF NOT EXISTS manual_exemplars_delete AFTER DELETE ON main.bookmark\n"
    "WHEN OLD.category_source = 'manual'\n"
    "BEGIN SELECT tallowpin_manual_filings_changed(); END;";

} // namespace

bool ManualExemplarCache::watch(sqlite3* connection)
{
    invalidate();
    watching_ = false;
    if (sqlite3_create_function_v2(connection, "tallowpin_manual_filings_changed", 0, SQLITE_UTF8, this,
                                   manualFilingsChanged, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        return false;
    if (!run(connection, insertTrigger) || !run(connection, otherTriggers)) {
        stopWatching(connection);
        return false;
    }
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
    // Without all three the cache could miss a change: none of them stays, and nothing kept is used.
    watching_ = false;
    invalidate();
    run(connection,
        "DROP TRIGGER IF EXISTS temp.manual_exemplars_insert;\n"
        "DROP TRIGGER IF EXISTS temp.manual_exemplars_update;\n"
        "DROP TRIGGER IF EXISTS temp.manual_exemplars_delete;");
}

bool ManualExemplarCache::setInsertWatchAside(sqlite3* connection)
{
    return watching_ && run(connection, "DROP TRIGGER IF EXISTS temp.manual_exemplars_insert");
}

void ManualExemplarCache::restoreInsertWatch(sqlite3* connection)
{
    if (watching_ && !run(connection, insertTrigger))
        stopWatching(connection);
}

ManualExemplarCache::Rows ManualExemplarCache::rows(int limit, qint64 dataVersion, const std::function<Rows()>& read)
{
    const std::lock_guard lock(mutex_);
    const quint64 generation = generation_.load();
    if (entry_ && entry_->generation == generation && entry_->limit == limit && entry_->dataVersion == dataVersion)
        return entry_->rows;
    Rows fresh = read();
    // A write on another thread while reading may or may not be in `fresh`: then nothing is kept.
    if (generation_.load() == generation)
        entry_ = Entry{limit, generation, dataVersion, fresh};
    else
        entry_.reset();
    return fresh;
}

} // namespace tallowpin
