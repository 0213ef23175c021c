#pragma once

#include "Database/DatabaseError.h"
#include "Database/StoreResult.h"
#include "Models/Board.h"
#include "Models/BookmarkQuery.h"
#include "Models/Category.h"
#include "Models/SidebarCounts.h"
#include "Models/TagCount.h"
#include "Models/EmbeddingCandidate.h"
#include "Models/EnrichmentStatus.h"
#include "Models/Exemplar.h"
#include "Models/OptionalText.h"
#include "Models/PackedText.h"
#include "Models/FeaturePrintCandidate.h"
#include "Models/ManualExample.h"
#include "Models/MediaItem.h"
#include "Models/PivotCandidate.h"
#include "Models/Vector.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tallowpin {

struct Bookmark;
struct LinkItem;
struct MediaItem;
struct QuotedTweet;
class BookmarkWriter;
class LogCheckpointer;
class ManualExemplarCache;
struct KeptReads;
struct LibraryMark;
struct UpsertResult;
struct WriterStatements;

// The one connection to the library file. A plain synchronous class: DatabaseQueue runs it on its own
// thread, tests call it directly. Every operation throws DatabaseError; none writes a log.
//
// Conventions of every operation built on the primitives below:
// - statements are prepared, bound, stepped and finalized within one call; none outlives it, except
//   the row writer's statements of the merges, which are kept for the next merge. A finalized
//   statement goes back to the connection's kept statements (see prepare()), so the next call with
//   the same SQL does not compile it again;
// - a query reads while SQLite returns a row; any other step result just ends the reading;
// - a write accepts "row" or "done"; anything else throws stepFailed with SQLite's message;
// - an operation of several writes that belong together (the batch merge, a category's deletion,
//   the filing of a selection) runs in one transaction.
//
// The declarations are grouped by area; each area lives in its own Database<Area>.cpp.
class Database {
public:
    // ---------------------------------------------------------------------------------------------
    // Connection and primitives (Database.cpp)
    // ---------------------------------------------------------------------------------------------

    // One bound parameter: text, 64-bit integer, double, blob or NULL.
    class SQLValue {
        using Variant = std::variant<std::monostate, QString, qint64, double, QByteArray>;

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
        SQLValue(const std::optional<QString>& v) : value_(v ? Variant(*v) : Variant()) {}
        SQLValue(const OptionalText& v) : value_(v ? Variant(*v) : Variant()) {}
        SQLValue(const PackedText& v) : value_(v ? Variant(*v) : Variant()) {}
        SQLValue(const std::optional<qint64>& v) : value_(v ? Variant(*v) : Variant()) {}
        SQLValue(const std::optional<double>& v) : value_(v ? Variant(*v) : Variant()) {}
        SQLValue(const std::optional<QByteArray>& v) : value_(v ? Variant(*v) : Variant()) {}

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
        Variant value_;
    };

    using Values = std::vector<SQLValue>;

    class StatementCache;

    // A compiled statement; finalized when it goes out of scope (or by finalize()). One that prepare()
    // gave goes back to its connection's kept statements instead, reset and without its bindings.
    class Statement {
    public:
        Statement() = default;
        explicit Statement(sqlite3_stmt* handle) : handle_(handle) {}
        ~Statement() { finalize(); }
        Statement(Statement&& other) noexcept
            : handle_(std::exchange(other.handle_, nullptr)), bound_(std::move(other.bound_)),
              keeper_(std::move(other.keeper_)), sql_(std::move(other.sql_)), generation_(other.generation_)
        {}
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
        friend class Database;
        sqlite3_stmt* handle_ = nullptr;
        // The bytes of the texts and blobs bound last, which SQLite reads where they are (bound
        // without a copy) until they are bound anew, reset or finalized.
        std::vector<QByteArray> bound_;
        // The kept statements this one goes back to, under its SQL, when it was taken from them in
        // their current generation (see StatementCache); none for a statement of its own.
        std::shared_ptr<StatementCache> keeper_;
        QString sql_;
        quint64 generation_ = 0;
    };

    // When the full-text index of a file at the current version is checked (and rebuilt when it does
    // not match the posts): while opening, or later by the caller through fullTextIndexIsAligned()
    // and rebuildFullTextIndex(), which at the size of a large library take seconds. Opened with `later`, a file whose full-text table
    // went missing gets an empty one at once, so searching works (finding nothing) until then.
    enum class FullTextCheck { atOpen, later };

