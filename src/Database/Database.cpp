#include "Database/Database.h"

#include "Database/BookmarkWriter.h"
#include "Database/KeptReads.h"
#include "Database/LogCheckpointer.h"
#include "Database/LogWriteBuffer.h"
#include "Database/ManualExemplarCache.h"
#include "Database/StoredJson.h"

#include "Models/LinkItem.h"
#include "Models/MediaItem.h"
#include "Models/QuotedTweet.h"

#include <QFile>
#include <QJsonDocument>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>

namespace tallowpin {

namespace {

// SQLite's settings for the whole process, made once before its first use. Its count of the memory it
// holds is left off: with it, every allocation and release of any connection takes one global lock
// and asks the allocator for the block's size (about 4 % of a merge's instructions), and nothing here
// reads that count or sets a heap limit that would need it.
void configureSqliteOnce()
{
    static const bool configured = [] {
        // Fails harmlessly when SQLite was already started by someone else in the process.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_initialize() == SQLITE_OK;
    }();
    (void)configured;
}

QString messageOf(sqlite3* db)
{
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? QString::fromUtf8(message) : QStringLiteral("unknown");
}

// The first keyword of a statement's text, after blanks; empty when it begins with anything else.
QStringView firstKeyword(const QString& sql)
{
    qsizetype begin = 0;
    while (begin < sql.size() && sql.at(begin).isSpace())
        ++begin;
    qsizetype end = begin;
    while (end < sql.size() && sql.at(end).isLetter())
        ++end;
    return QStringView(sql).sliced(begin, end - begin);
}

bool isOneOf(QStringView keyword, std::initializer_list<QLatin1StringView> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](QLatin1StringView word) { return keyword.compare(word, Qt::CaseInsensitive) == 0; });
}

// The statements that read or write rows, which a change of the schema cannot make wrong (SQLite
// compiles them again when it has to): the ones kept for another use.
bool isKeptKind(QStringView keyword)
{
    return isOneOf(keyword,
                   {QLatin1StringView("SELECT"), QLatin1StringView("INSERT"), QLatin1StringView("UPDATE"),
                    QLatin1StringView("DELETE"), QLatin1StringView("REPLACE"), QLatin1StringView("WITH"),
                    QLatin1StringView("VALUES"), QLatin1StringView("PRAGMA")});
}

bool isTransactionControl(QStringView keyword)
{
    return isOneOf(keyword,
                   {QLatin1StringView("BEGIN"), QLatin1StringView("COMMIT"), QLatin1StringView("END"),
                    QLatin1StringView("ROLLBACK"), QLatin1StringView("SAVEPOINT"), QLatin1StringView("RELEASE")});
}

// Whether a script can change the schema: anything but one statement of the kept kinds or of
// transaction control (a second statement after a semicolon counts as a change).
bool mayChangeSchema(const QString& script)
{
    const QStringView keyword = firstKeyword(script);
    if (!isKeptKind(keyword) && !isTransactionControl(keyword))
        return true;
    const qsizetype semicolon = script.indexOf(u';');
    if (semicolon < 0)
        return false;
    for (qsizetype i = semicolon + 1; i < script.size(); ++i) {
        if (!script.at(i).isSpace())
            return true;
    }
    return false;
}

}   // namespace

// ---- Kept statements -------------------------------------------------------------------------------

