/*
 * Runs Database and BookmarkWriter on real files and checks what is stored, what is read back and
 * how the full-text table keeps step with the bookmark table. Posts go in through the writer and
 * come out through Database, while a separate RawFile connection looks at the same file to compare
 * columns and rowids directly. The StoredPosts tests share one open database. The
 * FullTextAlignment tests open and close their own, because the repair they check happens while a
 * Database is being constructed.
 */
#include "BookmarkFixtures.h"
#include "Database/BookmarkWriter.h"
#include "Database/Database.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class StoredPosts : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = folder.filePath("tallowpin.sqlite");
        db = std::make_unique<Database>(path);
        seedCategory(*db);
    }

    // Each call makes its own writer, so nothing carries over from one write to the next except
    // through the file.
    void write(const Bookmark& b) { BookmarkWriter(*db).write(b); }

    // The column name is pasted into the statement, as SQLite cannot bind names; the id is bound.
    // An unknown id gives an empty string.
    QString fts(const QString& id, const QString& column)
    {
        return db->queryTexts(QStringLiteral("SELECT %1 FROM bookmark_fts WHERE id = ?").arg(column), {id}).value(0);
    }

    // Declared first and so destroyed last: the database closes before its folder goes.
    TempFolder folder;
    QString path;
    std::unique_ptr<Database> db;
};

}   // namespace

TEST_F(StoredPosts, RowCodecRoundTripsEveryStoredField)
{
    Bookmark b = fullBookmark("1");
    write(b);
    auto read = db->fetchOne("1");
    ASSERT_TRUE(read);
    // Compares the whole record at once. This works because fullBookmark() leaves decidedBy and
    // transcript unset, two fields that the writer does not store.
    EXPECT_EQ(*read, b);

    // Absent optionals stay absent; an empty quoted media list differs from an absent one.
    Bookmark sparse = incomingBookmark("2");
    // The quoted post has a media list without entries, which has to come back as a list and not
    // as no value.
    sparse.quoted = QuotedTweet{"3", "u", "", Author{}, QList<MediaItem>()};
    write(sparse);
    EXPECT_EQ(db->fetchOne("2"), sparse);
    EXPECT_EQ(db->fetchOne("missing"), std::nullopt);
}

TEST_F(StoredPosts, WriterKeepsCaptureTimeDecisionAndTranscript)
{
    Bookmark b = fullBookmark("1", 1000);
    b.decidedBy = QStringLiteral("fm");
    b.transcript = QStringLiteral("spoken");
    write(b);
    RawFile raw(path);
    // On a new row both values given in the record are dropped and the columns stay NULL.
    EXPECT_EQ(raw.value("SELECT ifnull(decided_by, 'NULL') || ifnull(transcript, 'NULL') FROM bookmark"), "NULLNULL");

    // Fills the columns by hand, the way other code would, together with two that the test's
    // record does not set. The rewrite below must leave all four alone.
    db->run("UPDATE bookmark SET decided_by = 'knn', transcript = 'kept', embedding = X'01', image_luma = 0.5");
    Bookmark again = b;
    // A later capture time is offered on purpose: the first one, 1000, has to win, while the
    // changed text is taken over.
    again.capturedAt = at(5000);
    again.text = QStringLiteral("changed");
    write(again);
    EXPECT_EQ(raw.value("SELECT captured_at || '|' || text || '|' || decided_by || '|' || transcript || '|' || "
                        "hex(embedding) || '|' || image_luma FROM bookmark"),
              "1000.0|changed|knn|kept|01|0.5");
}

