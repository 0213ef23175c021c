/*
 * Checks how a batch of posts passed to Database::upsert ends up on disk: unknown ids are
 * inserted, known ids are merged with their stored row, and the returned UpsertResult gives the
 * inserted ids, the number of merged posts and the ids to enrich. The fixture opens a new database
 * in a temporary folder for each test. Tests write through that connection, and many then look at
 * the same file through a second one, a RawFile, to hold the bookmark table against its full-text
 * index. The failure tests break a write, a read or the COMMIT and check which posts stay and that
 * the connection has left its transaction.
 */
#include "BookmarkFixtures.h"
#include "Database/BookmarkWriter.h"
#include "Database/Database.h"
#include "Database/UpsertResult.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <functional>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// The members are destroyed in reverse order, so the connection closes before the temporary folder
// that holds its file goes away. Keep db declared after folder.
class Upsert : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = folder.filePath("tallowpin.sqlite");
        db = std::make_unique<Database>(path);
        seedCategory(*db);
    }

    // An id that is not in the library gives a default Bookmark, so a lost post shows up as a
    // failed comparison and not as a read of an empty optional.
    Bookmark stored(const QString& id) { return db->fetchOne(id).value_or(Bookmark{}); }

    TempFolder folder;
    QString path;
    std::unique_ptr<Database> db;
};

// Argument order is inserted ids, count of merged posts, ids to enrich. A post that was inserted
// is not counted in the middle number.
UpsertResult result(QStringList inserted, int updated, QStringList enrich)
{
    return UpsertResult{std::move(inserted), updated, std::move(enrich)};
}

}   // namespace

TEST_F(Upsert, EmptyBatchChangesNothing)
{
    EXPECT_EQ(db->upsert({}), UpsertResult{});
    EXPECT_FALSE(db->inTransaction());
}

// Both ids come back for enrichment, also that of the post built by fullBookmark: being new is
// enough, whatever the post already carries.
TEST_F(Upsert, NewPostsAreInsertedWholeAndNeedEnrichment)
{
    Bookmark a = incomingBookmark("a");
    Bookmark b = fullBookmark("b");
    EXPECT_EQ(db->upsert({a, b}), result({"a", "b"}, 0, {"a", "b"}));
    EXPECT_EQ(stored("a"), a);
    EXPECT_EQ(stored("a").status, EnrichmentStatus::pending);
    EXPECT_EQ(stored("b"), b);
}

TEST_F(Upsert, KnownEnrichedPostKeepsWhatTheLibraryLearned)
{
    Bookmark known = fullBookmark("1", 1000);
    db->upsert({known});
    RawFile raw(path);
    // Plants a wrong summary in the index row alone. The merge does not change the post's summary,
    // so the right words can only come back if the whole index row is written again.
    raw.exec("UPDATE bookmark_fts SET summary = 'stale'");

    Bookmark capture = incomingBookmark("1", 9000);
    // An empty text must not wipe the stored one, while the zero reposts below must replace the
    // stored count: the counters have no "missing" value that would keep the old number.
    capture.text = QString();
    capture.likes = 99;
    capture.reposts = 0;
    capture.replies = 5;
    EXPECT_EQ(db->upsert({capture}), result({}, 1, {}));

    Bookmark expected = known;
    expected.author = capture.author;
    expected.url = capture.url;
    expected.likes = 99;
    expected.reposts = 0;
    expected.replies = 5;
    EXPECT_EQ(stored("1"), expected);   // text, filing, tags, summary, status and capture time unchanged
    EXPECT_EQ(raw.value("SELECT summary FROM bookmark_fts"), "A post about type.");   // row rebuilt
}