    // Opens (creating when missing) the file and brings it to the current schema version.
    explicit Database(const QString& path, FullTextCheck fullTextCheck = FullTextCheck::atOpen);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs one or more statements without parameters or results. A failure throws stepFailed with
    // SQLite's message, " — " and the whole script.
    void execRaw(const QString& sql);
    // Compiles one statement; prepareFailed when SQLite reports an error or gives no statement.
    //
    // The statements of the usual reads and writes (SELECT, INSERT, UPDATE, DELETE, REPLACE, WITH,
    // VALUES and PRAGMA) are kept once finalized, by their SQL text, and handed out again for the same
    // text: a call made for every post does not compile its statements anew each time. A statement
    // in use is never handed out twice (the same SQL asked for again meanwhile, as a nested read
    // does, is compiled anew). Any other statement, and any script of execRaw() but for transaction
    // control and pragmas, can change the schema: the kept statements are then dropped. SQLite
    // itself compiles a kept statement again when another connection changed the schema; should it
    // no longer compile (a table was dropped there), its step fails instead of the prepare.
    Statement prepare(const QString& sql);
    // How many finalized statements are kept at most; the least recently used one goes first.
    static constexpr int keptStatementLimit = 96;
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
    // The log's size, in pages, at which it is copied back into the file (see LogCheckpointer), and
    // how many such copies of the whole log have been made since the file was opened.
    static constexpr int logCheckpointPages = 8000;
    // The size the log file is cut back to after a checkpoint, and the size it may keep while posts
    // are merged: the most a run of merges lets it grow to (a commit copies it itself at four times
    // the checkpoint's size; frames of 4 KiB pages with their headers), with room for one more.
    static constexpr qint64 logLimitBytes = 32 * 1024 * 1024;
    static constexpr qint64 mergeLogLimitBytes = 5 * qint64(logCheckpointPages) * (4096 + 24);
    int completeLogCheckpoints() const;
    // The page cache, in KiB: wide while posts are merged and for `mergeCacheHold` after the last
    // merge and after the opening (a batch with its index pages stays in memory until its commit,
    // and the next batch finds the same index pages), narrow for everything else (a read streams
    // through pages it does not read again soon). The first statement prepared after the hold
    // narrows it, which gives the pages beyond it back.
    static constexpr int mergeCacheKiB = 32 * 1024;
    static constexpr int readCacheKiB = 4 * 1024;
    static constexpr std::chrono::milliseconds defaultMergeCacheHold{5000};
    void setMergeCacheHold(std::chrono::milliseconds hold) { mergeCacheHold_ = hold; }
    // SQLite's current message for the connection ("unknown" when it has none).
    QString errorMessage() const;
    // Rolls back the open transaction, if any, ignoring errors.
    void rollbackQuietly();

    // A transaction for one scope: BEGIN in the constructor (a failure throws), rolled back by the
    // destructor unless commit() ran. commit() throws when the COMMIT fails, after rolling back, since
    // a failed commit can leave the connection inside the transaction, which would swallow every
    // later write of the session.
    class Transaction {
    public:
        explicit Transaction(Database& db);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        void commit();

    private:
        Database& db_;
        bool finished_ = false;
    };

    // Several reads from one snapshot of the file, as one read transaction: BEGIN in the constructor
    // when no transaction is open (a failure throws), its end in the destructor; inside an open
    // transaction it does nothing. Outside a transaction each statement begins and ends a read of its
    // own, taking and giving back the file's locks every time: for a page read one post at a time,
    // most of the reading.
    class ReadTransaction {
    public:
        explicit ReadTransaction(Database& db);
        ~ReadTransaction();
        ReadTransaction(const ReadTransaction&) = delete;
        ReadTransaction& operator=(const ReadTransaction&) = delete;

    private:
        Database& db_;
        bool began_ = false;
    };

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
    // The statement that declares the full-text table (part of step 1).
    static const QString& fullTextTableStatement();
    // PRAGMA user_version; 0 when it cannot be read.
    int userVersion();

