#pragma once

#include "Database/Database.h"
#include "Models/Bookmark.h"

#include <array>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tallowpin {

// The statements of the row writer, prepared on first use and reused for every post written through
// them. SQLite prepares one again by itself when the schema changed since.
struct WriterStatements {
    Database::Statement ftsRange;
    Database::Statement fetch;
    Database::Statement insert;
    std::unordered_map<quint32, Database::Statement> updates;   // by the set of changed columns
    Database::Statement rowid;
    Database::Statement ftsRead;
    Database::Statement ftsDelete;
    Database::Statement ftsInsert;
};

// The row reader and writer of whole posts for the length of one store call. Its statements are
// its own, finalized with the writer, or statements kept by the caller for every call.
class BookmarkWriter {
public:
    // With `deferFullText`, the writes keep each post's full-text row until flushFullText(): the
    // index takes the whole batch at once instead of post by post, which is much cheaper for it.
    explicit BookmarkWriter(Database& database, bool deferFullText = false)
        : db_(database), deferFullText_(deferFullText), st_(own_)
    {}
    BookmarkWriter(Database& database, WriterStatements& kept, bool deferFullText)
        : db_(database), deferFullText_(deferFullText), st_(kept)
    {}
    BookmarkWriter(const BookmarkWriter&) = delete;
    BookmarkWriter& operator=(const BookmarkWriter&) = delete;

    // A stored post as read for a merge: the record, its rowid, and the raw values of the writer's
    // columns (rowValues() order), which can differ from the record's written form when the stored
    // values are malformed or were written elsewhere.
    struct StoredPost {
        Bookmark bookmark;
        qint64 rowid = 0;
        Database::Values columns;
    };

    // The stored post, absent when there is no row. A read step that fails with an error throws
    // stepFailed, so that a failed read is never taken for a new post.
    std::optional<StoredPost> fetchStored(const QString& id);
    // Inserts a post that fetchStored() has just found absent in the same transaction, then its
    // full-text row. A row that exists after all fails with the constraint error.
    void insert(const Bookmark& bookmark);
    // The same, for a post its caller does not read again: a long text (longText or more) is let go
    // of (`bookmark.text` emptied) while its bytes are encoded, a part at a time, before the row is
    // written, so that the post's text does not lie in memory whole as a string beside its bytes and
    // SQLite's copies of them.
    // Its full-text row is kept back as bytes (with deferFullText) or written from them.
    void insertLettingGoOfText(Bookmark& bookmark);
    // Insert-or-update of the full row (keeping captured_at, decided_by, transcript and the vectors),
    // then the full-text row: insert() or update() as the stored row says.
    void write(const Bookmark& bookmark);
    // The outcome of writing the full row of `updated` over the stored one (keeping captured_at,
    // decided_by, transcript and the vectors) for a post that is stored, but only the columns whose
    // stored value differs are written, so unchanged indexed columns cost nothing. True when the
    // post's category was among them.
    bool update(const StoredPost& stored, const Bookmark& updated);
    // Replaces the full-text row of the post stored at `rowid` (a row that already holds exactly
    // these texts is left as it is).
    void refreshFTS(const Bookmark& bookmark, qint64 rowid);
    // Adds the row of a post to a full-text table known to have none for it (a rebuild).
    void insertFTS(const Bookmark& bookmark, qint64 rowid);
    // Replaces the full-text row of the stored post; nothing when it is not stored.
    void refreshFTS(const Bookmark& bookmark);
    // The rowid of the post stored with this id; absent when there is none.
    std::optional<qint64> storedRowid(const QString& id);
    // For a post read with its text cut after a write that changed neither its text, its quoted text
    // nor its note: brings the other columns of its full-text row up to date, the text column as
    // stored (never read into a string). True when done, or when the post is not stored; false when
    // the post has no full-text row.
    bool refreshFTSBesideText(const Bookmark& bookmark);

    // Writes the full-text rows that the writes kept back (the last one of each post).
    void flushFullText();

    // The 32 values of the row writer, in the order of its column list.
    static Database::Values rowValues(const Bookmark& bookmark);

    // The bytes a text is bound as (its UTF-8 up to its first NUL character), for a text its holder
    // lets go of, encoded in place of it: a part at a time, the pages of each part's characters handed
    // back to the system once encoded, so that the text is not held whole in both forms at once. The
    // bytes are written into room for the worst case, given back at the end. `text` is empty
    // afterwards. A text shared with another holder is encoded as a whole, that holder's copy kept.
    static QByteArray bytesLettingGoOf(QString& text);

private:
    Database::Statement& statement(Database::Statement& slot, const QString& sql);

    // `textBytes`, when given, are the bytes of the row's text (which is then empty).
    void writeFullTextRow(qint64 rowid, const Database::FullTextRow& row, const QByteArray* textBytes = nullptr);
    void insertRow(const Bookmark& bookmark, QString* letGoOf);
    // The full-text entry of a post, kept back or written now.
    void fullText(qint64 rowid, const Bookmark& bookmark, bool inserted);
    // A full-text row as it is bound, column by column in the order of the table: each text's UTF-8
    // up to its first NUL character, as Database::bind binds a text. A post's text can be hundreds of
    // MiB: it is encoded once, compared with the stored row where SQLite holds it, and bound from
    // these same bytes.
    using BoundFullTextRow = std::array<QByteArray, 8>;
    BoundFullTextRow bound(const Database::FullTextRow& row, const QByteArray* textBytes = nullptr);
    void insertFullTextRow(qint64 rowid, const Database::FullTextRow& row, const QByteArray* textBytes = nullptr);
    void insertFullTextRow(qint64 rowid, const BoundFullTextRow& bytes);

    // A text at least this long is encoded once for the post's row and its full-text row, which
    // holds the same string when the text needs no cleaning.
    static constexpr qsizetype longText = 1 << 20;
    // The bytes `text` is bound as; those of the last long text are kept for the next bind of the
    // same string, until forgetEncodedText().
    QByteArray textBytes(const QString& text);
    void forgetEncodedText();
    // Binds a row's values with the text at `textParameter` (1-based; none when 0) bound from
    // textBytes(), whose bytes `bytes` keeps alive for the step.
    void bindRow(Database::Statement& st, Database::Values values, int textParameter, const QString& text,
                 QByteArray& bytes);

    Database& db_;
    bool deferFullText_ = false;
    // A full-text row kept back; `inserted` when its post was inserted just now, under a rowid that
    // the full-text table most likely has no row for.
    struct PendingRow {
        qint64 rowid = 0;
        Database::FullTextRow row;
        bool inserted = false;
        std::optional<QByteArray> textBytes;   // the row's text as bytes alone (see insertLettingGoOfText)
    };
    std::vector<PendingRow> pending_;
    QString encodedText_;
    QByteArray encodedBytes_;
    WriterStatements own_;
    WriterStatements& st_;
};

}   // namespace tallowpin
