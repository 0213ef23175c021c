/*
 * Checks the Database calls that work on vectors, full-text matches, pivot texts and manual
 * filings. Most tests insert bare rows through the fixture, setting just the columns that matter,
 * then compare what a read returns and in which order. Since captured_at is chosen per row, the
 * newest-first order and the effect of a limit can be predicted. The full-text tests differ: one
 * calls the static match-text builder without a database, the other stores whole posts through
 * upsert so that their text and links can be searched.
 */
#include "Database/Database.h"
#include "Database/UpsertResult.h"
#include "Database/VectorBytes.h"
#include "Models/Bookmark.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tallowpin;
using tallowpin::test::TempFolder;

namespace {

using Column = std::pair<QString, Database::SQLValue>;

class DatabaseLearning : public ::testing::Test {
protected:
    void SetUp() override { db = std::make_unique<Database>(folder.filePath("library.sqlite")); }

    // A post row with the given columns; captured_at orders the reads (larger is newer).
    void insert(const QString& id, double capturedAt, const QList<Column>& columns = {})
    {
        // These three columns are in every row. The extra ones are appended to names and values
        // together, which keeps each name at the same position as its value.
        QStringList names{QStringLiteral("id"), QStringLiteral("url"), QStringLiteral("captured_at")};
        Database::Values values{id, QStringLiteral("https://x.com/a/status/") + id, capturedAt};
        for (const auto& [name, value] : columns) {
            names << name;
            values.push_back(value);
        }
        // One placeholder per column name: a row with only has_image added ends as "(id, url,
        // captured_at, has_image) VALUES (?, ?, ?, ?)". Names become part of the SQL text, while
        // values are bound.
        QStringList marks;
        for (qsizetype i = 0; i < names.size(); ++i)
            marks << QStringLiteral("?");
        db->run(QStringLiteral("INSERT INTO bookmark (%1) VALUES (%2)").arg(names.join(", "), marks.join(", ")),
                values);
    }

    void category(const QString& id)
    {
        db->run(QStringLiteral("INSERT INTO category (id, name) VALUES (?, ?)"), {id, id});
    }

    // Gives the first text of the result. Without a row, value(0) returns an empty string instead
    // of reading out of range, so the comparison fails and the test does not crash.
    QString stored(const QString& sql) { return db->queryTexts(sql).value(0); }

    // Encodes the way VectorBytes does, so rows inserted directly hold the form the reads expect.
    static Database::SQLValue blob(const Database::Vector& v)
    {
        return Database::SQLValue::blob(VectorBytes::encode(v));
    }
    // Takes any list whose rows have an id, which lets the embedding, feature print and pivot
    // candidates share it.
    static QStringList idsOf(const auto& rows)
    {
        QStringList ids;
        for (const auto& row : rows)
            ids << row.id;
        return ids;
    }