TEST_F(StoredPosts, FlagColumnsFollowTheRecord)
{
    struct Case {
        QString id;
        QList<MediaItem> media;
        QList<LinkItem> links;
        QString flags;
    };
    // The flags read image, video, link. An animated GIF counts as video, and a post with both
    // kinds of media sets both flags.
    const Case cases[] = {
        {"none", {}, {}, "0|0|0"},
        {"photo", {media("photo", "p")}, {}, "1|0|0"},
        {"gif", {media("animated_gif", "g")}, {}, "0|1|0"},
        {"both", {media("video", "v"), media("photo", "p")}, {}, "1|1|0"},
        {"emptyLink", {}, {LinkItem{}}, "0|0|1"},   // a link with no fields at all still counts
    };
    RawFile raw(path);
    for (const auto& c : cases) {
        Bookmark b = incomingBookmark(c.id);
        b.media = c.media;
        b.links = c.links;
        write(b);
        EXPECT_EQ(
            raw.value(QStringLiteral("SELECT has_image, has_video, has_link FROM bookmark WHERE id = '%1'").arg(c.id)),
            c.flags)
            << c.id.toStdString();
    }
}

TEST_F(StoredPosts, MalformedStoredValuesReadAsTheirFallbacks)
{
    write(fullBookmark("1"));
    struct Case {
        const char* assignment;
        std::function<bool(const Bookmark&)> holds;
    };
    // Each assignment follows SET in an UPDATE. One bad element empties a whole list: '["a", 2]'
    // reads as no tags, not as "a". A status has to match exactly, so "DONE" reads as pending. The
    // rows with zeros guard the other side: 0 is a value and must not read as absent.
    const Case cases[] = {
        {"media_json = '[{\"type\":\"photo\"}]'", [](const Bookmark& b) { return b.media.isEmpty(); }},
        {"media_json = 'not json'", [](const Bookmark& b) { return b.media.isEmpty(); }},
        {"links_json = '{}'", [](const Bookmark& b) { return b.links.isEmpty(); }},
        {"quoted_json = '[]'", [](const Bookmark& b) { return !b.quoted; }},
        {"quoted_json = '{\"id\":\"1\"}'", [](const Bookmark& b) { return !b.quoted; }},
        {"tags_json = '[\"a\", 2]'", [](const Bookmark& b) { return b.tags.isEmpty(); }},
        {"vision_json = 'null'", [](const Bookmark& b) { return b.visionLabels.isEmpty(); }},
        {"status = 'archived'", [](const Bookmark& b) { return b.status == EnrichmentStatus::pending; }},
        {"status = 'DONE'", [](const Bookmark& b) { return b.status == EnrichmentStatus::pending; }},
        {"status = 'failed'", [](const Bookmark& b) { return b.status == EnrichmentStatus::failed; }},
        {"created_at = NULL", [](const Bookmark& b) { return !b.createdAt; }},
        {"created_at = 0", [](const Bookmark& b) { return b.createdAt == at(0); }},
        {"views = NULL, ai_confidence = NULL", [](const Bookmark& b) { return !b.views && !b.aiConfidence; }},
        {"views = 0, ai_confidence = 0", [](const Bookmark& b) { return b.views == 0 && b.aiConfidence == 0.0; }},
    };
    RawFile raw(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignment);
        // Starts each case from an undamaged row, so that the assignments do not add up.
        db->run("DELETE FROM bookmark");
        write(fullBookmark("1"));
        raw.exec(QStringLiteral("UPDATE bookmark SET %1").arg(QString::fromUtf8(c.assignment)));
        const QStringList before = raw.rows("SELECT * FROM bookmark");
        auto b = db->fetchOne("1");
        ASSERT_TRUE(b);
        EXPECT_TRUE(c.holds(*b));
        // Reading one post and reading the list have to agree on the fallbacks too.
        EXPECT_EQ(db->allBookmarks().value(0), *b);
        EXPECT_EQ(raw.rows("SELECT * FROM bookmark"), before);   // reading never rewrites
    }
}

