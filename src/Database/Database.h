#pragma once

#include "Database/DatabaseError.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tallowpin {

struct LinkItem;
struct MediaItem;
struct QuotedTweet;

// The one connection to the library file. A plain synchronous class: DatabaseQueue runs it on its own
// thread, tests call it directly. Every operation throws DatabaseError; none writes a log.
//
// Conventions of every operation built on the primitives below:
// - statements are prepared, bound, stepped and finalized within one call; none outlives it;
// - a query reads while SQLite returns a row; any other step result just ends the reading;
// - a write accepts "row" or "done"; anything else throws stepFailed with SQLite's message;
// - only the batch merge runs in a transaction.
//
// The declarations are grouped by area; each area lives in its own Database<Area>.cpp.
class Database {
public:
    // ---------------------------------------------------------------------------------------------
    // Connection and primitives (Database.cpp)
    // ---------------------------------------------------------------------------------------------

    // One bound parameter: text, 64-bit integer, double, blob or NULL.
    class SQLValue {
    public:
        enum class Kind { text, intValue, doubleValue, blob, null };

        SQLValue() = default;   // NULL
        SQLValue(std::nullptr_t) {}
        SQLValue(const QString& v) : value_(v) {}
        SQLValue(QString&& v) : value_(std::move(v)) {}
        SQLValue(const char* v) : value_(QString::fromUtf8(v)) {}
        SQLValue(int v) : value_(qint64(v)) {}
        SQLValue(long v) : value_(qint64(v)) {}
        SQLValue(qint64 v) : value_(v) {}
        SQLValue(double v) : value_(v) {}
        SQLValue(const QByteArray& v) : value_(v) {}
        // An absent optional binds NULL.
        SQLValue(const std::optional<QString>& v) { if (v) value_ = *v; }
        SQLValue(const std::optional<qint64>& v) { if (v) value_ = *v; }
        SQLValue(const std::optional<double>& v) { if (v) value_ = *v; }
        SQLValue(const std::optional<QByteArray>& v) { if (v) value_ = *v; }

        static SQLValue text(const QString& v) { return SQLValue(v); }
        static SQLValue intValue(qint64 v) { return SQLValue(v); }
        static SQLValue doubleValue(double v) { return SQLValue(v); }
        static SQLValue blob(const QByteArray& v) { return SQLValue(v); }
        static SQLValue null() { return SQLValue(); }

        Kind kind() const { return Kind(value_.index() == 0 ? 4 : value_.index() - 1); }
        bool isNull() const { return value_.index() == 0; }
        const QString* asText() const { return std::get_if<QString>(&value_); }
        const qint64* asInt() const { return std::get_if<qint64>(&value_); }
        const double* asDouble() const { return std::get_if<double>(&value_); }
        const QByteArray* asBlob() const { return std::get_if<QByteArray>(&value_); }

        bool operator==(const SQLValue&) const = default;

    private:
        std::variant<std::monostate, QString, qint64, double, QByteArray> value_;
    };

    using Values = std::vector<SQLValue>;

    // A compiled statement; finalized when it goes out of scope (or by finalize()).
    class Statement {
    public:
        Statement() = default;
        explicit Statement(sqlite3_stmt* handle) : handle_(handle) {}
        ~Statement() { finalize(); }
        Statement(Statement&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
        Statement& operator=(Statement&& other) noexcept;
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        sqlite3_stmt* handle() const { return handle_; }
        explicit operator bool() const { return handle_ != nullptr; }

        // One step; SQLite's result code.
        int step();
        // Steps once; true when a row is ready. Any other result (done or an error) ends the reading.
        bool next();
        // Makes the statement ready to run again with new bindings, within the same call.
        void reset();
        void finalize();

    private:
        sqlite3_stmt* handle_ = nullptr;
    };

