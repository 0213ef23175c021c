/*
 * Checks when Database answers manualExemplars from memory and when it goes back to the file.
 * Library fills a file and counts, through an SQLite trace on its own connection, how often the
 * exemplar query runs there. A second Database on the same file supplies the rows to compare with,
 * and it must be opened before the first read. The first test covers repeated reads, changing
 * limits and shared rows; the second makes one change per case and checks both the rows and the
 * number of reads.
 */
#include "Database/Database.h"
#include "Database/UpsertResult.h"
#include "Database/VectorBytes.h"
#include "BookmarkFixtures.h"
#include "Models/Bookmark.h"
#include "RawFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <functional>

using namespace tallowpin;
using tallowpin::test::TempFolder;

namespace {

using Column = std::pair<QString, Database::SQLValue>;

// The first statement of the exemplar read, as the trace reports it.
constexpr const char* exemplarReadPrefix = "SELECT rowid FROM bookmark\nWHERE category_source = 'manual'";

// Called by SQLite each time a statement starts to run, so a prepared statement that is run again
// counts again. `context` is the address of Library::reads. Only the start of the text is
// compared, so whatever follows the prefix does not matter. If the store's query is worded
// differently, the prefix has to follow, or the count stays at 0 and the tests fail.
int countExemplarReads(unsigned, void* context, void* statement, void*)
{
    // Gives the text as it was prepared, with its parameters not filled in.
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql && std::strncmp(sql, exemplarReadPrefix, std::strlen(exemplarReadPrefix)) == 0)
        ++*static_cast<int*>(context);
    return 0;
}

// A small library with posts filed by hand, by the classifier and not at all, whose store counts how
// often the exemplars are read from the file.
struct Library {
    // Seven posts, of which four are exemplars: m1, m2, m3 and m4 are filed by hand and have a
    // vector. The others each lack something: u1 a category, a1 the source 'manual', n1 a vector.
    // The expected sizes in the tests build on this four.
    Library()
    {
        db = std::make_unique<Database>(path());
        // SQLite keeps the address of `reads`, so a Library must stay where it was built while its
        // connection is open.
        sqlite3_trace_v2(db->handle(), SQLITE_TRACE_STMT, countExemplarReads, &reads);
        // The categories go in before the posts, whose category_id refers to them by foreign key.
        for (const char* id : {"art", "food", "misc"})
            db->run(QStringLiteral("INSERT INTO category (id, name) VALUES (?, ?)"), {id, id});
        insert("m1", 10,
               {{"text", "first by hand"},
                {"category_id", "art"},
                {"category_source", "manual"},
                {"embedding", vector({1, 0})}});
        insert("u1", 15, {{"text", "not filed"}, {"embedding", vector({0.5f})}});
        insert("m2", 20,
               {{"text", "second by hand"},
                {"category_id", "food"},
                {"category_source", "manual"},
                {"embedding", vector({0, 1})}});
        insert("a1", 25,
               {{"text", "filed by the classifier"},
                {"category_id", "art"},
                {"category_source", "ai"},
                {"embedding", vector({1, 1})}});
        // Has an empty text and only recognised text, which a later case replaces to see that the
        // exemplars follow it.
        insert("m3", 30,
               {{"text", ""},
                {"ocr_text", "menu board"},
                {"category_id", "food"},
                {"category_source", "manual"},
                {"embedding", vector({2})}});
        // Left out of the read until it gets a vector; two cases below store one and so bring it
        // in.
        insert("n1", 35, {{"text", "by hand, no vector yet"}, {"category_id", "misc"}, {"category_source", "manual"}});
        // Shares captured_at 30 with m3, so a sort by time alone could not settle the order of the
        // two.
        insert("m4", 30,
               {{"text", "same moment as m3"},
                {"category_id", "misc"},
                {"category_source", "manual"},
                {"embedding", vector({3})}});
    }

    QString path() const { return folder.filePath("library.sqlite"); }