// Each case starts from a capture that has just an id and a capture time, so the one field it sets
// is what its result depends on. The expected post is the stored one with the counters of the
// capture and the change the case names.
TEST_F(Upsert, MergeRulesField_by_field)
{
    struct Case {
        const char* name;
        std::function<void(Bookmark&)> capture;   // applied to a bare capture of the known post
        std::function<void(Bookmark&)> expect;    // applied to the stored post to get the merged one
    };
    // The lang case assigns an empty string and expects it to be stored, whereas a capture that
    // leaves lang alone, as in the first case, keeps the stored value.
    const Case cases[] = {
        {"empty fields keep the stored ones", [](Bookmark&) {}, [](Bookmark&) {}},
        {"text", [](Bookmark& i) { i.text = "new text"; }, [](Bookmark& s) { s.text = "new text"; }},
        {"createdAt", [](Bookmark& i) { i.createdAt = at(5); }, [](Bookmark& s) { s.createdAt = at(5); }},
        {"empty lang still replaces", [](Bookmark& i) { i.lang = QString(); }, [](Bookmark& s) { s.lang = QString(); }},
        {"url", [](Bookmark& i) { i.url = "https://new"; }, [](Bookmark& s) { s.url = "https://new"; }},
        {"views", [](Bookmark& i) { i.views = 7; }, [](Bookmark& s) { s.views = 7; }},
        {"quoted",
         [](Bookmark& i) {
             i.quoted = QuotedTweet{"q2", "u", "t", Author{}, std::nullopt};
         },
         [](Bookmark& s) {
             s.quoted = QuotedTweet{"q2", "u", "t", Author{}, std::nullopt};
         }},
        {"links", [](Bookmark& i) { i.links = {LinkItem{}}; }, [](Bookmark& s) { s.links = {LinkItem{}}; }},
        {"a different media list is not taken",
         [](Bookmark& i) {
             // Media is taken over only by a post that has none;
             // KnownPostWithoutMediaTakesTheFirstMediaAndGoesBackToPending covers that side.
             i.media = {media("photo", "other1"), media("photo", "other2")};
         },
         [](Bookmark&) {}},
        {"author without handle is ignored whole",
         [](Bookmark& i) {
             // The third field, the handle, is empty, and that alone makes the merge drop the
             // other three, although they are filled.
             i.author = Author{QString("9"), "Other Name", "", QString("https://other")};
         },
         [](Bookmark&) {}},
        {"author with handle replaces all four fields",
         [](Bookmark& i) {
             // The two nullopt values must overwrite what was stored: an author is replaced as a
             // unit, so fields of the old and the new author never mix.
             i.author = Author{std::nullopt, "New", "new", std::nullopt};
         },
         [](Bookmark& s) {
             s.author = Author{std::nullopt, "New", "new", std::nullopt};
         }},
        {"learned fields are never taken",
         [](Bookmark& i) {
             i.categoryId = QString("x");
             i.tags = {"t"};
             i.summary = QString("s");
             i.note = QString("n");
             i.status = EnrichmentStatus::failed;
             i.pivotText = QString("p");
             // Replaces the capture time that the loop set before calling this function, so both
             // an early and a late time are seen to leave the stored one alone.
             i.capturedAt = at(1);
         },
         [](Bookmark&) {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id per case, "1" to "12", keeps the merges of one case out of the next one's
        // stored post.
        const QString id = QString::number(++n);
        const Bookmark known = fullBookmark(id);
        db->upsert({known});

        Bookmark capture;
        capture.id = id;
        // Later than the stored capture time and absent from the expected post, so every case also
        // checks that a merge keeps the first capture time.
        capture.capturedAt = at(2000000000);
        c.capture(capture);
        EXPECT_EQ(db->upsert({capture}), result({}, 1, {}));

        Bookmark expected = known;
        expected.likes = capture.likes;   // counters always follow the capture, even when it had none
        expected.reposts = capture.reposts;
        expected.replies = capture.replies;
        c.expect(expected);
        EXPECT_EQ(stored(id), expected);
    }
}

TEST_F(Upsert, KnownPostWithoutMediaTakesTheFirstMediaAndGoesBackToPending)
{
    Bookmark known = fullBookmark("1");
    // The merge takes media only into an empty list, so the stored post has to lose its own first.
    known.media.clear();
    db->upsert({known});

    Bookmark capture = incomingBookmark("1");
    capture.media = {media("photo", "p1"), media("photo", "p2")};
    // The id is in the third list though nothing was inserted: gaining media sends a known post
    // back to enrichment, while its category and tags stay.
    EXPECT_EQ(db->upsert({capture}), result({}, 1, {"1"}));

    const Bookmark after = stored("1");
    EXPECT_EQ(after.media, capture.media);
    EXPECT_EQ(after.status, EnrichmentStatus::pending);
    EXPECT_EQ(after.categoryId, known.categoryId);
    EXPECT_EQ(after.tags, known.tags);
    // has_image is a column of its own beside the media list, so the merge has to bring it up to
    // date too.
    EXPECT_EQ(RawFile(path).value("SELECT has_image FROM bookmark"), "1");
}

TEST_F(Upsert, SameIdTwiceInOneBatchIsInsertedThenMerged)
{
    Bookmark first = incomingBookmark("1");
    Bookmark second = incomingBookmark("1");
    second.text = QString();
    second.likes = 3;
    second.media = {media("video", "v")};
    // The second copy is merged with the row the first one wrote in the same batch. Its id is
    // listed for enrichment twice, once for the insert and once for the media it gained; the list
    // is not made unique.
    EXPECT_EQ(db->upsert({first, second}), result({"1"}, 1, {"1", "1"}));
    EXPECT_EQ(stored("1").text, first.text);
    EXPECT_EQ(stored("1").likes, 3);
    RawFile raw(path);
    EXPECT_EQ(fullTextRowids(raw), postRowids(raw));
    EXPECT_EQ(integrity(raw), "ok");
}

TEST_F(Upsert, MergedRowIsStoredExactlyAsAFullRowWriteWouldStoreIt)
{
    // Stored values that read back as fallbacks (or were written elsewhere) must still be replaced
    // by the written forms of the merged record, as a write of the whole row would.
    const QString otherPath = folder.filePath("reference.sqlite");
    // Two files start with the same damaged row. One goes through upsert, the other is read,
    // merged by Database::merged and written whole by BookmarkWriter, which makes it the yardstick
    // for the first.
    Database reference(otherPath);
    seedCategory(reference);
    // Mixes values that do not fit their field, such as text that is not JSON, with values of
    // another storage class, such as a number in lang. A merge that skipped columns because they
    // read back as unchanged would leave some of them behind.
    const char* damage = "UPDATE bookmark SET media_json = 'junk', status = 'archived', tags_json = '[1]', "
                         "has_image = 5, has_link = 0, created_at = 1690000000.1234567, lang = 7, views = '12'";
    for (Database* target : {db.get(), &reference}) {
        BookmarkWriter(*target).write(fullBookmark("1"));
        target->execRaw(damage);
    }

    Bookmark capture = incomingBookmark("1");
    capture.likes = 77;
    db->upsert({capture});
    BookmarkWriter(reference).write(Database::merged(*reference.fetchOne("1"), capture));

    RawFile mine(path);
    RawFile theirs(otherPath);
    EXPECT_EQ(mine.rows("SELECT * FROM bookmark"), theirs.rows("SELECT * FROM bookmark"));
    // Compares storage classes as well, because the integer 12 and the text '12' can look the same
    // once a row is turned into strings.
    EXPECT_EQ(mine.rows("SELECT typeof(lang), typeof(views), typeof(created_at) FROM bookmark"),
              theirs.rows("SELECT typeof(lang), typeof(views), typeof(created_at) FROM bookmark"));
    EXPECT_EQ(mine.rows("SELECT * FROM bookmark_fts"), theirs.rows("SELECT * FROM bookmark_fts"));
}

TEST_F(Upsert, FailingWriteKeepsThePostsBeforeIt)
{
    QList<Bookmark> batch;
    for (int i = 1; i <= 5; ++i)
        batch << incomingBookmark(QString::number(i));
    // Index 2 is post "3", as the ids start at 1. Posts "1" and "2" are written before the failure
    // and must stay; "4" and "5" come after it and must not appear.
    batch[2].categoryId = QStringLiteral("no-such-category");   // the insert breaks the foreign key

    try {
        db->upsert(batch);
        FAIL() << "the batch should fail";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.description(), "DB step failed: FOREIGN KEY constraint failed");
    }
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(db->allIds(), QStringList({"1", "2"}));
    RawFile raw(path);
    EXPECT_EQ(fullTextRowids(raw), postRowids(raw));
    // The failed batch must leave no open transaction or half-run statement that would stop the
    // next one.
    EXPECT_EQ(db->upsert({incomingBookmark("6")}), result({"6"}, 0, {"6"}));
}

TEST_F(Upsert, ReadThatFailsStopsTheBatchInsteadOfOverwritingAKnownPost)
{
    Bookmark known = fullBookmark("known");
    db->upsert({known});

    // Interrupt the read of the known post's stored row while it steps.
    auto interruptReadOfKnown = [](void* handle) -> int {
        // A nonzero return makes SQLite interrupt the running statement. Interrupting a SELECT
        // leaves the transaction open, unlike an interrupted INSERT, which rolls it all back, so
        // the post written before the read can still be committed.
        return statementRunning(static_cast<sqlite3*>(handle), "SELECT id, url", "'known'") ? 1 : 0;
    };
    // With an interval of 1 the handler is called as often as SQLite allows, so even a short
    // lookup of one row is caught.
    sqlite3_progress_handler(db->handle(), 1, interruptReadOfKnown, db->handle());

    Bookmark capture = incomingBookmark("known");
    EXPECT_THROW(db->upsert({incomingBookmark("new"), capture, incomingBookmark("later")}), DatabaseError);
    // The handler has to go before the checks, since fetching the known post again could be
    // interrupted in the same way.
    sqlite3_progress_handler(db->handle(), 0, nullptr, nullptr);

    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(stored("known"), known);
    EXPECT_TRUE(db->fetchOne("new"));
    EXPECT_FALSE(db->fetchOne("later"));
}

TEST_F(Upsert, FailingCommitRollsBackAndTheNextBatchSucceeds)
{
    // With deferred foreign keys the broken reference is only found by COMMIT.
    db->execRaw("PRAGMA defer_foreign_keys = ON");
    Bookmark broken = incomingBookmark("1");
    broken.categoryId = QStringLiteral("no-such-category");
    try {
        db->upsert({incomingBookmark("0"), broken});
        FAIL() << "the commit should fail";
    } catch (const DatabaseError& error) {
        // The message ends with COMMIT, which shows that both inserts passed and the failure came
        // at the end. In FailingWriteKeepsThePostsBeforeIt the same constraint fails in the insert
        // and the message has no such ending.
        EXPECT_EQ(error.description(), QStringLiteral("DB step failed: FOREIGN KEY constraint failed \u2014 COMMIT"));
    }
    EXPECT_FALSE(db->inTransaction());
    // Post "0" is sound but goes too: once the commit is refused there is no part of the batch
    // left to keep.
    EXPECT_EQ(db->allIds(), QStringList());

    EXPECT_EQ(db->upsert({incomingBookmark("2")}), result({"2"}, 0, {"2"}));
    // Closing and opening the file again shows that post "2" was really committed and not just
    // visible to the connection that wrote it.
    db.reset();
    Database reopened(path);
    EXPECT_EQ(reopened.allIds(), QStringList({"2"}));
}

TEST_F(Upsert, IndexStaysSoundThroughInsertsMergesDeletesAndRebuild)
{
    QList<Bookmark> batch;
    for (int i = 0; i < 200; ++i)
        batch << fullBookmark(QString::number(i), 1000 + i);
    db->upsert(batch);
    for (auto& b : batch) {
        b.text = QStringLiteral("revised words ") + b.id;
        b.likes += 1;
    }
    // All 200 posts were changed in memory, but only those numbered 50 to 149 are sent, so the
    // other 100 keep their old text in the library.
    db->upsert(batch.mid(50, 100));
    QStringList gone;
    for (int i = 0; i < 200; i += 3)
        gone << QString::number(i);
    db->deleteBookmarks(gone);
    db->upsert({fullBookmark("new1"), fullBookmark("new2")});

    RawFile raw(path);
    EXPECT_EQ(integrity(raw), "ok");
    EXPECT_EQ(fullTextRowids(raw), postRowids(raw));
    // Of the 100 revised posts, the multiples of 3 from 51 to 147 were deleted, which is 33 of
    // them, so 67 remain. A higher count would mean index rows that outlived their posts.
    EXPECT_EQ(raw.value("SELECT count(*) FROM bookmark_fts WHERE bookmark_fts MATCH 'revised'"), "67");

    // The rebuilt index must give the same answers as the one kept up to date step by step.
    db->rebuildFullTextIndex();
    EXPECT_EQ(integrity(raw), "ok");
    EXPECT_EQ(fullTextRowids(raw), postRowids(raw));
    EXPECT_EQ(raw.value("SELECT count(*) FROM bookmark_fts WHERE bookmark_fts MATCH 'revised'"), "67");
}

TEST_F(Upsert, NewPostsTakeTheRowidOfAFullTextRowLeftBehind)
{
    db->upsert({incomingBookmark("a"), incomingBookmark("b"), incomingBookmark("c")});
    db.reset();
    // Rows of the index whose posts went without them (a file changed by another program), at the end
    // of the table, where the next new posts take the same rowids.
    RawFile(path).exec("DELETE FROM bookmark WHERE id IN ('b', 'c')");
    // Opens with the full-text check put off, so that the merge itself meets the leftover index
    // rows.
    db = std::make_unique<Database>(path, Database::FullTextCheck::later);

    EXPECT_EQ(db->upsert({incomingBookmark("d"), incomingBookmark("e"), incomingBookmark("f")}),
              result({"d", "e", "f"}, 0, {"d", "e", "f"}));
    RawFile raw(path);
    EXPECT_EQ(integrity(raw), "ok");
    EXPECT_EQ(fullTextRowids(raw), postRowids(raw));
    // Posts "b" and "c" had rowids 2 and 3. With them gone the highest rowid is 1, so "d" and "e"
    // take 2 and 3, where the old index rows still sit, and "f" takes 4, which was free.
    EXPECT_EQ(postRowids(raw), QStringList({"1|a", "2|d", "3|e", "4|f"}));
    EXPECT_EQ(raw.value("SELECT count(*) FROM bookmark_fts WHERE bookmark_fts MATCH 'Incoming'"), "4");
}

// Statement counters of SQLite itself are the evidence here: how often the insert ran, and how
// often the caller's statement had to be prepared again.
TEST_F(Upsert, TheMergesOfAConnectionShareTheirStatementsAndLeaveOthersPrepared)
{
    // A statement of the caller's, prepared and run before the merges.
    Database::Statement outside = db->prepare(QStringLiteral("SELECT count(*) FROM bookmark"));
    ASSERT_TRUE(outside.next());
    // Without the reset the statement would stay in the middle of its read, and hold its view of
    // the database open, while the merges run.
    outside.reset();

    const auto insertRuns = [&]() -> int {
        // Walks the prepared statements of the connection and gives the run count of the first
        // insert into bookmark, or -1 if there is none. The 22 characters compared include the
        // space and the bracket, which keeps inserts into bookmark_fts out.
        for (sqlite3_stmt* s = sqlite3_next_stmt(db->handle(), nullptr); s; s = sqlite3_next_stmt(db->handle(), s))
            if (std::strncmp(sqlite3_sql(s), "INSERT INTO bookmark (", 22) == 0)
                return sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 0);
        return -1;
    };
    EXPECT_EQ(db->upsert({incomingBookmark("a"), incomingBookmark("b")}), result({"a", "b"}, 0, {"a", "b"}));
    EXPECT_EQ(db->upsert({incomingBookmark("c"), incomingBookmark("a")}), result({"c"}, 1, {"c"}));
    // Posts "a", "b" and "c" were inserted over two batches, and the second "a" was a merge. Had
    // each batch prepared its own insert, no single statement would have reached 3.
    EXPECT_EQ(insertRuns(), 3);
    // Nothing in the merges changed the connection's schema: the caller's statement runs as prepared.
    ASSERT_TRUE(outside.next());
    EXPECT_EQ(sqlite3_column_int64(outside.handle(), 0), 3);
    outside.reset();
    EXPECT_EQ(sqlite3_stmt_status(outside.handle(), SQLITE_STMTSTATUS_REPREPARE, 0), 0);

    // A schema changed between merges: the next merge writes through it as well.
    db->execRaw("CREATE INDEX test_url ON bookmark(url)");
    EXPECT_EQ(db->upsert({incomingBookmark("d")}), result({"d"}, 0, {"d"}));
    // The count goes on from 3 to 4, so the insert outlives the schema change and is not replaced
    // by a new statement starting from zero.
    EXPECT_EQ(insertRuns(), 4);
    EXPECT_EQ(db->allIds(), QStringList({"a", "b", "c", "d"}));
    RawFile raw(path);
    EXPECT_EQ(integrity(raw), "ok");
    EXPECT_EQ(fullTextRowids(raw), postRowids(raw));
    // INDEXED BY makes SQLite use the new index or fail, so the row of "d", written after the
    // index was created, has to be found through it.
    EXPECT_EQ(raw.value("SELECT count(*) FROM bookmark INDEXED BY test_url WHERE url != ''"), "4");
}