    // Opens (creating when missing) the file and brings it to the current schema version.
    explicit Database(const QString& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs one or more statements without parameters or results. A failure throws stepFailed with
    // SQLite's message, " — " and the whole script.
    void execRaw(const QString& sql);
    // Compiles one statement; prepareFailed when SQLite reports an error or gives no statement.
    Statement prepare(const QString& sql);
    // Binds values to parameters 1, 2, 3 ... in order; reports nothing. Text is bound up to its first
    // NUL character; an empty blob binds a zero-length blob, not NULL.
    static void bind(Statement& statement, const Values& values);
    // Prepare, bind, one write step, finalize.
    void run(const QString& sql, const Values& values = {});
    // Steps a prepared write once: "row" or "done" pass; anything else finalizes the statement and
    // throws stepFailed with SQLite's message.
    void stepWrite(Statement& statement);
    // Like stepWrite, but resets the statement instead of finalizing it, so it can run again.
    void stepWriteAndReset(Statement& statement);

    // The column as UTF-8 text; absent for NULL.
    static std::optional<QString> columnText(const Statement& statement, int index);
    // The column's bytes; absent for NULL and for a zero-length value.
    static std::optional<QByteArray> columnBlob(const Statement& statement, int index);
    // Absent only for NULL; other values convert as SQLite converts them.
    static std::optional<qint64> columnInt(const Statement& statement, int index);
    static std::optional<double> columnDouble(const Statement& statement, int index);
    static bool columnIsNull(const Statement& statement, int index);

    // Prepares and binds `sql`, then calls onRow(statement) for every row. Reading stops quietly at
    // the first step that does not give a row.
    template <typename F>
    void forEachRow(const QString& sql, const Values& values, F&& onRow)
    {
        Statement statement = prepare(sql);
        bind(statement, values);
        while (statement.next())
            onRow(statement);
    }
    // The first column of every row as text, skipping NULLs.
    QStringList queryTexts(const QString& sql, const Values& values = {});

    // Rows changed by the last write; whether a transaction is open; the raw connection.
    qint64 changes() const;
    bool inTransaction() const;
    sqlite3* handle() const { return db_.get(); }
    // SQLite's current message for the connection ("unknown" when it has none).
    QString errorMessage() const;
    // Rolls back the open transaction, if any, ignoring errors.
    void rollbackQuietly();

    // JSON text of a value, compact. "[]" when the value cannot be encoded.
    static QString encodeJSON(const QJsonArray& value);
    static QString encodeJSON(const QJsonObject& value);
    static QString encodeJSON(const QStringList& value);
    static QString encodeJSON(const QList<MediaItem>& value);
    static QString encodeJSON(const QList<LinkItem>& value);
    static QString encodeJSON(const QuotedTweet& value);
    // Decodes the whole text as T; absent for absent text and for any decoding failure. Defined for
    // QStringList, QList<MediaItem>, QList<LinkItem>, QuotedTweet, QJsonArray and QJsonObject.
    template <typename T>
    static std::optional<T> decodeJSON(const std::optional<QString>& text);

    // ---------------------------------------------------------------------------------------------
    // Schema and migrations (DatabaseSchema.cpp)
    // ---------------------------------------------------------------------------------------------

    static constexpr int schemaVersion = 10;
    // The ladder: the script of step n at index n - 1. Each ends by setting user_version to n.
    static const QStringList& migrationSteps();
    // PRAGMA user_version; 0 when it cannot be read.
    int userVersion();

private:
    struct ConnectionCloser {
        void operator()(sqlite3* db) const;
    };

    // Runs every step above the file's version, each in its own transaction.
    void migrate();

    std::unique_ptr<sqlite3, ConnectionCloser> db_;
};

template <> std::optional<QJsonArray> Database::decodeJSON<QJsonArray>(const std::optional<QString>&);
template <> std::optional<QJsonObject> Database::decodeJSON<QJsonObject>(const std::optional<QString>&);
template <> std::optional<QStringList> Database::decodeJSON<QStringList>(const std::optional<QString>&);
template <> std::optional<QList<MediaItem>> Database::decodeJSON<QList<MediaItem>>(const std::optional<QString>&);
template <> std::optional<QList<LinkItem>> Database::decodeJSON<QList<LinkItem>>(const std::optional<QString>&);
template <> std::optional<QuotedTweet> Database::decodeJSON<QuotedTweet>(const std::optional<QString>&);

} // namespace tallowpin