    // ---------------------------------------------------------------------------------------------
    // Stored posts and the full-text index (DatabaseBookmarks.cpp)
    //
    // Each post's full-text row has the post row's rowid, so it is found by rowid; queries may join
    // the two tables on `f.rowid = b.rowid`.
    // ---------------------------------------------------------------------------------------------

    // The 31 columns of a full post row, in the order the row reader takes them.
    static const QString& bookmarkColumns();

    // How a read takes a post's text: whole, or cut to its beginning when it is long, as the loaded
    // list and the enrichment take it (Bookmark::textCut).
    enum class TextRead { whole, cut };

    // The post with this id; absent when there is none (or its read step fails).
    std::optional<Bookmark> fetchOne(const QString& id, TextRead textRead = TextRead::whole);
    // The post's whole text, for a post read with its text cut; absent when the post is gone.
    std::optional<QString> wholeText(const QString& id);
    // Every post id, newest capture first.
    QStringList allIds();
    // Every post, newest capture first; with `complete`, whether the reading reached the table's end
    // (a damaged page ends it quietly).
    QList<Bookmark> allBookmarks(bool* complete = nullptr);
    // Every post the file lets be read, newest capture first, and how many posts it still names that
    // could not be read (behind a damaged page): for a sound file, allBookmarks() and 0.
    struct ReadableBookmarks {
        QList<Bookmark> posts;
        int unreadable = 0;
    };
    ReadableBookmarks readableBookmarks();
    // Ids whose status is pending or processing, newest capture first.
    QStringList pendingEnrichmentIds();
    // Removes each post and its full-text row, in order, without a transaction: the first failure
    // throws and the posts before it stay deleted. Board memberships go with the posts.
    void deleteBookmarks(const QStringList& ids);
    // Removes every post and every full-text row; categories and boards remain.
    void eraseAllBookmarks();
    // Replaces the post's full-text row. Does nothing when the post is not stored. For a post read
    // with its text cut, the row's text column stays as it is (see BookmarkWriter::refreshFTSBesideText).
    void refreshFTS(const Bookmark& bookmark);

    // The post on the current row of `statement`, whose columns from `prefix` on are bookmarkColumns().
    static Bookmark readBookmark(const Statement& statement, int prefix = 0, TextRead textRead = TextRead::whole);

    // The eight texts of a post's full-text row, in the table's column order.
    struct FullTextRow {
        QString id, text, ocr, author, handle, tags, summary, links;
        bool operator==(const FullTextRow&) const = default;
    };
    static FullTextRow fullTextRow(const Bookmark& bookmark);

    // Whether every post has exactly one full-text row, with the post's rowid and id, and nothing else.
    bool fullTextIndexIsAligned();
    // Recreates the full-text table and fills it from the posts, in one transaction.
    void rebuildFullTextIndex();
    // SQLite's quick check of the whole file (PRAGMA quick_check): the problems it reports, or the
    // error that stopped it; empty when the file is sound. Reads every page, so it takes a while on
    // a large library.
    QStringList quickCheckProblems();
    // The quick check, with the log held back from the file while it runs: a file with problems is
    // kept as it was found (keepAsFound) before anything else can reach it. The problems, as above.
    QStringList checkForDamage();
    // From now on nothing of this connection changes the file or its log: every statement that would
    // write is refused (SQLite's query-only mode; DatabaseQueue::attempt() marks it StoreResult::readOnly),
    // the log is no longer copied into the file, neither on the way nor when the connection closes,
    // and the log's own copier stops. Reading goes on. For the rest of the connection's life.
    void keepAsFound();
    // Whether keepAsFound() has run; the flag may be read on any thread, also after the store has
    // gone, through the shared copy.
    bool isKeptAsFound() const { return keptAsFound_->load(); }
    std::shared_ptr<const std::atomic<bool>> keptAsFoundFlag() const { return keptAsFound_; }
    // The text a refused write gives: why nothing is written.
    static QString readOnlyText();

    // ---------------------------------------------------------------------------------------------
    // Merging incoming posts (DatabaseUpsert.cpp)
    // ---------------------------------------------------------------------------------------------