    // Writes the row with plain SQL, so a case starts from exactly these columns. Names, values
    // and marks grow together and must stay equal in number: u1 brings two columns, which makes
    // five names, five values and five marks. The names become part of the SQL text, while the
    // values are bound.
    void insert(const QString& id, double capturedAt, const QList<Column>& columns)
    {
        QStringList names{"id", "url", "captured_at"};
        Database::Values values{id, QStringLiteral("https://x.com/a/status/") + id, capturedAt};
        QStringList marks{"?", "?", "?"};
        for (const auto& [name, value] : columns) {
            names << name;
            values.push_back(value);
            marks << "?";
        }
        db->run(QStringLiteral("INSERT INTO bookmark (%1) VALUES (%2)").arg(names.join(", "), marks.join(", ")),
                values);
    }

    static Database::SQLValue vector(const Database::Vector& v)
    {
        return Database::SQLValue::blob(VectorBytes::encode(v));
    }

    // Members are destroyed in reverse order, so `db` closes its connection while the counter and
    // the folder still exist.
    TempFolder folder;
    int reads = 0;
    std::unique_ptr<Database> db;
};

TEST(ManualExemplarCache, AnswersFromMemoryWhileNothingChanges)
{
    Library lib;
    Database* db = lib.db.get();
    // A reference, so that it shows the count as the trace callback raises it.
    int& reads = lib.reads;
    // A second connection, opened first: opening one moves SQLite's count of other connections'
    // commits on, which would send the first connection back to the file. It answers each limit once,
    // from the file.
    Database reference(lib.path());
    // The limit of 400 is far above the four exemplars, so this takes them all.
    const std::vector<Learning::Exemplar> first = db->manualExemplars(400);
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(db->manualExemplars(400), first);
    EXPECT_EQ(reads, 1);
    // Reads by `reference` are not counted, as the trace is set on the library's connection alone.
    EXPECT_EQ(first, reference.manualExemplars(400));

    // Another limit is read again, and the same limit then comes from memory.
    const std::vector<Learning::Exemplar> two = db->manualExemplars(2);
    EXPECT_EQ(two, reference.manualExemplars(2));
    EXPECT_EQ(db->manualExemplars(2), two);
    EXPECT_EQ(reads, 2);
    // Only the latest limit's answer is kept: 400 was read first, 2 took its place, and asking for
    // 400 again makes the third read.
    EXPECT_EQ(db->manualExemplars(400), first);
    EXPECT_EQ(reads, 3);

    // The shared answer is the kept rows themselves, the same for every call until a change, when the
    // next call reads new ones; a holder of the old ones keeps them as they were.
    const auto kept = db->sharedManualExemplars(400);
    // Compares the pointers, not the rows: both calls must hand out the same object.
    EXPECT_EQ(db->sharedManualExemplars(400), kept);
    EXPECT_EQ(*kept, first);
    EXPECT_EQ(reads, 3);
    // Unfiling one of the four leaves three exemplars. The change must lead to a new object and
    // not alter the one `kept` points to.
    db->setCategory(first.back().id, std::nullopt);
    const auto fresh = db->sharedManualExemplars(400);
    EXPECT_NE(fresh, kept);
    EXPECT_EQ(*fresh, reference.manualExemplars(400));
    EXPECT_EQ(fresh->size(), 3u);
    EXPECT_EQ(*kept, first);
    EXPECT_EQ(reads, 4);
}

