#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace tallowpin {

// The only failure the store reports. `description()` is the user-visible text.
class DatabaseError : public std::exception {
public:
    enum class Kind { openFailed, prepareFailed, stepFailed };

    // "DB open failed: " + message
    static DatabaseError openFailed(const QString& message);
    // "DB prepare failed: " + message + " — " + statement
    static DatabaseError prepareFailed(const QString& message, const QString& sql);
    // "DB step failed: " + message; `resultCode` is SQLite's code of the failure, when known.
    static DatabaseError stepFailed(const QString& message, int resultCode = 0);

    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }
    // The statement text of a prepare failure; empty for the other kinds.
    const QString& sql() const { return sql_; }
    const QString& description() const { return description_; }
    // The failure was for lack of room: the disk (or the file's size limit) is full.
    bool isStorageFull() const;
    const char* what() const noexcept override { return what_.constData(); }

private:
    DatabaseError(Kind kind, QString message, QString sql, int resultCode = 0);

    Kind kind_;
    int resultCode_ = 0;
    QString message_;
    QString sql_;
    QString description_;
    QByteArray what_;
};

}   // namespace tallowpin