TEST_F(StoredPosts, FullTextRowComposesTheIndexedTexts)
{
    Bookmark b = incomingBookmark("1");
    b.text = QStringLiteral("Look at this https://t.co/xyz");
    b.quoted = QuotedTweet{"2", "u", "", Author{}, std::nullopt};
    // This is a note that is present but empty, not an absent one. It must not leave a separator
    // behind.
    b.note = QString();
    b.pivotText = QStringLiteral("english pivot");
    EXPECT_EQ(Database::fullTextRow(b).text, "Look at this");   // no trailing line feeds, no pivot

    b.quoted->text = QStringLiteral("quoted");
    b.note = QStringLiteral("note");
    EXPECT_EQ(Database::fullTextRow(b).text, "Look at this\nquoted\nnote");

    struct OcrCase {
        std::optional<QString> ocr, transcript;
        QString expected;
    };
    // Presence decides about the line feed, not content: an empty text followed by "heard" gives
    // "\nheard", while an absent one gives "heard".
    const OcrCase ocrCases[] = {
        {std::nullopt, std::nullopt, ""},
        {QString("seen"), std::nullopt, "seen"},
        {std::nullopt, QString("heard"), "heard"},
        {QString(""), QString("heard"), "\nheard"},   // an empty text counts as present
        {QString("seen"), QString("heard"), "seen\nheard"},
    };
    for (const auto& c : ocrCases) {
        b.ocrText = c.ocr;
        b.transcript = c.transcript;
        EXPECT_EQ(Database::fullTextRow(b).ocr, c.expected);
    }

    b.tags = {"a", "b"};
    b.visionLabels = {"cat"};
    b.links = {LinkItem{QString("https://t.co/s"), QString("https://full"), QString("disp")}, LinkItem{},
               LinkItem{std::nullopt, QString("https://only-expanded"), std::nullopt}};
    b.media = {media("photo", "p1", QString("alt one")), media("photo", "p2")};
    const auto row = Database::fullTextRow(b);
    EXPECT_EQ(row.id, "1");
    EXPECT_EQ(row.author, "Some One");
    EXPECT_EQ(row.handle, "someone");
    // Tags come first and image labels after them in one column, so a search in the tags finds
    // both.
    EXPECT_EQ(row.tags, "a b cat");
    EXPECT_EQ(row.summary, "");
    EXPECT_EQ(row.links, "disp https://full https://only-expanded alt one");   // never the short form
}

