/*
 * Keeps boards in the board table and their posts in board_item, where sort_order holds each
 * post's place on its board. Creation times are written as fractional seconds and turned back into
 * UTC dates when boards are listed, newest first. Adding posts appends them after the highest
 * place in use, and deleting a board leaves the posts themselves alone.
 */
#include "Database/Database.h"

#include "Models/Board.h"

#include <cmath>

namespace tallowpin {

namespace {

// A stored time in seconds since 1970; a value no date can hold reads as 1970.
QDateTime dateFromSeconds(double seconds)
{
    const double ms = seconds * 1000.0;
    // Checked before the rounding below, whose result is unspecified for a value that qint64
    // cannot hold.
    if (!std::isfinite(ms) || std::abs(ms) > 8.0e15)
        return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    // Rounded, not truncated: a product just under a whole millisecond would otherwise lose one.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), Qt::UTC);
}

}   // namespace

void Database::createBoard(const Board& board)
{
    run(QStringLiteral("INSERT INTO board (id, name, prompt, created_at) VALUES (?, ?, ?, ?)"),
        {board.id, board.name, board.prompt ? SQLValue(*board.prompt) : SQLValue(),
         double(board.createdAt.toMSecsSinceEpoch()) / 1000.0});
}

void Database::addToBoard(const QString& boardId, const QStringList& bookmarkIds)
{
    qint64 last = -1;
    forEachRow(QStringLiteral("SELECT COALESCE(MAX(sort_order), -1) FROM board_item WHERE board_id = ?"), {boardId},
               [&](const Statement& row) { last = columnInt(row, 0).value_or(-1); });
    if (bookmarkIds.isEmpty())
        return;
    // A post deleted since it was chosen is skipped (its number is still used up), instead of failing the
    // foreign key and stopping the batch part-way.
    Statement insert = prepare(QStringLiteral("INSERT OR IGNORE INTO board_item (board_id, bookmark_id, sort_order) "
                                              "SELECT ?, ?, ? WHERE EXISTS (SELECT 1 FROM bookmark WHERE id = ?)"));
    // With a highest place of 4 the new posts get 5, 6 and so on; an empty board yields -1, so its
    // first post gets 0.
    qint64 next = last + 1;
    for (const QString& bookmarkId : bookmarkIds) {
        bind(insert, {boardId, bookmarkId, next, bookmarkId});
        stepWriteAndReset(insert);
        ++next;
    }
}

void Database::deleteBoard(const QString& id)
{
    // Items go first, so that none is left naming a board already gone.
    run(QStringLiteral("DELETE FROM board_item WHERE board_id = ?"), {id});
    run(QStringLiteral("DELETE FROM board WHERE id = ?"), {id});
}

QList<Board> Database::boards()
{
    QList<Board> list;
    forEachRow(QStringLiteral("SELECT id, name, prompt, created_at FROM board ORDER BY created_at DESC"), {},
               [&](const Statement& row) {
                   Board b;
                   b.id = columnText(row, 0).value_or(QString());
                   b.name = columnText(row, 1).value_or(QString());
                   // Stays optional, unlike the name, so a missing prompt differs from an empty
                   // one.
                   b.prompt = columnText(row, 2);
                   b.createdAt = dateFromSeconds(columnDouble(row, 3).value_or(0.0));
                   list.append(std::move(b));
               });
    return list;
}

// An unknown board counts as 0, just like an empty one.
qint64 Database::boardItemCount(const QString& boardId)
{
    qint64 count = 0;
    forEachRow(QStringLiteral("SELECT COUNT(*) FROM board_item WHERE board_id = ?"), {boardId},
               [&](const Statement& row) { count = columnInt(row, 0).value_or(0); });
    return count;
}

}   // namespace tallowpin