    // Inserts new posts whole and folds a known post's fresh capture into its stored row, in list
    // order and in one transaction. On a failure the posts before it stay stored and the error is
    // thrown; a failing commit rolls the whole batch back and throws.
    UpsertResult upsert(const QList<Bookmark>& incoming);
    // Several batches in one transaction, one outcome each in order, every batch keeping or losing
    // exactly what upsert() of it alone would: a failing batch gets its error and the others are
    // stored. Should the transaction itself be lost, each batch runs again alone. A lone batch is
    // merged once: the posts it holds alone let go of a long text (Bookmark::cutTextAbove) as soon as
    // its bytes are encoded, before its row is written.
    QList<StoreResult<UpsertResult>> upsertBatches(QList<QList<Bookmark>> batches);
    // The stored post S with a fresh capture I folded in; `gainedMedia` tells whether S had no media
    // and takes I's (the post then goes back to pending).
    static Bookmark merged(const Bookmark& stored, const Bookmark& incoming, bool* gainedMedia = nullptr);

    // ---------------------------------------------------------------------------------------------
    // List queries and counts (DatabaseQueries.cpp)
    // ---------------------------------------------------------------------------------------------

    // One page of the posts matching the query, in its order (ListQueryStatement holds the SQL).
    // A match expression that the full-text index rejects gives an empty page. The same page asked
    // for again while nothing has been written is answered from memory (see KeptReads).
    QList<Bookmark> fetch(const BookmarkQuery& query);
    // The number of posts matching the query's conditions, whatever its order and slice. Without any
    // condition, the total of the sidebar counts kept from a read of the library as it is now.
    qint64 count(const BookmarkQuery& query);
    // count() of a query whose only conditions are categories or "no category" (or none), as the
    // sidebar counts kept for the library as it is now give it (read, or brought up to date over a
    // merge): the posts filed directly in each category named, the posts without a category, or every
    // post. Nothing for any other query, or while no such counts are kept (before the first
    // sidebarCounts(), after any other write).
    std::optional<qint64> keptCount(const BookmarkQuery& query);
    // count() of the list beside `counts`, which sidebarCounts() has just given: for a query that
    // keptCount() serves, its count from them while they are the counts of the library as it is now,
    // also when they were brought up to date over a merge instead of read.
    qint64 count(const BookmarkQuery& query, const SidebarCounts& counts);
    // Every post, the posts without a category, and the posts filed directly in each category.
    // Counted again only once something has been written since the last count (see KeptReads).
    SidebarCounts sidebarCounts();
    // Forgets the page and the counts kept from the last reads, so the next ones read the file.
    void forgetKeptReads();
    // The topic tags of all posts, most used first, ties by the tag's text in byte order.
    QList<TagCount> tagCounts();
    // Whether the query's text has fewer matches than the list reads one by one (see fetch).
    bool textHasFewMatches(const BookmarkQuery& query);
    // The indexes of the list's orders and filters and of the learning reads, beside the file
    // format's own four; made at open, in a file at the current version only.
    static const QStringList& queryIndexNames();
    void addQueryIndexes();

    // ---------------------------------------------------------------------------------------------
    // Categories (DatabaseCategories.cpp)
    // ---------------------------------------------------------------------------------------------

    // Writes Category::defaults() when the table is empty (a count read as 0; nothing when the count
    // cannot be read). The first failing save stops and throws; the ones before it stay.
    void seedDefaultCategoriesIfNeeded();
    // Inserts or updates by id; is_default is written only when the row is first inserted.
    void saveCategory(const Category& category);
    // Unfiles the posts filed directly under the category (pending again, without source and
    // confidence), moves its children up to its own parent and removes it. Returns the unfiled ids.
    QStringList deleteCategory(const QString& id);
    // Every category, by sort order and then by name in byte order.
    QList<Category> categories();

    // ---------------------------------------------------------------------------------------------
    // Boards (DatabaseBoards.cpp)
    // ---------------------------------------------------------------------------------------------

    // Fails when the id is taken.
    void createBoard(const Board& board);
    // Appends the posts in order, numbering on from the board's highest number; every id uses up a
    // number, also one already on the board (ignored) or one that no longer has a post (skipped).
    void addToBoard(const QString& boardId, const QStringList& bookmarkIds);
    // Removes the board and its items; the posts stay.
    void deleteBoard(const QString& id);
    // Newest first.
    QList<Board> boards();
    qint64 boardItemCount(const QString& boardId);