TEST_F(StoredPosts, FullTextRowOfATextAloneIsTheCleanTextWithoutACopyWhenNothingNeedsCleaning)
{
    struct Case {
        QString text;
        std::optional<QString> note;
        QString expected;
        bool sharesThePostsText;
    };
    // Cleaning trims blanks at the ends and drops the trailing short link. The line feed before a
    // note stays even when the post's text is empty, as "\nonly a note" shows.
    const Case cases[] = {
        {"Nothing to clean", std::nullopt, "Nothing to clean", true},
        {"Nothing to clean", QString(), "Nothing to clean", true},   // an empty note adds nothing
        {"  padded \n", std::nullopt, "padded", false},
        {"Look https://t.co/x1 ", std::nullopt, "Look", false},
        {"", std::nullopt, "", false},
        {"", QString("only a note"), "\nonly a note", false},
        {"text", QString("note"), "text\nnote", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Bookmark b = incomingBookmark("1");
        b.text = c.text;
        b.note = c.note;
        const Database::FullTextRow row = Database::fullTextRow(b);
        EXPECT_EQ(row.text, c.expected);
        // isSharedWith() is true when both strings use the same buffer, which proves that no copy
        // was made. Rows marked false make no claim about sharing.
        if (c.sharesThePostsText) {
            EXPECT_TRUE(row.text.isSharedWith(b.text));
        }
    }
}

TEST_F(StoredPosts, FullTextRowsShareTheirPostsRowid)
{
    for (int i = 1; i <= 5; ++i)
        write(fullBookmark(QString::number(i)));
    // The delete leaves a hole in the rowids, the new post comes after it and the rewrite touches
    // an existing row: three ways in which the two tables could drift apart.
    db->deleteBookmarks({"2"});
    write(fullBookmark("6"));
    write(fullBookmark("3"));   // rewrite of a known post
    RawFile raw(path);
    EXPECT_EQ(fullTextRowids(raw), postRowids(raw));
    EXPECT_TRUE(db->fullTextIndexIsAligned());
    EXPECT_EQ(integrity(raw), "ok");
    // Joins on the rowid instead of the id, so a shifted index row would bring up the wrong post
    // or none. The word comes from the image label and alt text that fullBookmark() sets.
    EXPECT_EQ(raw.rows("SELECT b.id FROM bookmark_fts f JOIN bookmark b ON b.rowid = f.rowid "
                       "WHERE bookmark_fts MATCH 'chair' ORDER BY b.id"),
              QStringList({"1", "3", "4", "5", "6"}));
}

TEST_F(StoredPosts, ListsAreNewestCaptureFirstAndSkipNullIds)
{
    Bookmark a = incomingBookmark("a", 100);
    Bookmark b = incomingBookmark("b", 300);
    b.status = EnrichmentStatus::processing;
    Bookmark c = incomingBookmark("c", 200);
    c.status = EnrichmentStatus::done;
    Bookmark d = incomingBookmark("d", 50);
    d.status = EnrichmentStatus::failed;
    for (const auto& x : {a, b, c, d})
        write(x);
    // The writer is bypassed to get a NULL id into the table. Its capture time, 250, places the
    // row between b at 300 and c at 200.
    RawFile(path).exec("INSERT INTO bookmark (id, url, captured_at) VALUES (NULL, 'u', 250)");

    EXPECT_EQ(db->allIds(), QStringList({"b", "c", "a", "d"}));
    // A post in processing is listed along with the untouched one; done and failed are left out.
    // The order is again by capture time.
    EXPECT_EQ(db->pendingEnrichmentIds(), QStringList({"b", "a"}));
    const QList<Bookmark> all = db->allBookmarks();
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all[0], b);
    EXPECT_EQ(all[1].id, "");   // the row itself is still read
    EXPECT_EQ(all[2], c);
}

TEST_F(StoredPosts, DeleteRemovesPostsFullTextRowsAndMemberships)
{
    for (const char* id : {"1", "2", "3"})
        write(fullBookmark(id));
    db->run("INSERT INTO board (id, name, created_at) VALUES ('b', 'B', 0)");
    db->run("INSERT INTO board_item (board_id, bookmark_id) VALUES ('b', '1'), ('b', '2')");

    // An empty list and an unknown id are both accepted and change nothing.
    db->deleteBookmarks({});
    db->deleteBookmarks({"nope"});
    EXPECT_EQ(db->allIds().size(), 3);

    // An unknown id in the middle must not keep the ids around it from being deleted.
    db->deleteBookmarks({"1", "nope", "3"});
    RawFile raw(path);
    EXPECT_EQ(db->allIds(), QStringList({"2"}));
    EXPECT_EQ(raw.rows("SELECT id FROM bookmark_fts"), QStringList({"2"}));
    // Of the two memberships just the one of the remaining post is left; the board itself is not
    // touched.
    EXPECT_EQ(raw.rows("SELECT bookmark_id FROM board_item"), QStringList({"2"}));
    EXPECT_EQ(integrity(raw), "ok");
}

TEST_F(StoredPosts, EraseKeepsCategoriesAndBoards)
{
    for (const char* id : {"1", "2"})
        write(fullBookmark(id));
    db->run("INSERT INTO board (id, name, created_at) VALUES ('b', 'B', 0)");
    db->run("INSERT INTO board_item (board_id, bookmark_id) VALUES ('b', '1')");

    db->eraseAllBookmarks();
    RawFile raw(path);
    // Joins five counts into one string: no posts, full-text rows or memberships, then one board
    // and one category.
    EXPECT_EQ(raw.value("SELECT (SELECT count(*) FROM bookmark) || (SELECT count(*) FROM bookmark_fts) || "
                        "(SELECT count(*) FROM board_item) || (SELECT count(*) FROM board) || "
                        "(SELECT count(*) FROM category)"),
              "00011");
    // A write after the erase shows that both tables start numbering together again.
    write(fullBookmark("3"));
    EXPECT_EQ(fullTextRowids(raw), postRowids(raw));
    EXPECT_EQ(integrity(raw), "ok");
}

