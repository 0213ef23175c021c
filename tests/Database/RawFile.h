/*
 * Opens an SQLite file, creating it if it is absent, and keeps the connection for as long as the
 * object lives. exec runs statements whose rows do not matter. Reading goes through rows, which
 * flattens a result into lines of text; value, userVersion and the schema readers are built on it.
 * Failing to open the file, or to run or prepare a statement, throws std::runtime_error.
 */
#pragma once

// Direct access to a library file without the store, to build old files and inspect the schema.

#include <QFile>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tallowpin::test {

class RawFile {
public:
    explicit RawFile(const QString& path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr)
            != SQLITE_OK)
            throw std::runtime_error("cannot open test file");
    }
    ~RawFile() { sqlite3_close_v2(db_); }
    // The destructor closes db_, so a copy would close the same connection twice.
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    sqlite3* handle() const { return db_; }

    void exec(const QString& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is copied because the buffer belongs to SQLite and is freed before the
            // throw.
            const std::string message = error ? error : "unknown";
            sqlite3_free(error);
            throw std::runtime_error(message + " in: " + sql.toStdString());
        }
    }

    // Every row, every column as text ("NULL" for NULL), columns joined by "|".
    QStringList rows(const QString& sql)
    {
        QStringList out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql.toStdString());
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cells;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                // SQLite gives a null pointer for SQL NULL. The text is only valid until the next
                // step, and fromUtf8 copies it.
                const auto* text = sqlite3_column_text(st, i);
                cells << (text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QStringLiteral("NULL"));
            }
            out << cells.join(QLatin1Char('|'));
        }
        sqlite3_finalize(st);
        return out;
    }

    QString value(const QString& sql)
    {
        const QStringList r = rows(sql);
        return r.isEmpty() ? QString() : r.first();
    }

    int userVersion() { return value(QStringLiteral("PRAGMA user_version")).toInt(); }

    // name|type|notnull|default|pk of each column, in order.
    QStringList columns(const QString& table)
    {
        // NOTNULL is an SQLite keyword, so the column name is quoted. A column "id TEXT PRIMARY
        // KEY" reads as "id|TEXT|0|NULL|1".
        return rows(
            QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('%1')").arg(table));
    }

    QStringList columnNames(const QString& table)
    {
        return rows(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
    }

    // The whole schema, shadow tables of the full-text index included, as "type|name|sql" lines.
    QStringList schema()
    {
        // Sorting keeps the result independent of creation order. Automatic indexes have no SQL
        // and end in "NULL".
        return rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"));
    }

private:
    sqlite3* db_ = nullptr;
};

}   // namespace tallowpin::test