// The finalized statements of one connection, by SQL text, each reset and without bindings. Lives on
// the connection's thread like the connection. A drop (the schema may have changed) finalizes what
// is kept and starts a new generation: a statement taken before it is finalized when it is done.
class Database::StatementCache {
public:
    explicit StatementCache(int limit) : limit_(limit) {}
    ~StatementCache() { close(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    quint64 generation() const { return generation_; }

    // A kept statement of `sql`, which is no longer kept; null when there is none.
    sqlite3_stmt* take(const QString& sql)
    {
        const auto found = kept_.find(sql);
        if (found == kept_.end())
            return nullptr;
        sqlite3_stmt* handle = found->back().handle;
        found->pop_back();
        if (found->empty())
            kept_.erase(found);
        --count_;
        return handle;
    }

    // The statement of `sql` back, taken in `generation`: kept, or finalized when it is of an older
    // generation, when the cache is closed or when the text has enough kept already.
    void giveBack(const QString& sql, sqlite3_stmt* handle, quint64 generation)
    {
        if (!open_ || generation != generation_) {
            sqlite3_finalize(handle);
            return;
        }
        // Reset first: a statement stepped halfway through holds a read of the file until then.
        sqlite3_reset(handle);
        sqlite3_clear_bindings(handle);
        std::vector<Kept>& same = kept_[sql];
        if (same.size() >= keptPerText) {
            sqlite3_finalize(handle);
            return;
        }
        same.push_back(Kept{handle, ++uses_});
        if (++count_ > limit_)
            dropLeastRecent();
    }

    // Finalizes every kept statement; those in use are finalized when they are done.
    void dropAll()
    {
        ++generation_;
        for (const std::vector<Kept>& same : std::as_const(kept_)) {
            for (const Kept& kept : same)
                sqlite3_finalize(kept.handle);
        }
        kept_.clear();
        count_ = 0;
    }

    // Keeps nothing from now on.
    void close()
    {
        dropAll();
        open_ = false;
    }

private:
    // A nested read of the same SQL needs a second one now and then; more are seldom asked for.
    static constexpr size_t keptPerText = 2;

    struct Kept {
        sqlite3_stmt* handle = nullptr;
        quint64 lastUse = 0;
    };

    void dropLeastRecent()
    {
        auto oldest = kept_.end();
        size_t index = 0;
        quint64 lastUse = std::numeric_limits<quint64>::max();
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            for (size_t i = 0; i < it->size(); ++i) {
                if ((*it)[i].lastUse < lastUse) {
                    lastUse = (*it)[i].lastUse;
                    oldest = it;
                    index = i;
                }
            }
        }
        if (oldest == kept_.end())
            return;
        sqlite3_finalize((*oldest)[index].handle);
        oldest->erase(oldest->begin() + qsizetype(index));
        if (oldest->empty())
            kept_.erase(oldest);
        --count_;
    }

    const int limit_;
    QHash<QString, std::vector<Kept>> kept_;
    int count_ = 0;
    quint64 uses_ = 0;
    quint64 generation_ = 0;
    bool open_ = true;
};

// ---- Statement ------------------------------------------------------------------------------------

Database::Statement& Database::Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        finalize();
        handle_ = std::exchange(other.handle_, nullptr);
        bound_ = std::move(other.bound_);
        keeper_ = std::move(other.keeper_);
        sql_ = std::move(other.sql_);
        generation_ = other.generation_;
    }
    return *this;
}

int Database::Statement::step()
{
    return handle_ ? sqlite3_step(handle_) : SQLITE_MISUSE;
}

bool Database::Statement::next()
{
    return step() == SQLITE_ROW;
}

void Database::Statement::reset()
{
    if (handle_) {
        sqlite3_reset(handle_);
        sqlite3_clear_bindings(handle_);
    }
    bound_.clear();
}

void Database::Statement::finalize()
{
    if (handle_) {
        // Its bindings are cleared before the bytes they point to go.
        if (keeper_)
            keeper_->giveBack(sql_, handle_, generation_);
        else
            sqlite3_finalize(handle_);
        handle_ = nullptr;
    }
    bound_.clear();
    keeper_.reset();
    sql_.clear();
}

// ---- Connection ------------------------------------------------------------------------------------

void Database::ConnectionCloser::operator()(sqlite3* db) const
{
    // Defers the close until any statement still alive is finalized.
    sqlite3_close_v2(db);
}