    // ---------------------------------------------------------------------------------------------
    // Filing and enrichment updates (DatabaseUpdates.cpp)
    //
    // A write that names a category which no longer exists (deleted while the post was being
    // classified) stores the post unfiled and keeps the rest of the write.
    // ---------------------------------------------------------------------------------------------

    // Files the post by hand (source "manual", no confidence), or unfiles it when `categoryId` is
    // absent. Status, tags, summary and decision code stay.
    void setCategory(const QString& id, const std::optional<QString>& categoryId);
    // Files every post of the list the same way, in one transaction: all or, on a failure (thrown),
    // none. The number of posts filed; ids that name no post count for nothing.
    int setCategory(const QStringList& ids, const std::optional<QString>& categoryId);
    // Stores the note (NULL when absent) and refreshes the post's full-text row.
    void setNote(const QString& id, const std::optional<QString>& note);
    void updateTranslation(const QString& id, const std::optional<QString>& text, const std::optional<QString>& lang);
    void updateStatus(const QString& id, EnrichmentStatus status);
    // Stores the transcript (an empty text: none can be made) and refreshes the full-text row.
    void setTranscript(const QString& id, const QString& text);
    // Stores the media list with its has_image and has_video flags; the full-text row stays.
    void updateMedia(const QString& id, const QList<MediaItem>& media);
    // A post's filing as it was read: its category and the source of that category.
    struct Filing {
        std::optional<QString> categoryId;
        std::optional<QString> categorySource;

        bool operator==(const Filing&) const = default;
    };
    // The write that ends a post's enrichment: exactly the recognised text, category, confidence,
    // tags, summary, status, category source, image labels and decision code, then the full-text
    // refresh. Empty lists are stored as "[]".
    //
    // With `filedAs`, the filing columns (category, confidence, source, decision code) are written only
    // while the stored category and source are still those of `filedAs`: a filing or unfiling made by
    // hand while the post was being enriched stays, and the rest of the write goes through.
    //
    // With `embedding`, the post's sentence vector is stored in the same statement (whatever the
    // filing); without, the stored one stays.
    void saveEnrichment(const QString& id, const std::optional<QString>& ocrText,
                        const std::optional<QString>& categoryId, std::optional<double> aiConfidence,
                        const QStringList& tags, const std::optional<QString>& summary, EnrichmentStatus status,
                        const std::optional<QString>& categorySource, const QStringList& visionLabels,
                        const std::optional<QString>& decidedBy, const std::optional<Filing>& filedAs = std::nullopt,
                        const std::optional<tallowpin::Vector>& embedding = std::nullopt);
    // Clears filing, tags and summary of every post not filed by hand and sets every post pending;
    // posts filed by hand keep their category and source.
    void resetAllClassifications();
    // Posts not filed by hand whose confidence is missing or at most `threshold`, newest capture first.
    QStringList lowConfidenceIds(double threshold);
    // Unfiles each post (manual filings included) and sets it pending; the first failure stops.
    void markPendingForReclassification(const QStringList& ids);
    // Posts filed by hand that still have a category.
    int countManualExamples();

    // ---------------------------------------------------------------------------------------------
    // Learning and curation reads (DatabaseLearning.cpp)
    // ---------------------------------------------------------------------------------------------

    // A stored vector: 32-bit floats (see VectorBytes for the byte form). The records below are the
    // shared ones of Models, named here too for the callers of these reads.
    using Vector = tallowpin::Vector;
    using EmbeddingCandidate = tallowpin::EmbeddingCandidate;
    using FeaturePrintCandidate = tallowpin::FeaturePrintCandidate;
    using PivotCandidate = tallowpin::PivotCandidate;
    using ManualExample = tallowpin::ManualExample;