TEST_F(StoredPosts, RefreshReplacesTheRowAndIgnoresUnknownPosts)
{
    Bookmark b = fullBookmark("1");
    write(b);
    b.note = QStringLiteral("fresh words");
    // Changes the column without the writer, so the full-text row is out of date until
    // refreshFTS() runs.
    db->run("UPDATE bookmark SET note = 'fresh words'");
    db->refreshFTS(b);
    EXPECT_TRUE(fts("1", "text").endsWith("fresh words"));
    // The old full-text row is replaced; a second one for the same post would make it match twice.
    EXPECT_EQ(db->queryTexts("SELECT count(*) FROM bookmark_fts"), QStringList({"1"}));

    // This post was never written. Indexing it would leave a full-text row without a post.
    db->refreshFTS(fullBookmark("ghost"));
    EXPECT_EQ(db->queryTexts("SELECT count(*) FROM bookmark_fts"), QStringList({"1"}));
}

// A library at `path` with posts "1" to "n", captured in that order.
static void writeLibrary(const QString& path, int n)
{
    // The connection closes when the function returns, so the caller can then change the file
    // through a RawFile.
    Database db(path);
    seedCategory(db);
    for (int i = 1; i <= n; ++i)
        BookmarkWriter(db).write(fullBookmark(QString::number(i), 100 + i));
}

TEST(FullTextAlignment, MisalignedIndexIsRebuiltOnceAtOpen)
{
    TempFolder folder;
    const QString path = folder.filePath("tallowpin.sqlite");
    writeLibrary(path, 6);
    {
        // A VACUUM renumbers the rowids of a table without an integer primary key.
        RawFile raw(path);
        // Deletes from the post table alone, so the full-text rows of both posts stay behind as
        // orphans.
        raw.exec("DELETE FROM bookmark WHERE id IN ('1', '2')");
        raw.exec("VACUUM");
        // Makes sure that the file really is misaligned. If the tables still agreed, the open
        // below would have nothing to repair and the test would prove nothing.
        ASSERT_NE(fullTextRowids(raw), postRowids(raw));
    }
    {
        Database db(path);
        EXPECT_TRUE(db.fullTextIndexIsAligned());
    }
    RawFile raw(path);
    EXPECT_EQ(fullTextRowids(raw), postRowids(raw));
    // Equal rowids alone do not show that the words were indexed, so a search has to find the four
    // remaining posts as well.
    EXPECT_EQ(raw.rows("SELECT id FROM bookmark_fts WHERE bookmark_fts MATCH 'chair' ORDER BY id"),
              QStringList({"3", "4", "5", "6"}));
    EXPECT_EQ(integrity(raw), "ok");
    // The repair rewrites rows, not the schema, so the file keeps its version.
    EXPECT_EQ(raw.userVersion(), 10);
}

TEST(FullTextAlignment, AMissingFullTextTableIsRebuiltAtOpen)
{
    TempFolder folder;
    const QString path = folder.filePath("tallowpin.sqlite");
    writeLibrary(path, 3);
    // The temporary connection closes at the end of this statement, before the file is opened
    // again.
    RawFile(path).exec("DROP TABLE bookmark_fts");
    {
        Database db(path);
        EXPECT_TRUE(db.fullTextIndexIsAligned());
        BookmarkQuery query;
        query.ftsQuery = QStringLiteral("chair");
        // Searches through the ordinary query path, so the rebuilt table has to work for callers
        // and not just exist.
        EXPECT_EQ(db.fetch(query).size(), 3);
    }
    RawFile raw(path);
    EXPECT_EQ(fullTextRowids(raw), postRowids(raw));
    EXPECT_EQ(integrity(raw), "ok");
    EXPECT_EQ(raw.userVersion(), 10);
}

