/*
 * Builds the three kinds of database error, each through its own factory, and composes the
 * readable text once at construction so that the accessors only hand out stored strings.
 */
#include "Database/DatabaseError.h"

#include <sqlite3.h>

namespace tallowpin {

DatabaseError::DatabaseError(Kind kind, QString message, QString sql, int resultCode)
    : kind_(kind), resultCode_(resultCode), message_(std::move(message)), sql_(std::move(sql))
{
    switch (kind_) {
    case Kind::openFailed:
        description_ = QStringLiteral("DB open failed: ") + message_;
        break;
    case Kind::prepareFailed:
        description_ = QStringLiteral("DB prepare failed: ") + message_ + QStringLiteral(" \u2014 ") + sql_;
        break;
    case Kind::stepFailed:
        description_ = QStringLiteral("DB step failed: ") + message_;
        break;
    }
    // The UTF-8 bytes are kept in a member because what() returns a pointer into them, which must
    // stay valid as long as the exception does.
    what_ = description_.toUtf8();
}

DatabaseError DatabaseError::openFailed(const QString& message)
{
    return DatabaseError(Kind::openFailed, message, QString());
}

DatabaseError DatabaseError::prepareFailed(const QString& message, const QString& sql)
{
    return DatabaseError(Kind::prepareFailed, message, sql);
}

DatabaseError DatabaseError::stepFailed(const QString& message, int resultCode)
{
    return DatabaseError(Kind::stepFailed, message, QString(), resultCode);
}

bool DatabaseError::isStorageFull() const
{
    // SQLite's extended codes carry the primary code in their low byte, so masking matches both
    // forms. The default code 0 gives false.
    return (resultCode_ & 0xff) == SQLITE_FULL;
}

}   // namespace tallowpin