Database::Database(const QString& path, FullTextCheck fullTextCheck)
    : manualExemplarCache_(std::make_unique<ManualExemplarCache>()), kept_(std::make_unique<KeptReads>()),
      statements_(std::make_shared<StatementCache>(keptStatementLimit))
{
    configureSqliteOnce();
    sqlite3* raw = nullptr;
    // The log's writes of a commit go to the file together (see LogWriteBuffer).
    const int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, LogWriteBuffer::vfsName());
    if (rc != SQLITE_OK) {
        const QString message = raw ? messageOf(raw) : QStringLiteral("unknown");
        if (raw)
            sqlite3_close_v2(raw);
        throw DatabaseError::openFailed(message);
    }
    db_.reset(raw);

    execRaw(QStringLiteral("PRAGMA journal_mode = WAL"));
    execRaw(QStringLiteral("PRAGMA synchronous = NORMAL"));
    // The log is copied back into the file once it holds 8,000 pages (32 MiB of 4 KiB pages) instead of
    // SQLite's 1,000: a large import writes the same index pages again in batch after batch, and each
    // is then copied back once per checkpoint instead of once every few batches. The copy runs on a
    // thread of its own, so that the commit that fills the log (an ingest's, say) does not wait for it
    // and for its flush to disk. After a checkpoint the log file is cut back to that size.
    execRaw(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(logCheckpointPages));
    execRaw(QStringLiteral("PRAGMA journal_size_limit = %1").arg(logLimitBytes));
    if (const char* file = sqlite3_db_filename(db_.get(), "main"); file && *file && isWriteAheadLogged()) {
        checkpointer_ = std::make_unique<LogCheckpointer>(QByteArray(file));
        checkpointer_->watch(db_.get(), logCheckpointPages);
    }
    execRaw(QStringLiteral("PRAGMA foreign_keys = ON"));
    // Sorts, statement journals and other transient structures stay in memory instead of files in
    // /var/tmp, which a large merge would otherwise write megabytes to per batch.
    execRaw(QStringLiteral("PRAGMA temp_store = MEMORY"));
    migrate();
    // Only a file of the current version is ours to fix; any other is left as it is.
    if (userVersion() == schemaVersion) {
        if (fullTextCheck == FullTextCheck::atOpen)
            alignFullTextIndex();
        else
            execRaw(fullTextTableStatement());
        addQueryIndexes();
        // Only the current schema has every column the triggers name; other files read from the file.
        manualExemplarCache_->watch(db_.get());
    }
    // The page cache (see mergeCacheKiB), set after the scans of the opening, which only stream
    // through the file. It starts wide and narrows like after a merge: the first reads (the first
    // page, the counts) bring in the index pages that an import right after the start writes to, as
    // when the browser extension sends what it saved while the application was closed.
    setPageCacheKiB(mergeCacheKiB);
    lastMerge_ = std::chrono::steady_clock::now();
}

static_assert(Database::mergeLogLimitBytes
              >= (LogCheckpointer::backlogFactor + 1) * qint64(Database::logCheckpointPages) * (4096 + 24));

void Database::setPageCacheKiB(int kib)
{
    // A negative size is in KiB. A smaller size frees the unused pages beyond it at once.
    execRaw(QStringLiteral("PRAGMA cache_size = -%1").arg(kib));
    wideCache_ = kib > readCacheKiB;
    // While posts are merged the log is not cut back after a checkpoint. Under a run of merges the
    // checkpointer's copy never catches up with the commits, so the log grows until a commit copies
    // it itself (see LogCheckpointer); cutting it back then only has the file system free the pages
    // that the very next commits take anew. Once the merges are over it is cut back as before.
    execRaw(QStringLiteral("PRAGMA journal_size_limit = %1").arg(wideCache_ ? mergeLogLimitBytes : logLimitBytes));
}

void Database::narrowCacheAfterMerges()
{
    if (!wideCache_ || merges_ > 0 || std::chrono::steady_clock::now() - lastMerge_ < mergeCacheHold_)
        return;
    wideCache_ = false;   // before the pragma's own statement comes through here
    setPageCacheKiB(readCacheKiB);
}