TEST(FullTextAlignment, AlignedIndexIsLeftAsItIs)
{
    TempFolder folder;
    const QString path = folder.filePath("tallowpin.sqlite");
    {
        Database db(path);
        seedCategory(db);
        BookmarkWriter(db).write(fullBookmark("1"));
    }
    // A row left stale on purpose by a narrow write survives a reopen: no rebuild happened.
    RawFile(path).exec("UPDATE bookmark_fts SET summary = 'stale' WHERE id = '1'");
    {
        // Opening is the whole test. The rowids and ids agree, and the stale summary is a
        // difference in content, which the alignment check does not look at.
        Database db(path);
    }
    // A rebuild would have composed the summary from the post again and replaced this word.
    EXPECT_EQ(RawFile(path).value("SELECT summary FROM bookmark_fts"), "stale");
}

TEST(FullTextAlignment, IndexOfAnOlderFileIsAlignedAfterItsMigration)
{
    TempFolder folder;
    const QString path = folder.filePath("v9.sqlite");
    {
        RawFile raw(path);
        // Steps count from 1 and the list from 0. Running the first nine gives a file that still
        // has a migration ahead of it.
        for (int step = 1; step <= 9; ++step)
            raw.exec(Database::migrationSteps()[step - 1]);
        // The posts take rowids 1 for a and 2 for b, but the full-text rows go in as b, a and an
        // orphan, so not one of them fits.
        raw.exec(
            "INSERT INTO bookmark (id, url, text, captured_at) VALUES ('a', 'u', 'alpha', 1), ('b', 'u', 'beta', 2);"
            "INSERT INTO bookmark_fts (id, text) VALUES ('b', 'beta'), ('a', 'alpha'), ('gone', 'orphan');");
    }
    Database db(path);
    RawFile raw(path);
    // Each row now sits at its post's rowid, and the orphan is gone.
    EXPECT_EQ(fullTextRowids(raw), QStringList({"1|a", "2|b"}));
    EXPECT_EQ(raw.value("SELECT id FROM bookmark_fts WHERE bookmark_fts MATCH 'beta'"), "b");
    EXPECT_EQ(integrity(raw), "ok");
}

TEST(FullTextAlignment, NewerFileIsNeverTouched)
{
    TempFolder folder;
    const QString path = folder.filePath("v11.sqlite");
    {
        RawFile raw(path);
        for (const QString& step : Database::migrationSteps())
            raw.exec(step);
        // The full-text row has neither the rowid nor the id of the one post, which would call for
        // a rebuild in a file of the current version. Version 11 is above the 10 that this code
        // writes.
        raw.exec("INSERT INTO bookmark (id, url, captured_at) VALUES ('a', 'u', 1);"
                 "INSERT INTO bookmark_fts (rowid, id, text) VALUES (9, 'other', 'x');"
                 "PRAGMA user_version = 11;");
    }
    {
        Database db(path);
    }
    RawFile raw(path);
    // The misaligned row is still there, so opening a newer file did not set off the repair.
    EXPECT_EQ(fullTextRowids(raw), QStringList({"9|other"}));
}