    // The post's sentence embedding; nothing when there is no post, no blob or a zero-length blob. A
    // blob shorter than 4 bytes gives an empty vector.
    std::optional<Vector> embedding(const QString& id);
    void setEmbedding(const QString& id, std::span<const float> vector);
    // The post's image feature print, read like embedding().
    std::optional<Vector> featurePrint(const QString& id);
    // Stores the feature print with the image's luminance (NULL when absent).
    void setFeaturePrint(const QString& id, std::span<const float> vector, std::optional<float> luma);
    // Posts with a photo or video that lack a feature print or a luminance; in no particular order.
    QStringList idsMissingFeaturePrint();
    // One slice of those posts with their media, in rowid order after `afterRowid`, at most `limit`.
    struct MissingFeaturePrint {
        qint64 rowid = 0;
        QString id;
        QList<MediaItem> media;
    };
    std::vector<MissingFeaturePrint> missingFeaturePrints(qint64 afterRowid, int limit);
    // Posts with a video and no transcript, newest capture first.
    QStringList idsWithoutTranscript();
    // Posts the language model filed alone ("fm") that have an image or a video, are not filed by hand
    // and are done: the vision catch-up's candidates, newest capture first.
    QStringList visionCatchupIds();
    // One slice of whole posts in rowid order after `afterRowid`, at most `limit`, with the rowid of
    // the last one (unchanged when the slice is empty).
    QList<Bookmark> bookmarksAfter(qint64& afterRowid, int limit);
    // Image posts with a sentence embedding, newest capture first, at most `limit`; an absent or empty
    // category list is no restriction.
    std::vector<EmbeddingCandidate> imageEmbeddings(const std::optional<QStringList>& categoryIds, int limit);
    // Posts with a feature print, newest capture first, at most `limit`.
    std::vector<FeaturePrintCandidate> featurePrints(const std::optional<QStringList>& categoryIds, int limit);
    // Photo or video posts matching the words in the full-text index, best match first. Words are
    // lower-cased and kept to their letters and digits; only those longer than two characters count.
    // Phrase mode matches neighbouring pairs (at most 6, and none for a single word); word mode any of
    // the first 8 words.
    QStringList ftsMatchIds(const QStringList& terms, bool asPhrases, const std::optional<QStringList>& categoryIds,
                            int limit);
    // The MATCH text ftsMatchIds would use; empty when it would not query at all.
    static QString ftsMatchText(const QStringList& terms, bool asPhrases);
    // Posts with text in a language other than English and no pivot text yet, newest capture first;
    // posts in `skippedLanguages` (compared as whole codes) are left out.
    std::vector<PivotCandidate> bookmarksNeedingPivot(int limit, const QSet<QString>& skippedLanguages = {});
    // Stores the English pivot text (an empty text: no pivot is possible).
    void setPivot(const QString& id, const QString& text);
    // Posts filed by hand that have a category and an embedding, newest capture first. Answered from
    // memory while no write has changed them since the last call with the same limit (see
    // ManualExemplarCache); always read from the file inside a transaction.
    std::vector<Learning::Exemplar> manualExemplars(int limit);
    // The same answer not copied: the kept rows themselves, which no one changes (a change of the
    // library makes the next call read new ones). The classifier asks for them for every post it files.
    std::shared_ptr<const std::vector<Learning::Exemplar>> sharedManualExemplars(int limit);
    // Text and category of posts filed by hand, newest capture first; rows without any text are
    // dropped after the limit, so fewer than `limit` can come back.
    std::vector<ManualExample> recentManualExamples(int limit);
    // For the handle (ignoring ASCII case): how many of its posts were filed by hand in each category.
    QHash<QString, int> authorAffinity(const QString& handle);

private:
    // The sidebar counts kept from before a merge, brought up to date by what it wrote.
    class CountsCarry;
    // Merges a batch into the open transaction; the posts before a failure stay written, and the
    // failure is returned. Throws when the full text of the written posts cannot be stored.
    // With `letGoOfLongTexts`, a new post's long text is dropped from `incoming` once it is encoded
    // (BookmarkWriter::insertLettingGoOfText): the caller does not read the posts again.
    std::optional<DatabaseError> mergeBatch(QList<Bookmark>& incoming, UpsertResult& result, CountsCarry& counts,
                                            bool letGoOfLongTexts);
    UpsertResult upsertOwned(QList<Bookmark>& incoming, bool letGoOfLongTexts);
    // run() of a write that inserts and deletes no post and writes no post's category: the sidebar
    // counts kept from before it hold after it.
    void runBesideFiling(const QString& sql, const Values& values);
    // Whether the file or the connection has triggers other than the manual exemplars' cache's.
    bool hasForeignTriggers();
    // Widens the page cache for the merge that runs while the returned guard lives; the hold starts
    // when the last guard goes.
    class MergeCache;
    // Sets the inserts of a merge aside for the manual exemplars' cache.
    class MergeInserts;
    void setPageCacheKiB(int kib);
    void narrowCacheAfterMerges();