Database::~Database()
{
    // What is kept is finalized now, and what the members still hold when they go: the connection
    // closes once the last of them is finalized.
    statements_->close();
}

bool Database::isWriteAheadLogged()
{
    bool wal = false;
    sqlite3_exec(
        db_.get(), "PRAGMA journal_mode",
        [](void* out, int, char** values, char**) {
            *static_cast<bool*>(out) = values[0] && sqlite3_stricmp(values[0], "wal") == 0;
            return 0;
        },
        &wal, nullptr);
    return wal;
}

int Database::completeLogCheckpoints() const
{
    return checkpointer_ ? checkpointer_->completeCheckpoints() : 0;
}

// ---- Primitives ------------------------------------------------------------------------------------

void Database::execRaw(const QString& sql)
{
    if (mayChangeSchema(sql))
        statements_->dropAll();
    char* error = nullptr;
    const int rc = sqlite3_exec(db_.get(), sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QStringLiteral("unknown");
        sqlite3_free(error);
        throw DatabaseError::stepFailed(message + QStringLiteral(" \u2014 ") + sql, rc);
    }
    sqlite3_free(error);
}

Database::Statement Database::prepare(const QString& sql)
{
    narrowCacheAfterMerges();
    const auto kept = [&](sqlite3_stmt* handle) {
        Statement statement(handle);
        statement.keeper_ = statements_;
        statement.sql_ = sql;
        statement.generation_ = statements_->generation();
        return statement;
    };
    if (sqlite3_stmt* handle = statements_->take(sql))
        return kept(handle);
    const QStringView keyword = firstKeyword(sql);
    const bool keep = isKeptKind(keyword);
    if (!keep && !isTransactionControl(keyword))
        statements_->dropAll();
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(db_.get(), utf8.constData(), int(utf8.size()),
                                      keep ? SQLITE_PREPARE_PERSISTENT : 0, &statement, nullptr);
    if (rc != SQLITE_OK || !statement) {
        const QString message = errorMessage();
        sqlite3_finalize(statement);
        throw DatabaseError::prepareFailed(message, sql);
    }
    return keep ? kept(statement) : Statement(statement);
}

void Database::bind(Statement& statement, const Values& values)
{
    sqlite3_stmt* h = statement.handle();
    if (!h)
        return;
    // The statement keeps the bytes it is bound to, so SQLite need not copy them.
    std::vector<QByteArray> bound;
    bound.reserve(values.size());
    int index = 1;
    for (const SQLValue& value : values) {
        if (const QString* text = value.asText()) {
            QByteArray utf8 = text->toUtf8();
            const size_t length = strnlen(utf8.constData(), size_t(utf8.size()));
            sqlite3_bind_text(h, index, utf8.constData(), int(length), SQLITE_STATIC);
            bound.push_back(std::move(utf8));
        } else if (const qint64* i = value.asInt()) {
            sqlite3_bind_int64(h, index, *i);
        } else if (const double* d = value.asDouble()) {
            sqlite3_bind_double(h, index, *d);
        } else if (const QByteArray* blob = value.asBlob()) {
            if (blob->isEmpty()) {
                sqlite3_bind_zeroblob(h, index, 0);
            } else {
                // A shared copy: the caller's values may go before the statement runs.
                bound.push_back(*blob);
                sqlite3_bind_blob(h, index, bound.back().constData(), int(bound.back().size()), SQLITE_STATIC);
            }
        } else {
            sqlite3_bind_null(h, index);
        }
        ++index;
    }
    // Parameters beyond these keep what they were bound to before.
    if (index <= sqlite3_bind_parameter_count(h))
        std::move(statement.bound_.begin(), statement.bound_.end(), std::back_inserter(bound));
    statement.bound_ = std::move(bound);
}

void Database::run(const QString& sql, const Values& values)
{
    Statement statement = prepare(sql);
    bind(statement, values);
    stepWrite(statement);
}