namespace {

// The bytes of one text column of the row `sql` selects, as stored.
QByteArray storedBytes(RawFile& raw, const char* sql, const QString& id)
{
    // Reads the column as a blob, so the bytes are compared as they lie in the file, with no
    // decoding to hide a difference. `sql` needs one parameter, the id. A failed prepare or a
    // missing row gives an empty array.
    sqlite3_stmt* st = nullptr;
    QByteArray bytes;
    if (sqlite3_prepare_v2(raw.handle(), sql, -1, &st, nullptr) == SQLITE_OK) {
        const QByteArray key = id.toUtf8();
        sqlite3_bind_text(st, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
    }
    // Also right after a failed prepare: the pointer is then null, and finalizing null does
    // nothing.
    sqlite3_finalize(st);
    return bytes;
}

// Appends whole copies only and stops before passing `length`, counted in UTF-16 units. For "words
// " and 2097152 that is 349525 copies, 2097150 characters. `words` must not be empty, as the loop
// ends by the text growing.
QString repeated(const QString& words, qsizetype length)
{
    QString text;
    text.reserve(length);
    while (text.size() + words.size() <= length)
        text += words;
    return text;
}

}   // namespace

TEST_F(Upsert, LongTextsAreStoredAndIndexedByteForByteAndAnUnchangedOneIsLeftAsItIs)
{
    struct Case {
        const char* name;
        QString text;
        QString indexed;   // the full-text row's text
    };
    const QString plain = repeated(QStringLiteral("design light studio type colour print "), 6 * 1024 * 1024)
        + QStringLiteral("lastword");
    // Sixteen UTF-16 units per copy become 24 bytes of UTF-8, so a size taken from the string's
    // length would be too small for the bytes to store.
    const QString accented = repeated(QStringLiteral("caf\u00e9 \u00fcber \U0001F600 \u65e5\u672c "), 3 * 1024 * 1024)
        + QStringLiteral("endmark");
    const QString linked = repeated(QStringLiteral("words "), 2 * 1024 * 1024) + QStringLiteral("tail");
    // The third text is stored whole, link and white space included, and loses them only in the
    // index. The fourth is cut at the NUL in both places.
    const Case cases[] = {
        {"ASCII, nothing to clean", plain, plain},
        {"non-ASCII, nothing to clean", accented, accented},
        {"a trailing short link and white space", linked + QStringLiteral(" https://t.co/abc \n"), linked},
        {"a NUL character: stored up to it", QStringLiteral("before\u0000after"), QStringLiteral("before")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("long%1").arg(++n);
        Bookmark post = incomingBookmark(id);
        post.text = c.text;
        ASSERT_EQ(db->upsert({post}), result({id}, 0, {id}));
        // The expected bytes stop at the first NUL, if there is one. The other three texts have
        // none and are compared at full length.
        QByteArray written = c.text.toUtf8();
        if (const qsizetype nul = written.indexOf('\0'); nul >= 0)
            written.truncate(nul);
        {
            RawFile raw(path);
            EXPECT_EQ(storedBytes(raw, "SELECT text FROM bookmark WHERE id = ?", id), written);
            EXPECT_EQ(storedBytes(raw, "SELECT text FROM bookmark_fts WHERE id = ?", id), c.indexed.toUtf8());
        }
        // No statement of the connection, the full-text table's own included, still holds the text.
        for (sqlite3_stmt* s = sqlite3_next_stmt(db->handle(), nullptr); s; s = sqlite3_next_stmt(db->handle(), s)) {
            // The expanded SQL has the bound values written into it, so a text of megabytes that
            // is still bound would take it far past 4096 bytes. SQLite allocates the string, and
            // it has to be released with sqlite3_free.
            char* expanded = sqlite3_expanded_sql(s);
            EXPECT_TRUE(expanded && std::strlen(expanded) < 4096) << sqlite3_sql(s);
            sqlite3_free(expanded);
        }
        const std::optional<Bookmark> read = db->fetchOne(id);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->text, QString::fromUtf8(written));

        // The same post again, and the stored one merged with its own text: the index is not written.
        RawFile raw(path);
        // FTS5 keeps its averages and its structure record under low ids of this table and the
        // pages of terms under far higher ones. Comparing the low rows reveals a write to the
        // index without reading megabytes of it.
        const QStringList indexBefore =
            raw.rows("SELECT id, length(block), hex(block) FROM bookmark_fts_data WHERE id < 100");
        // In the NUL case this post still carries the part after the NUL, which was never stored,
        // and must count as unchanged all the same. The next line sends the text as it was read
        // back.
        EXPECT_EQ(db->upsert({post}), result({}, 1, {}));
        EXPECT_EQ(db->upsert({*read}), result({}, 1, {}));
        EXPECT_EQ(raw.rows("SELECT id, length(block), hex(block) FROM bookmark_fts_data WHERE id < 100"), indexBefore);
        EXPECT_EQ(storedBytes(raw, "SELECT text FROM bookmark WHERE id = ?", id), written);
    }
    RawFile raw(path);
    EXPECT_EQ(integrity(raw), "ok");
    EXPECT_EQ(fullTextRowids(raw), postRowids(raw));
    EXPECT_EQ(raw.value("SELECT id FROM bookmark_fts WHERE bookmark_fts MATCH 'lastword'"), "long1");
    EXPECT_EQ(raw.value("SELECT id FROM bookmark_fts WHERE bookmark_fts MATCH 'endmark'"), "long2");
    EXPECT_EQ(raw.value("SELECT id FROM bookmark_fts WHERE bookmark_fts MATCH 'tail'"), "long3");
    // "abc" occurs only at the end of the short link, so a hit would mean the link had reached the
    // index.
    EXPECT_EQ(raw.value("SELECT count(*) FROM bookmark_fts WHERE bookmark_fts MATCH 'abc'"), "0");

    // A changed long text replaces its row in the index.
    Bookmark changed = incomingBookmark(QStringLiteral("long1"));
    // Takes off the 8 letters of "lastword" and puts another word there, so two texts of several
    // megabytes differ only at their very end.
    changed.text = plain.left(plain.size() - 8) + QStringLiteral("newword");
    EXPECT_EQ(db->upsert({changed}), result({}, 1, {}));
    EXPECT_EQ(raw.value("SELECT id FROM bookmark_fts WHERE bookmark_fts MATCH 'newword'"), "long1");
    // The old word must be gone as well: an index that only added the new terms would still find
    // the post by it.
    EXPECT_EQ(raw.value("SELECT count(*) FROM bookmark_fts WHERE bookmark_fts MATCH 'lastword'"), "0");
    EXPECT_EQ(integrity(raw), "ok");
}