    // Must outlive db, and members are destroyed in reverse order: the database closes first, then
    // the folder is removed.
    TempFolder folder;
    std::unique_ptr<Database> db;
};

TEST_F(DatabaseLearning, StoredVectorForms)
{
    struct Case {
        const char* name;
        const char* literal;   // the stored blob as SQL
        std::optional<Database::Vector> read;
    };
    // A NULL or zero-length blob reads as no vector, while a blob too short for one float reads as
    // a vector that is present but empty. Otherwise every four bytes give one float and the
    // remainder is dropped: nine bytes give two floats and leave one byte over.
    const Case cases[] = {
        {"NULL", "NULL", std::nullopt},
        {"zero-length", "X''", std::nullopt},
        {"3 bytes", "X'000080'", Database::Vector{}},
        {"one float", "X'0000803F'", Database::Vector{1.0f}},
        {"two floats and a remainder", "X'0000803F000000C0FF'", Database::Vector{1.0f, -2.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case inserts the same id again, so the row of the case before has to go first.
        db->execRaw("DELETE FROM bookmark");
        insert("p", 1);
        // The literal is put into the SQL text because NULL and X'' are SQL syntax. Both uses of
        // %1 are replaced by the one argument, so both columns hold the same bytes.
        db->execRaw(QStringLiteral("UPDATE bookmark SET embedding = %1, feature_print = %1")
                        .arg(QString::fromLatin1(c.literal)));
        EXPECT_EQ(db->embedding("p"), c.read);
        EXPECT_EQ(db->featurePrint("p"), c.read);
    }
    EXPECT_EQ(db->embedding("no such post"), std::nullopt);
}

TEST_F(DatabaseLearning, WritesVectorsAsRawLittleEndianFloats)
{
    insert("p", 1, {{"has_image", 1}});
    db->setEmbedding("p", std::vector<float>{1.0f, -2.0f});
    // 1.0f is 0x3F800000 and -2.0f is 0xC0000000. With the lowest byte first they become 0000803F
    // and 000000C0.
    EXPECT_EQ(stored("SELECT hex(embedding) FROM bookmark"), "0000803F000000C0");
    EXPECT_EQ(db->embedding("p"), (Database::Vector{1.0f, -2.0f}));

    db->setFeaturePrint("p", std::vector<float>{0.5f}, 0.25f);
    EXPECT_EQ(stored("SELECT hex(feature_print) || '|' || image_luma FROM bookmark"), "0000003F|0.25");
    // An empty vector is stored as a zero-length blob, which reads as no vector.
    db->setEmbedding("p", std::vector<float>{});
    // typeof tells the empty blob from NULL. For a NULL column, length would be NULL and so would
    // the joined text.
    EXPECT_EQ(stored("SELECT typeof(embedding) || length(embedding) FROM bookmark"), "blob0");
    EXPECT_EQ(db->embedding("p"), std::nullopt);
    // Writing to a missing post changes nothing.
    db->setEmbedding("missing", std::vector<float>{1.0f});
    EXPECT_EQ(stored("SELECT COUNT(*) FROM bookmark"), "1");
}

TEST_F(DatabaseLearning, IdsMissingFeaturePrint)
{
    insert("photo", 1, {{"has_image", 1}});
    insert("video", 2, {{"has_video", 1}});
    insert("text", 3);
    insert("done", 4, {{"has_image", 1}});
    insert("noluma", 5, {{"has_image", 1}});
    // Has both a print and a luma, so nothing is missing. The next row gets a print without a luma
    // and therefore stays on the list.
    db->setFeaturePrint("done", std::vector<float>{1.0f}, 0.5f);
    db->setFeaturePrint("noluma", std::vector<float>{1.0f}, std::nullopt);
    // quote() turns a NULL into the word NULL, which can be compared as text.
    EXPECT_EQ(stored("SELECT quote(image_luma) FROM bookmark WHERE id = 'noluma'"), "NULL");
    QStringList ids = db->idsMissingFeaturePrint();
    ids.sort();
    // A video counts as media just as a photo does. The text post has neither and is left out, and
    // sorting first keeps the check independent of the order returned.
    EXPECT_EQ(ids, (QStringList{"noluma", "photo", "video"}));
}

TEST_F(DatabaseLearning, CandidateReads)
{
    category("art");
    category("food");
    const Database::Vector v{1.0f, 0.0f};
    // The rows differ in media, embedding, print and category, so each read below has something to
    // leave out. The capture times 1 to 6 make the last row the newest.
    insert("old-photo", 1, {{"has_image", 1}, {"embedding", blob(v)}, {"category_id", "art"}});
    insert("video-only", 2, {{"has_video", 1}, {"embedding", blob(v)}, {"feature_print", blob(v)}});
    insert("zero-blob", 3,
           {{"has_image", 1},
            {"embedding", Database::SQLValue::blob(QByteArray())},
            {"feature_print", Database::SQLValue::blob(QByteArray())}});
    insert("no-vector", 4, {{"has_image", 1}});
    insert("food-photo", 5,
           {{"has_image", 1},
            {"embedding", blob(v)},
            {"category_id", "food"},
            {"feature_print", blob(v)},
            {"image_luma", 0.125}});
    insert("new-photo", 6, {{"has_image", 1}, {"embedding", blob({0.5f})}, {"feature_print", blob({2.0f})}});

    // An embedding candidate needs an image and a vector that is not empty. That excludes the
    // video, the zero-length blob and the photo without a vector.
    EXPECT_EQ(idsOf(db->imageEmbeddings(std::nullopt, 100)), (QStringList{"new-photo", "food-photo", "old-photo"}));
    // An empty category list means no filter, the same as passing none.
    EXPECT_EQ(idsOf(db->imageEmbeddings(QStringList{}, 100)), (QStringList{"new-photo", "food-photo", "old-photo"}));
    EXPECT_EQ(idsOf(db->imageEmbeddings(QStringList{"art", "food"}, 100)), (QStringList{"food-photo", "old-photo"}));
    // The limit keeps the newest rows, so the oldest photo is the one that drops out.
    EXPECT_EQ(idsOf(db->imageEmbeddings(std::nullopt, 2)), (QStringList{"new-photo", "food-photo"}));
    EXPECT_EQ(db->imageEmbeddings(QStringList{"art"}, 10).at(0), (Database::EmbeddingCandidate{"old-photo", v}));

    const std::vector<Database::FeaturePrintCandidate> prints = db->featurePrints(std::nullopt, 100);
    // Unlike the embedding read, this one accepts a post that has only a video. The old photo is
    // missing because it has no print.
    EXPECT_EQ(idsOf(prints), (QStringList{"new-photo", "food-photo", "video-only"}));
    EXPECT_EQ(prints[0], (Database::FeaturePrintCandidate{"new-photo", {2.0f}, std::nullopt}));
    // 0.125 is a power of two, so it survives the way from double to float unchanged and can be
    // compared exactly.
    EXPECT_EQ(prints[1].luma, 0.125f);
    EXPECT_EQ(idsOf(db->featurePrints(QStringList{"food"}, 100)), QStringList{"food-photo"});
    // A category without posts gives an empty result; it does not fall back to the unfiltered
    // list.
    EXPECT_TRUE(db->featurePrints(QStringList{"nothing"}, 100).empty());
}

TEST(DatabaseFullText, MatchText)
{
    struct Case {
        QStringList terms;
        bool phrases;
        QString match;
    };
    const QStringList twelve{"alpha", "bravo", "charlie", "delta",  "echo", "foxtrot",
                             "golf",  "hotel", "india",   "juliet", "kilo", "lima"};
    // Words are lowercased and stripped of punctuation, then dropped if shorter than three
    // characters: "Mid-Century" becomes "midcentury", while "x-1" becomes "x1" and is dropped.
    // Single words are joined with OR, at most eight of them. Phrases pair neighbouring words, at
    // most six pairs, so twelve words use only the first seven, and a lone word gives no phrase.
    // Every word ends up inside quotes, so input such as "NEAR(x" is searched as a plain word and
    // not read as an operator.
    const Case cases[] = {
        {{"Hi", "AI", "UX"}, false, {}},
        {{"Hi", "AI", "UX"}, true, {}},
        {{"Mid-Century", "modern"}, true, R"("midcentury modern")"},
        {{"Mid-Century", "modern"}, false, R"("midcentury" OR "modern")"},
        {{"lonely"}, true, {}},
        {{"lonely"}, false, R"("lonely")"},
        {twelve, false, R"("alpha" OR "bravo" OR "charlie" OR "delta" OR "echo" OR "foxtrot" OR "golf" OR "hotel")"},
        {twelve, true,
         R"("alpha bravo" OR "bravo charlie" OR "charlie delta" OR "delta echo" OR "echo foxtrot" OR "foxtrot golf")"},
        {{"big", "a", "cat"}, true, R"("big cat")"},   // pairs of the words that are kept
        {{"\"quoted\"", "NEAR(x", "Caf\u00e9!", "\u00c9COLE"},
         false,
         QString::fromUtf8(R"("quoted" OR "nearx" OR "café" OR "école")")},
        {{"日本語", "ab"}, false, QString::fromUtf8(R"("日本語")")},
        {{"2024", "x-1"}, false, R"("2024")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Database::ftsMatchText(c.terms, c.phrases), c.match) << c.terms.join(' ').toStdString();
}

TEST_F(DatabaseLearning, FullTextCandidates)
{
    category("art");
    // All posts share one capture time and author, so their order in the results cannot come from
    // either. A null mediaType makes a post without media.
    auto post = [](const QString& id, const QString& text, const char* mediaType, const QString& link = {}) {
        Bookmark b;
        b.id = id;
        b.url = QStringLiteral("https://x.com/a/status/") + id;
        b.text = text;
        b.capturedAt = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
        b.author.name = QStringLiteral("Someone");
        b.author.handle = QStringLiteral("someone");
        if (mediaType) {
            MediaItem m;
            m.type = QString::fromLatin1(mediaType);
            m.url = QStringLiteral("https://pbs.example/") + id;
            b.media = {m};
        }
        if (!link.isEmpty()) {
            LinkItem l;
            l.display = link;
            b.links = {l};
        }
        return b;
    };
    // The words stand in a link's display text in the first post and in the body of the second.
    // The third matches too but has no media, and the last does not match.
    db->upsert({post("links-hit", "nothing here", "photo", "brutalist architecture"),
                post("text-hit", "brutalist architecture in concrete", "video"),
                post("no-media", "brutalist architecture", nullptr), post("miss", "soft pastel gardens", "photo")});
    db->run("UPDATE bookmark SET category_id = 'art' WHERE id = 'links-hit'");

    // The match in the body ranks ahead of the one in the link, although the link post was stored
    // first. The post without media is left out.
    EXPECT_EQ(db->ftsMatchIds({"Brutalist", "architecture"}, true, std::nullopt, 40),
              (QStringList{"text-hit", "links-hit"}));
    EXPECT_EQ(db->ftsMatchIds({"brutalist"}, false, QStringList{}, 40), (QStringList{"text-hit", "links-hit"}));
    EXPECT_EQ(db->ftsMatchIds({"brutalist"}, false, QStringList{"art"}, 40), QStringList{"links-hit"});
    EXPECT_EQ(db->ftsMatchIds({"brutalist"}, false, std::nullopt, 1), QStringList{"text-hit"});
    // A phrase needs its words in the given order, and no post has "architecture brutalist".
    EXPECT_EQ(db->ftsMatchIds({"architecture", "brutalist"}, true, std::nullopt, 40), QStringList());
    // Every term is too short to keep, so there is nothing to match and the result is empty.
    EXPECT_EQ(db->ftsMatchIds({"Hi", "AI", "UX"}, false, std::nullopt, 40), QStringList());

    // Many better matches without media ahead of the media posts: still the best media posts, in order.
    QList<Bookmark> textOnly;
    for (int i = 0; i < 150; ++i)
        textOnly.append(post(QStringLiteral("t%1").arg(i), "brutalist brutalist brutalist", nullptr));
    db->upsert(textOnly);
    // If the limit were applied before the posts without media are removed, these 150 would take
    // both places.
    EXPECT_EQ(db->ftsMatchIds({"brutalist"}, false, std::nullopt, 2), (QStringList{"text-hit", "links-hit"}));
    EXPECT_EQ(db->ftsMatchIds({"brutalist"}, false, QStringList{"art"}, 5), QStringList{"links-hit"});
    EXPECT_EQ(db->ftsMatchIds({"brutalist"}, false, std::nullopt, 0), QStringList());
}

TEST_F(DatabaseLearning, PivotQueue)
{
    struct Case {
        const char* id;
        std::optional<const char*> lang;
        const char* text;
        std::optional<const char*> pivot;
        bool queued;
    };
    // A post is queued when it has text, a known language other than English, and no pivot yet.
    // English is recognised with a region and in capitals, and the codes und, zxx and qme are
    // skipped. An empty pivot already counts as set; only NULL means none.
    const Case cases[] = {
        {"ja", "ja", "こんにちは", std::nullopt, true},
        {"de", "de-AT", "Servus", std::nullopt, true},
        {"en", "en", "hello", std::nullopt, false},
        {"en-region", "en-GB", "hello", std::nullopt, false},
        {"en-caps", "EN", "hello", std::nullopt, false},
        {"und", "und", "???", std::nullopt, false},
        {"zxx", "zxx", "!!!", std::nullopt, false},
        {"qme", "qme", ":)", std::nullopt, false},
        {"no-lang", std::nullopt, "text", std::nullopt, false},
        {"empty-text", "fr", "", std::nullopt, false},
        {"empty-pivot", "fr", "bonjour", "", false},
        {"has-pivot", "fr", "bonjour", "hello", false},
    };
    int order = 0;
    for (const Case& c : cases) {
        // Later cases are newer, so "de" (2) comes before "ja" (1) in the queue.
        insert(c.id, ++order,
               {{"text", c.text},
                {"lang", c.lang ? Database::SQLValue(*c.lang) : Database::SQLValue()},
                {"pivot_text", c.pivot ? Database::SQLValue(*c.pivot) : Database::SQLValue()}});
    }
    const std::vector<Database::PivotCandidate> queue = db->bookmarksNeedingPivot(10);
    EXPECT_EQ(idsOf(queue), (QStringList{"de", "ja"}));
    EXPECT_EQ(queue[1], (Database::PivotCandidate{"ja", QString::fromUtf8("こんにちは"), "ja"}));
    EXPECT_EQ(idsOf(db->bookmarksNeedingPivot(1)), QStringList{"de"});
    // Skipped languages are left out as whole codes, so they do not take the places of others.
    EXPECT_EQ(idsOf(db->bookmarksNeedingPivot(1, {"de-AT"})), QStringList{"ja"});
    // "de" does not cover "de-AT", and "JA" does not match "ja" because case counts, so both posts
    // stay queued.
    EXPECT_EQ(idsOf(db->bookmarksNeedingPivot(10, {"de", "JA"})), (QStringList{"de", "ja"}));
    EXPECT_TRUE(db->bookmarksNeedingPivot(10, {"de-AT", "ja"}).empty());

    // An empty pivot is stored as a value, which takes the post off the queue just as a real text
    // does.
    db->setPivot("de", "");
    db->setPivot("ja", "  Hello \n");
    // The text is stored exactly as given, with its spaces and line break.
    EXPECT_EQ(stored("SELECT pivot_text FROM bookmark WHERE id = 'ja'"), "  Hello \n");
    EXPECT_TRUE(db->bookmarksNeedingPivot(10).empty());
}

TEST_F(DatabaseLearning, ManualExemplarsAndExamples)
{
    category("art");
    category("food");
    const QString longText(500, QLatin1Char('w'));
    // Each row tests one condition: filed by ai, no category, no embedding, text only from
    // ocr_text, a text over the limit with a blob too short for a float, and no text at all.
    insert("ai", 1,
           {{"text", "ai filed"}, {"category_id", "art"}, {"category_source", "ai"}, {"embedding", blob({1})}});
    insert("unfiled", 2,
           {{"text", "manual without category"}, {"category_source", "manual"}, {"embedding", blob({1})}});
    insert("no-embedding", 3, {{"text", "no vector"}, {"category_id", "art"}, {"category_source", "manual"}});
    insert("ocr", 4,
           {{"text", ""},
            {"ocr_text", "menu board"},
            {"category_id", "food"},
            {"category_source", "manual"},
            {"embedding", blob({0.5f, 0.5f})}});
    insert("long", 5,
           {{"text", longText},
            {"category_id", "art"},
            {"category_source", "manual"},
            {"embedding", Database::SQLValue::blob(QByteArray("abc"))}});
    insert("blank", 6, {{"text", ""}, {"category_id", "art"}, {"category_source", "manual"}, {"embedding", blob({2})}});

    // An exemplar needs a manual source, a category and a stored embedding, newest first. Its text
    // is cut to 200 characters and taken from ocr_text when the post's own text is empty; a row
    // with neither still counts.
    const std::vector<Learning::Exemplar> exemplars = db->manualExemplars(10);
    ASSERT_EQ(exemplars.size(), 3u);
    EXPECT_EQ(exemplars[0], (Learning::Exemplar{"blank", "", "art", {2.0f}}));
    EXPECT_EQ(exemplars[1], (Learning::Exemplar{"long", QString(200, QLatin1Char('w')), "art", {}}));   // 3-byte blob
    EXPECT_EQ(exemplars[2], (Learning::Exemplar{"ocr", "menu board", "food", {0.5f, 0.5f}}));
    EXPECT_EQ(db->manualExemplars(1).size(), 1u);

    // Rows without any text are dropped after the limit.
    const std::vector<Database::ManualExample> examples = db->recentManualExamples(3);
    EXPECT_EQ(examples,
              (std::vector<Database::ManualExample>{{QString(200, QLatin1Char('w')), "art"}, {"menu board", "food"}}));
    // These examples need no embedding, so the post without one is included here.
    EXPECT_EQ(db->recentManualExamples(10).size(), 3u);   // long, ocr, no-embedding
}

TEST_F(DatabaseLearning, AuthorAffinity)
{
    category("art");
    category("food");
    insert("1", 1, {{"author_handle", "painter"}, {"category_id", "art"}, {"category_source", "manual"}});
    insert("2", 2, {{"author_handle", "Painter"}, {"category_id", "art"}, {"category_source", "manual"}});
    insert("3", 3, {{"author_handle", "painter"}, {"category_id", "food"}, {"category_source", "manual"}});
    insert("4", 4, {{"author_handle", "painter"}, {"category_id", "food"}, {"category_source", "ai"}});
    insert("5", 5, {{"author_handle", "painter"}, {"category_source", "manual"}});
    insert("6", 6, {{"author_handle", "someone"}, {"category_id", "art"}, {"category_source", "manual"}});

    // Only manual filings with a category count, and the handle is compared without regard to
    // case. Posts 1 and 2 give art 2, post 3 gives food 1; post 4 was filed by ai, post 5 has no
    // category and post 6 is by another author.
    const QHash<QString, int> expected{{"art", 2}, {"food", 1}};
    EXPECT_EQ(db->authorAffinity("PAINTER"), expected);
    EXPECT_EQ(db->authorAffinity("painter"), expected);
    // An empty or unknown handle gives an empty map, not an error.
    EXPECT_TRUE(db->authorAffinity("").isEmpty());
    EXPECT_TRUE(db->authorAffinity("nobody").isEmpty());
}

}   // namespace