void Database::stepWrite(Statement& statement)
{
    const int rc = statement.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const QString message = errorMessage();
        statement.finalize();
        throw DatabaseError::stepFailed(message, rc);
    }
    statement.finalize();
}

void Database::stepWriteAndReset(Statement& statement)
{
    const int rc = statement.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const QString message = errorMessage();
        statement.reset();
        throw DatabaseError::stepFailed(message, rc);
    }
    statement.reset();
}

std::optional<QString> Database::columnText(const Statement& statement, int index)
{
    const unsigned char* text = sqlite3_column_text(statement.handle(), index);
    if (!text)
        return std::nullopt;
    const int length = sqlite3_column_bytes(statement.handle(), index);
    return QString::fromUtf8(reinterpret_cast<const char*>(text), length);
}

std::optional<QByteArray> Database::columnBlob(const Statement& statement, int index)
{
    const void* bytes = sqlite3_column_blob(statement.handle(), index);
    const int length = sqlite3_column_bytes(statement.handle(), index);
    if (!bytes || length <= 0)
        return std::nullopt;
    return QByteArray(static_cast<const char*>(bytes), length);
}

std::optional<qint64> Database::columnInt(const Statement& statement, int index)
{
    if (columnIsNull(statement, index))
        return std::nullopt;
    return sqlite3_column_int64(statement.handle(), index);
}

std::optional<double> Database::columnDouble(const Statement& statement, int index)
{
    if (columnIsNull(statement, index))
        return std::nullopt;
    return sqlite3_column_double(statement.handle(), index);
}

bool Database::columnIsNull(const Statement& statement, int index)
{
    return sqlite3_column_type(statement.handle(), index) == SQLITE_NULL;
}

QStringList Database::queryTexts(const QString& sql, const Values& values)
{
    QStringList texts;
    forEachRow(sql, values, [&](const Statement& row) {
        if (auto text = columnText(row, 0))
            texts.append(std::move(*text));
    });
    return texts;
}

qint64 Database::changes() const
{
    return sqlite3_changes64(db_.get());
}

bool Database::inTransaction() const
{
    return sqlite3_get_autocommit(db_.get()) == 0;
}

struct Database::MarkStatements {
    Statement schemaVersion;
    Statement dataVersion;
    Statement triggers;
};

Database::MarkStatements& Database::markStatements()
{
    if (!markStatements_)
        markStatements_ = std::make_unique<MarkStatements>();
    return *markStatements_;
}

std::optional<qint64> Database::keptInt(Statement& slot, const char* sql)
{
    if (!slot)
        slot = prepare(QString::fromLatin1(sql));
    std::optional<qint64> value;
    if (slot.next())
        value = columnInt(slot, 0);
    slot.reset();   // also ends the read it began
    return value;
}

std::optional<LibraryMark> Database::libraryMark()
{
    if (inTransaction())
        return std::nullopt;
    LibraryMark mark;
    mark.changes = sqlite3_total_changes64(db_.get());
    mark.schemaVersion = keptInt(markStatements().schemaVersion, "PRAGMA schema_version").value_or(0);
    mark.dataVersion = keptInt(markStatements().dataVersion, "PRAGMA data_version").value_or(0);
    return mark;
}

bool Database::hasForeignTriggers()
{
    // Those of the manual exemplars' cache only call a function.
    static const QByteArray sql =
        QByteArray("SELECT count(*) FROM (SELECT name FROM sqlite_temp_schema WHERE type = 'trigger'\n"
                   "    AND name NOT IN (")
        + ManualExemplarCache::ownTriggerNames()
        + ")\n  UNION ALL SELECT name FROM sqlite_schema WHERE type = 'trigger')";
    return keptInt(markStatements().triggers, sql.constData()).value_or(1) != 0;
}

QString Database::errorMessage() const
{
    return messageOf(db_.get());
}