// Each case starts with the answer in memory, makes one change and asks again. The row comparison
// catches a stale answer, and the read count catches a needless trip to the file.
TEST(ManualExemplarCache, FollowsEveryWriteThatChangesTheRead)
{
    // kept: answered from memory; changed: read again, with other rows; readAgain: read again, the same rows.
    enum class Effect { kept, changed, readAgain };
    struct Case {
        const char* name;
        // The path is for a change made by another connection; the other cases work through the
        // Database they are given.
        std::function<void(Database&, const QString& path)> change;
        Effect effect;
    };
    // Passes the category and source both as the new values and as the Filing, and gives no
    // vector. The cases that store a vector with the enrichment call saveEnrichment directly.
    const auto enrichment = [](Database& d, const QString& id, const std::optional<QString>& ocr,
                               const std::optional<QString>& category, const std::optional<QString>& source) {
        d.saveEnrichment(id, ocr, category, 0.9, {}, std::nullopt, EnrichmentStatus::done, source, {}, std::nullopt,
                         Database::Filing{category, source});
    };
    const Case cases[] = {
        {"a post filed by hand", [](Database& d, const QString&) { d.setCategory("a1", QString("food")); },
         Effect::changed},
        {"a selection filed by hand",
         [](Database& d, const QString&) {
             // Both posts already have vectors, so filing them by hand takes the exemplars from
             // four to six.
             d.setCategory(QStringList{"u1", "a1"}, QString("misc"));
         },
         Effect::changed},
        {"a post unfiled by hand", [](Database& d, const QString&) { d.setCategory("m1", std::nullopt); },
         Effect::changed},
        {"a post re-filed by hand", [](Database& d, const QString&) { d.setCategory("m2", QString("art")); },
         Effect::changed},
        {"a category deleted", [](Database& d, const QString&) { d.deleteCategory("food"); }, Effect::changed},
        {"a category's row removed, its posts unfiled by the foreign key",
         [](Database& d, const QString&) { d.run("DELETE FROM category WHERE id = 'food'"); }, Effect::changed},
        {"a category's posts moved into another, then the category deleted",
         [](Database& d, const QString&) {
             // These two are the only posts in food, so the deletion that follows finds none left
             // to unfile. The read changes because their category is now art.
             d.setCategory(QStringList{"m2", "m3"}, QString("art"));
             d.deleteCategory("food");
         },
         Effect::changed},
        {"a post filed by hand deleted", [](Database& d, const QString&) { d.deleteBookmarks({"m2"}); },
         Effect::changed},
        {"the library erased", [](Database& d, const QString&) { d.eraseAllBookmarks(); }, Effect::changed},
        {"posts filed by hand imported",
         [](Database& d, const QString&) {
             test::seedCategory(d);
             Bookmark b = test::fullBookmark("imported", 40);
             b.categorySource = QStringLiteral("manual");
             d.upsert({b});
             // This brings the post into the read, since upsert alone leaves it without a vector.
             // The kept case further down stops just before this step.
             d.setEmbedding("imported", Database::Vector{4, 4});
         },
         Effect::changed},
        {"a post filed by hand stored by hand after merges, one of them refused",
         [](Database& d, const QString&) {
             // Neither a merge nor one that ends in an exception may leave the store blind to the
             // writes after it. The plain INSERT at the end, which does not go through upsert,
             // must still be noticed.
             d.upsert({test::incomingBookmark("merged", 45)});
             Bookmark broken = test::incomingBookmark("broken", 46);
             // No such category row exists, so the foreign key refuses the post.
             broken.categoryId = QStringLiteral("no-such-category");
             EXPECT_THROW(d.upsert({broken}), DatabaseError);
             d.run(QStringLiteral(
                       "INSERT INTO bookmark (id, url, captured_at, text, category_id, category_source, embedding) "
                       "VALUES ('late', 'u', 47, 'late by hand', 'art', 'manual', ?)"),
                   {Database::SQLValue::blob(VectorBytes::encode(Database::Vector{7}))});
         },
         Effect::changed},
        {"a post filed by hand captured again with a new text",
         [](Database& d, const QString&) {
             Bookmark b = test::incomingBookmark("m1", 50);
             b.text = QStringLiteral("edited text");
             d.upsert({b});
         },
         Effect::changed},
        {"the embedding of a post filed by hand stored",
         [](Database& d, const QString&) { d.setEmbedding("n1", Database::Vector{5}); }, Effect::changed},
        {"the recognised text of a post filed by hand stored",
         [&](Database& d, const QString&) {
             // Category and source are those m3 already has, so the recognised text, "menu board"
             // before, is what changes.
             enrichment(d, "m3", QString("new menu"), QString("food"), QString("manual"));
         },
         Effect::changed},
        {"the vector of a post filed by hand during its enrichment, stored by the enrichment's final write",
         [](Database& d, const QString&) {
             // The classifier's answer is art, but n1 is already filed by hand. The read can
             // change only if n1 joins it, which takes both the stored vector and a source that is
             // still 'manual'.
             d.saveEnrichment("n1", std::nullopt, QString("art"), 0.9, {}, std::nullopt, EnrichmentStatus::done,
                              QString("ai"), {}, QString("fm"), Database::Filing{std::nullopt, std::nullopt},
                              Database::Vector{5});
         },
         Effect::changed},
        {"posts filed by hand sent back for classification",
         [](Database& d, const QString&) { d.markPendingForReclassification({"m4"}); }, Effect::changed},
        {"another connection files a post by hand",
         [](Database&, const QString& path) {
             // The write happens on another connection, so the store has to learn of it from
             // SQLite's count of other connections' commits.
             test::RawFile(path).exec("UPDATE bookmark SET category_source = 'manual' WHERE id = 'a1'");
         },
         Effect::changed},
        {"a filing by hand rolled back after a read inside its transaction",
         [](Database& d, const QString&) {
             // Nothing commits the transaction, so it is rolled back at the end of the lambda. The
             // read inside sees five rows, the fifth being a1, and these must not be given out
             // afterwards.
             Database::Transaction transaction(d);
             d.setCategory("a1", QString("food"));
             EXPECT_EQ(d.manualExemplars(400).size(), 5u);
         },
         Effect::readAgain},

        {"new posts arrive", [](Database& d, const QString&) { d.upsert({test::incomingBookmark("new", 60)}); },
         Effect::kept},
        // The read takes only posts with a vector, which a merged post gets later, when it is stored.
        {"a post filed by hand imported, its vector not stored yet",
         [](Database& d, const QString&) {
             test::seedCategory(d);
             Bookmark b = test::fullBookmark("imported", 40);
             b.categorySource = QStringLiteral("manual");
             // Stops before any vector is stored, so the post is filed by hand but not yet an
             // exemplar.
             d.upsert({b});
         },
         Effect::kept},
        {"the classifier files a post",
         [&](Database& d, const QString&) { enrichment(d, "u1", std::nullopt, QString("art"), QString("ai")); },
         Effect::kept},
        {"the classifier files a post, its new vector stored with the filing",
         [](Database& d, const QString&) {
             // The same call as for n1 above, but u1 was never filed by hand. With or without its
             // vector it stays outside the read, so the memory must survive.
             d.saveEnrichment("u1", std::nullopt, QString("art"), 0.9, {}, std::nullopt, EnrichmentStatus::done,
                              QString("ai"), {}, QString("fm"), Database::Filing{std::nullopt, std::nullopt},
                              Database::Vector{6});
         },
         Effect::kept},
        {"every classification reset (filings by hand stay)",
         [](Database& d, const QString&) { d.resetAllClassifications(); }, Effect::kept},
        {"a note on a post filed by hand", [](Database& d, const QString&) { d.setNote("m1", QString("note")); },
         Effect::kept},
        {"the embedding of a post the classifier filed",
         [](Database& d, const QString&) { d.setEmbedding("a1", Database::Vector{9}); }, Effect::kept},
        {"a post not filed by hand deleted", [](Database& d, const QString&) { d.deleteBookmarks({"a1"}); },
         Effect::kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new library for each case, so no change carries over into the next.
        Library lib;
        // Opened before the first read (see above); asked once, after the change, so from the file.
        Database reference(lib.path());
        const std::vector<Learning::Exemplar> before = lib.db->manualExemplars(400);
        // If the starting rows are wrong, the results of the remaining cases would mean nothing,
        // so the test stops here.
        ASSERT_EQ(before.size(), 4u);
        c.change(*lib.db, lib.path());
        // Taken after the change, so a read made by the change itself, as in the rolled-back case,
        // is not counted.
        const int readsBefore = lib.reads;
        const std::vector<Learning::Exemplar> after = lib.db->manualExemplars(400);
        // Holds for all three effects: whether from memory or from the file, the answer must equal
        // what a separate connection reads.
        EXPECT_EQ(after, reference.manualExemplars(400));
        if (c.effect == Effect::kept) {
            EXPECT_EQ(lib.reads, readsBefore);
            EXPECT_EQ(after, before);
        } else {
            // Exactly one read: none would mean a stale answer, and two would mean the first was
            // not kept.
            EXPECT_EQ(lib.reads, readsBefore + 1);
            // For readAgain, the comparison with `reference` above is what checks the rows.
            if (c.effect == Effect::changed) {
                EXPECT_NE(after, before);
            }
        }
        // Read once, then answered from memory again.
        const int readsAfter = lib.reads;
        EXPECT_EQ(lib.db->manualExemplars(400), after);
        EXPECT_EQ(lib.reads, readsAfter);
    }
}

}   // namespace