    friend class BookmarkWriter;
    // SQLite's full-text table keeps the values of the last row it stored bound to a statement of its
    // own until it stores the next one. Once a writer stored a long text there, outside a transaction,
    // a row of empty texts is stored and undone at once in its place: the file does not change, and
    // the table no longer holds a copy of the text for the rest of the run.
    bool longFullTextBound_ = false;
    void releaseFullTextBindings();

    // Whether the connection keeps a write-ahead log.
    bool isWriteAheadLogged();

    // Checks the full-text index of a current file at open and rebuilds it when it is not aligned.
    void alignFullTextIndex();

    struct ConnectionCloser {
        void operator()(sqlite3* db) const;
    };

    // Runs every step above the file's version, each in its own transaction.
    void migrate();

    // manualExemplars() as the file holds them now.
    std::vector<Learning::Exemplar> readManualExemplars(int limit);
    // fetch() and sidebarCounts() as the file holds them now; `complete` tells whether the reading
    // reached its end (a failing step ends it quietly).
    QList<Bookmark> readPage(const BookmarkQuery& query, bool& complete);
    SidebarCounts readSidebarCounts(bool& complete);
    // The library's state as this connection sees it; nothing inside a transaction, which could
    // still roll back.
    std::optional<LibraryMark> libraryMark();
    // The kept sidebar counts when they give the count of `query` (no condition but categories or "no
    // category") and hold for the library now (with `readOnly`, only counts read at this mark, none
    // brought up to date over a merge).
    const SidebarCounts* currentCounts(const BookmarkQuery& query, bool readOnly);

    std::shared_ptr<std::atomic<bool>> keptAsFound_ = std::make_shared<std::atomic<bool>>(false);
    // Declared before the connection, whose triggers call it: it outlives the connection.
    std::unique_ptr<ManualExemplarCache> manualExemplarCache_;
    std::unique_ptr<KeptReads> kept_;
    std::unique_ptr<sqlite3, ConnectionCloser> db_;
    // The statements prepare() keeps (see there); declared after the connection and before every
    // member holding statements, which give theirs back to it as they go. Closed by the destructor,
    // which finalizes what it keeps before the connection closes.
    std::shared_ptr<StatementCache> statements_;
    // Declared after the connection: it stops first, and the connection, the last one to close, copies
    // what is left of the log.
    std::unique_ptr<LogCheckpointer> checkpointer_;
    // The row writer's statements of the merges (see mergeBatch), finalized before the connection
    // closes.
    std::unique_ptr<WriterStatements> mergeStatements_;
    // The statements of libraryMark() and hasForeignTriggers(), asked for around every merge and in
    // every reload: kept instead of prepared anew each time.
    struct MarkStatements;
    std::unique_ptr<MarkStatements> markStatements_;
    MarkStatements& markStatements();
    // The first column of the single row of `sql`, through the kept statement `slot`.
    std::optional<qint64> keptInt(Statement& slot, const char* sql);
    // The page cache's state (see mergeCacheKiB): merges under way, whether it is wide, when the
    // last merge ended.
    int merges_ = 0;
    bool wideCache_ = false;
    std::chrono::steady_clock::time_point lastMerge_;
    std::chrono::milliseconds mergeCacheHold_ = defaultMergeCacheHold;
};

template <>
std::optional<QJsonArray> Database::decodeJSON<QJsonArray>(const std::optional<QString>&);
template <>
std::optional<QJsonObject> Database::decodeJSON<QJsonObject>(const std::optional<QString>&);
template <>
std::optional<QStringList> Database::decodeJSON<QStringList>(const std::optional<QString>&);
template <>
std::optional<QList<MediaItem>> Database::decodeJSON<QList<MediaItem>>(const std::optional<QString>&);
template <>
std::optional<QList<LinkItem>> Database::decodeJSON<QList<LinkItem>>(const std::optional<QString>&);
template <>
std::optional<QuotedTweet> Database::decodeJSON<QuotedTweet>(const std::optional<QString>&);

}   // namespace tallowpin