void Database::rollbackQuietly()
{
    if (inTransaction())
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Database::Transaction::Transaction(Database& db) : db_(db)
{
    db_.execRaw(QStringLiteral("BEGIN"));
}

Database::Transaction::~Transaction()
{
    if (!finished_)
        db_.rollbackQuietly();
}

Database::ReadTransaction::ReadTransaction(Database& db) : db_(db)
{
    if (db_.inTransaction())
        return;
    db_.execRaw(QStringLiteral("BEGIN"));
    began_ = true;
}

Database::ReadTransaction::~ReadTransaction()
{
    // Nothing was written in it, so ending it only gives the snapshot back.
    if (began_)
        db_.rollbackQuietly();
}

void Database::Transaction::commit()
{
    finished_ = true;
    try {
        db_.execRaw(QStringLiteral("COMMIT"));
    } catch (const DatabaseError&) {
        db_.rollbackQuietly();
        throw;
    }
}

// ---- JSON ------------------------------------------------------------------------------------------

QString Database::encodeJSON(const QJsonArray& value)
{
    return QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
}

QString Database::encodeJSON(const QJsonObject& value)
{
    return QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
}

// The records' columns are written straight from them where that gives the same text.
QString Database::encodeJSON(const QStringList& value)
{
    if (std::optional<QString> text = StoredJson::textList(value))
        return std::move(*text);
    return encodeJSON(QJsonArray::fromStringList(value));
}

QString Database::encodeJSON(const QList<MediaItem>& value)
{
    if (std::optional<QString> text = StoredJson::mediaList(value))
        return std::move(*text);
    return encodeJSON(MediaItem::toJsonArray(value));
}

QString Database::encodeJSON(const QList<LinkItem>& value)
{
    if (std::optional<QString> text = StoredJson::linkList(value))
        return std::move(*text);
    return encodeJSON(LinkItem::toJsonArray(value));
}

QString Database::encodeJSON(const QuotedTweet& value)
{
    if (std::optional<QString> text = StoredJson::quoted(value))
        return std::move(*text);
    return encodeJSON(value.toJson());
}

namespace {

std::optional<QJsonDocument> parseDocument(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    return document;
}

}   // namespace

template <>
std::optional<QJsonArray> Database::decodeJSON<QJsonArray>(const std::optional<QString>& text)
{
    // Most list columns hold an empty list; spare them the parser.
    if (text && *text == QLatin1String("[]"))
        return QJsonArray();
    auto document = parseDocument(text);
    if (!document || !document->isArray())
        return std::nullopt;
    return document->array();
}

template <>
std::optional<QJsonObject> Database::decodeJSON<QJsonObject>(const std::optional<QString>& text)
{
    auto document = parseDocument(text);
    if (!document || !document->isObject())
        return std::nullopt;
    return document->object();
}

template <>
std::optional<QStringList> Database::decodeJSON<QStringList>(const std::optional<QString>& text)
{
    auto array = decodeJSON<QJsonArray>(text);
    if (!array)
        return std::nullopt;
    QStringList list;
    list.reserve(array->size());
    for (const QJsonValue& element : *array) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

template <>
std::optional<QList<MediaItem>> Database::decodeJSON<QList<MediaItem>>(const std::optional<QString>& text)
{
    auto array = decodeJSON<QJsonArray>(text);
    if (!array)
        return std::nullopt;
    return MediaItem::fromJsonArray(*array);
}

template <>
std::optional<QList<LinkItem>> Database::decodeJSON<QList<LinkItem>>(const std::optional<QString>& text)
{
    auto array = decodeJSON<QJsonArray>(text);
    if (!array)
        return std::nullopt;
    return LinkItem::fromJsonArray(*array);
}

template <>
std::optional<QuotedTweet> Database::decodeJSON<QuotedTweet>(const std::optional<QString>& text)
{
    auto object = decodeJSON<QJsonObject>(text);
    if (!object)
        return std::nullopt;
    return QuotedTweet::fromJson(*object);
}

}   // namespace tallowpin