// Texts many posts repeat are held once across the posts read, whatever they are read by; each post
// still reads and compares as written, and changing one post's text leaves the others as they were.
TEST_F(StoredPosts, ReadPostsShareTheirRepeatedShortTexts)
{
    Bookmark first = fullBookmark("1", 1000);
    Bookmark second = fullBookmark("2", 2000);
    second.text = QStringLiteral("A different post");
    write(first);
    write(second);

    const QList<Bookmark> all = db->allBookmarks();
    ASSERT_EQ(all.size(), 2);
    // Picks the posts by id, so the test does not depend on the order of the list.
    const Bookmark& a = all[0].id == "1" ? all[0] : all[1];
    const Bookmark& b = all[0].id == "1" ? all[1] : all[0];
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, second);

    // Holds pointers into the list just read, because copies of the strings would share buffers by
    // themselves and hide whether reading did it. The list has to outlive them.
    const std::vector<std::pair<const char*, std::pair<const QString*, const QString*>>> repeated{
        {"language", {&*a.lang, &*b.lang}},
        {"author id", {&*a.author.id, &*b.author.id}},
        {"author name", {&a.author.name, &b.author.name}},
        {"author handle", {&a.author.handle, &b.author.handle}},
        {"avatar", {&*a.author.avatar, &*b.author.avatar}},
        {"media type", {&a.media[0].type, &b.media[0].type}},
        {"category", {&*a.categoryId, &*b.categoryId}},
        {"tag", {&a.tags[1], &b.tags[1]}},
        {"category source", {&*a.categorySource, &*b.categorySource}},
        {"translation language", {&*a.translatedLang, &*b.translatedLang}},
        {"image label", {&a.visionLabels[0], &b.visionLabels[0]}},
    };
    // Equal text is not enough here: isSharedWith() asks whether both strings use one buffer.
    for (const auto& [what, texts] : repeated)
        EXPECT_TRUE(texts.first->isSharedWith(*texts.second)) << what;
    // A post's own text is its own.
    EXPECT_FALSE(a.url.isSharedWith(b.url));
    // A post read by itself gets the same buffer as the list read before. constData() returns the
    // address without detaching the string, so the two pointers can be compared.
    EXPECT_EQ(db->fetchOne("1")->author.name.constData(), a.author.name.constData());

    // The copy shares its buffers with a, and through them with b. Each write below has to detach
    // the copy first, which leaves both posts as they were.
    Bookmark changed = a;
    changed.tags[1].append(QStringLiteral("!"));
    changed.author.name[0] = QLatin1Char('X');
    EXPECT_EQ(b.tags[1], QStringLiteral("fonts"));
    EXPECT_EQ(b.author.name, QStringLiteral("Some One"));
    EXPECT_EQ(a, first);
}

// The start-up checks read the whole file once; the pages they leave behind are given back, while
// their answers stay what they were.
TEST_F(StoredPosts, WholeFileChecksLeaveNoPagesInTheCache)
{
    // Enough posts for a file well beyond what the checks keep afterwards.
    for (int i = 0; i < 400; ++i) {
        // 400 texts of 2000 characters make 800,000 bytes in the post table alone, well over the
        // 524,288 that the cache has to exceed below.
        Bookmark b = fullBookmark(QString::number(i), 1000 + i);
        b.text = QString(2000, QLatin1Char('a' + i % 26));
        write(b);
    }
    auto cachedBytes = [&] {
        int now = 0, highest = 0;
        // Asks SQLite for the bytes that this connection's page cache holds now. The final 0
        // leaves the recorded maximum as it is.
        sqlite3_db_status(db->handle(), SQLITE_DBSTATUS_CACHE_USED, &now, &highest, 0);
        return now;
    };
    // The same read without a release keeps its pages: the measure sees them.
    EXPECT_EQ(db->allBookmarks().size(), 400);
    ASSERT_GT(cachedBytes(), 512 * 1024);

    const std::vector<std::pair<const char*, std::function<bool()>>> checks{
        {"quick check", [&] { return db->quickCheckProblems().isEmpty(); }},
        {"full-text alignment", [&] { return db->fullTextIndexIsAligned(); }},
    };
    for (const auto& [what, check] : checks) {
        // Fills the cache again before each check. Otherwise the second check would be measured on
        // a cache that the first had already emptied.
        EXPECT_EQ(db->allBookmarks().size(), 400) << what;
        EXPECT_TRUE(check()) << what;
        // 131,072 bytes leave room for a few pages, but not for the file that was just read.
        EXPECT_LT(cachedBytes(), 128 * 1024) << what;
    }
    // Reading still works after the release. Post 7 was filled with 'a' + 7 % 26, which is 'h'.
    EXPECT_EQ(db->fetchOne("7")->text, QString(2000, QLatin1Char('h')));
}
