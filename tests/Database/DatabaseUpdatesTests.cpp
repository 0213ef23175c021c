/*
 * Checks the methods that change single columns or groups of columns of stored posts, and what
 * each one leaves alone. A test stores a post through upsert, brings its filing columns into a
 * known state with plain SQL, calls the method and compares the row as one line of text. Many
 * tests also read the matching bookmark_fts row, since some writes must refresh it and others must
 * not.
 */
#include "Database/Database.h"
#include "Models/Bookmark.h"
#include "Database/UpsertResult.h"
#include "support/TestRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tallowpin;
using tallowpin::test::TempFolder;

namespace {

// Each test gets its own instance, and so a new library file with two categories and no posts.
class DatabaseUpdates : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<Database>(folder.filePath("library.sqlite"));
        // Only these two categories exist at the start. Foreign keys are enforced, so file() can
        // name no other, while tests use different ids on purpose to stand for a deleted category.
        for (const char* id : {"art", "food"})
            db->run("INSERT INTO category (id, name) VALUES (?, ?)", {id, id});
    }

    // Stores a post through the row writer; `capturedAt` orders the reads (larger is newer).
    Bookmark store(const QString& id, double capturedAt = 1, const QString& text = QStringLiteral("some text"))
    {
        // The number is scaled to thousands of seconds before the cast to whole seconds: 2 becomes
        // 2000 and 1.5 becomes 1500, so fractions still order the posts.
        const Bookmark post = test::PostBuilder(id)
                                  .by(QStringLiteral("a"), QStringLiteral("A"))
                                  .text(text)
                                  .capturedAt(QDateTime::fromSecsSinceEpoch(qint64(capturedAt * 1000), Qt::UTC));
        db->upsert({post});
        return post;
    }

    // Sets the filing columns directly: category, confidence, source, tags, summary, decided_by.
    void file(const QString& id, const std::optional<QString>& category, std::optional<double> confidence,
              const std::optional<QString>& source, const QString& tags = QStringLiteral("[\"t\"]"),
              const std::optional<QString>& summary = QStringLiteral("a summary"))
    {
        // Plain SQL bypasses the rules of the methods under test, which allows states such as a
        // manual source without a category. An empty optional is bound as NULL. The fixed values
        // for decided_by, ocr_text, vision_json and status are there so that a test can see
        // whether they survive.
        db->run("UPDATE bookmark SET category_id = ?, ai_confidence = ?, category_source = ?, tags_json = ?,"
                " summary = ?, decided_by = 'fm', ocr_text = 'ocr', vision_json = '[\"label\"]', status = 'done'"
                " WHERE id = ?",
                {category, confidence, source, tags, summary, id});
    }

    // The row's filing columns as one text: category|confidence|source|tags|summary|status|decided_by.
    QString filing(const QString& id)
    {
        // Joining anything with NULL gives NULL in SQL, so each column that may be NULL goes
        // through ifnull; otherwise one of them would blank the whole line. A missing post gives
        // an empty string.
        return db
            ->queryTexts("SELECT ifnull(category_id, 'NULL') || '|' || ifnull(ai_confidence, 'NULL') || '|' ||"
                         " ifnull(category_source, 'NULL') || '|' || tags_json || '|' || ifnull(summary, 'NULL')"
                         " || '|' || status || '|' || ifnull(decided_by, 'NULL') FROM bookmark WHERE id = ?",
                         {id})
            .value(0);
    }

    // The statement must have exactly one placeholder, which takes the id. No row gives an empty
    // string, which looks the same as an empty column.
    QString value(const QString& sql, const QString& id) { return db->queryTexts(sql, {id}).value(0); }
    QString fullText(const QString& column, const QString& id)
    {
        // A column name cannot be bound as a parameter, so it is put into the text; callers pass
        // fixed names only.
        return value(QStringLiteral("SELECT %1 FROM bookmark_fts WHERE id = ?").arg(column), id);
    }

    TempFolder folder;
    std::unique_ptr<Database> db;
};

TEST_F(DatabaseUpdates, ManualFiling)
{
    struct Case {
        const char* name;
        std::optional<QString> category;
        const char* expected;
    };
    // Filing by hand clears the confidence and sets the source to "manual"; tags, summary, status
    // and decided_by stay. Without a category the source becomes NULL too, and a category that no
    // longer exists counts as none instead of failing on the foreign key.
    const Case cases[] = {
        {"into a category", QStringLiteral("art"), "art|NULL|manual|[\"t\"]|a summary|done|fm"},
        {"unfiled", std::nullopt, "NULL|NULL|NULL|[\"t\"]|a summary|done|fm"},
        {"into a deleted category", QStringLiteral("gone"), "NULL|NULL|NULL|[\"t\"]|a summary|done|fm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same post is used for every case, so file() has to set the starting state again each
        // time.
        store("p");
        file("p", QStringLiteral("food"), 0.9, QStringLiteral("ai"));
        db->setCategory("p", c.category);
        EXPECT_EQ(filing("p"), c.expected);
    }
    EXPECT_NO_THROW(db->setCategory("missing", QStringLiteral("art")));
    // The last case left the post unfiled, so no manual example remains until the next call files
    // it under art.
    EXPECT_EQ(db->countManualExamples(), 0);
    db->setCategory("p", QStringLiteral("art"));
    EXPECT_EQ(db->countManualExamples(), 1);
}

TEST_F(DatabaseUpdates, ResetKeepsManualFilings)
{
    struct Case {
        const char* id;
        std::optional<QString> category;
        std::optional<double> confidence;
        std::optional<QString> source;
        const char* afterReset;
    };
    // The source alone decides. A "manual" row only goes back to pending, even when it has no
    // category, while "ai", "learned" and NULL all lose category, confidence, source, tags and
    // summary. decided_by keeps its value in every row.
    const Case cases[] = {
        {"manual", QStringLiteral("art"), std::nullopt, QStringLiteral("manual"),
         "art|NULL|manual|[\"t\"]|a summary|pending|fm"},
        {"manual-unfiled", std::nullopt, std::nullopt, QStringLiteral("manual"),
         "NULL|NULL|manual|[\"t\"]|a summary|pending|fm"},
        {"ai", QStringLiteral("food"), 0.9, QStringLiteral("ai"), "NULL|NULL|NULL|[]|NULL|pending|fm"},
        {"learned", QStringLiteral("art"), 0.7, QStringLiteral("learned"), "NULL|NULL|NULL|[]|NULL|pending|fm"},
        {"no-source", QStringLiteral("art"), 0.4, std::nullopt, "NULL|NULL|NULL|[]|NULL|pending|fm"},
    };
    // All rows are stored before the single reset, because it works on the whole table at once.
    for (const Case& c : cases) {
        store(c.id);
        file(c.id, c.category, c.confidence, c.source);
    }
    const QString tagsBefore = fullText("tags", "ai");
    db->resetAllClassifications();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(filing(c.id), c.afterReset);
        // Recognised text and image labels stay.
        EXPECT_EQ(value("SELECT ocr_text || vision_json FROM bookmark WHERE id = ?", c.id), "ocr[\"label\"]");
    }
    // The full-text row keeps the old tags until the post is written again.
    EXPECT_EQ(fullText("tags", "ai"), tagsBefore);
}

TEST_F(DatabaseUpdates, LowConfidenceSelection)
{
    struct Case {
        const char* id;
        std::optional<QString> category;
        std::optional<double> confidence;
        std::optional<QString> source;
        bool selected;
    };
    // The threshold is inclusive: 0.5 is selected and 0.51 is not. A missing confidence or
    // category counts as low, and a manual filing is left out whatever its confidence, 0.1
    // included.
    const Case cases[] = {
        {"at-threshold", QStringLiteral("art"), 0.5, QStringLiteral("ai"), true},
        {"below", QStringLiteral("art"), 0.2, QStringLiteral("learned"), true},
        {"no-confidence", QStringLiteral("art"), std::nullopt, QStringLiteral("ai"), true},
        {"unfiled", std::nullopt, std::nullopt, std::nullopt, true},
        {"above", QStringLiteral("art"), 0.51, QStringLiteral("ai"), false},
        {"manual-low", QStringLiteral("art"), 0.1, QStringLiteral("manual"), false},
        {"manual-none", QStringLiteral("food"), std::nullopt, QStringLiteral("manual"), false},
    };
    QStringList expected;
    int order = 0;
    for (const Case& c : cases) {
        // The rising number makes each case newer than the one before, so prepending gives the
        // expected order: unfiled, no-confidence, below, at-threshold.
        store(c.id, ++order);
        file(c.id, c.category, c.confidence, c.source);
        if (c.selected)
            expected.prepend(c.id);   // newest capture first
    }
    EXPECT_EQ(db->lowConfidenceIds(0.5), expected);
    EXPECT_EQ(db->countManualExamples(), 2);
}

TEST_F(DatabaseUpdates, MarkPendingUnfilesWhateverItIsGiven)
{
    store("manual");
    store("ai");
    store("other");
    file("manual", QStringLiteral("art"), std::nullopt, QStringLiteral("manual"));
    file("ai", QStringLiteral("food"), 0.8, QStringLiteral("ai"));
    file("other", QStringLiteral("food"), 0.8, QStringLiteral("ai"));
    // An empty list means no posts, not all of them; the manual row checked next is unchanged.
    db->markPendingForReclassification({});
    EXPECT_EQ(filing("manual"), "art|NULL|manual|[\"t\"]|a summary|done|fm");
    db->markPendingForReclassification({"manual", "ai", "missing"});
    // Unlike the full reset, this call does not spare manual filings: the caller has named the
    // post. Tags and summary stay here, where the reset would clear them for a post filed by the
    // model.
    EXPECT_EQ(filing("manual"), "NULL|NULL|NULL|[\"t\"]|a summary|pending|fm");
    EXPECT_EQ(filing("ai"), "NULL|NULL|NULL|[\"t\"]|a summary|pending|fm");
    EXPECT_EQ(filing("other"), "food|0.8|ai|[\"t\"]|a summary|done|fm");
}

TEST_F(DatabaseUpdates, MediaListAndFlags)
{
    auto item = [](const char* type) {
        MediaItem m;
        m.type = QString::fromLatin1(type);
        m.url = QStringLiteral("https://pbs.example/") + m.type;
        return m;
    };
    struct Case {
        QList<MediaItem> media;
        const char* flags;
    };
    // The flags read image|video, and an animated GIF counts as video. Each case starts from the
    // media of the one before, so the empty list in second place shows that a flag is also cleared
    // again.
    const Case cases[] = {
        {{item("animated_gif")}, "0|1"},
        {{}, "0|0"},
        {{item("photo"), item("video")}, "1|1"},
        {{item("photo")}, "1|0"},
    };
    store("p");
    // Set by hand so that the check after the loop can tell whether a media write touches the link
    // flag.
    db->run("UPDATE bookmark SET has_link = 1 WHERE id = 'p'");
    const QString indexed = fullText("links", "p");
    for (const Case& c : cases) {
        db->updateMedia("p", c.media);
        EXPECT_EQ(value("SELECT has_image || '|' || has_video FROM bookmark WHERE id = ?", "p"), c.flags);
        EXPECT_EQ(db->fetchOne("p")->media, c.media);
    }
    db->updateMedia("p", {});
    // The expected "[]1" is the empty media list followed by the untouched has_link.
    EXPECT_EQ(value("SELECT media_json || has_link FROM bookmark WHERE id = ?", "p"), "[]1");
    EXPECT_EQ(fullText("links", "p"), indexed);
}

TEST_F(DatabaseUpdates, EnrichmentWrite)
{
    store("p", 1, QStringLiteral("original text"));
    db->setNote("p", QStringLiteral("my note"));
    db->setTranscript("p", QStringLiteral("spoken words"));
    db->updateTranslation("p", QStringLiteral("übersetzt"), QStringLiteral("de"));
    // These columns are not among the arguments of saveEnrichment, so the call must leave them as
    // they are; the note, transcript and translation above serve the same purpose.
    db->run("UPDATE bookmark SET embedding = X'0000803F', pivot_text = 'pivot' WHERE id = 'p'");

    db->saveEnrichment("p", QStringLiteral("sign text"), QStringLiteral("art"), 0.75, {"poster", "type"},
                       QStringLiteral("A poster."), EnrichmentStatus::done, QStringLiteral("ai"), {"font"},
                       QStringLiteral("fm+knn"));

    EXPECT_EQ(filing("p"), "art|0.75|ai|[\"poster\",\"type\"]|A poster.|done|fm+knn");
    const Bookmark post = *db->fetchOne("p");
    EXPECT_EQ(post.ocrText, QStringLiteral("sign text"));
    EXPECT_EQ(post.visionLabels, QStringList{"font"});
    // Everything else stays.
    EXPECT_EQ(post.text, "original text");
    EXPECT_EQ(post.note, QStringLiteral("my note"));
    EXPECT_EQ(post.transcript, QStringLiteral("spoken words"));
    EXPECT_EQ(post.translatedText, QStringLiteral("übersetzt"));
    EXPECT_EQ(post.pivotText, QStringLiteral("pivot"));
    EXPECT_EQ(value("SELECT hex(embedding) FROM bookmark WHERE id = ?", "p"), "0000803F");
    // The full-text row follows.
    EXPECT_EQ(fullText("ocr", "p"), "sign text\nspoken words");
    EXPECT_EQ(fullText("tags", "p"), "poster type font");
    EXPECT_EQ(fullText("summary", "p"), "A poster.");
    EXPECT_EQ(fullText("text", "p"), "original text\nmy note");

    // Resetting one post for reprocessing: empty lists are stored as "[]", never NULL.
    db->saveEnrichment("p", std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, EnrichmentStatus::pending,
                       std::nullopt, {}, std::nullopt);
    // An empty optional overwrites with NULL and does not mean "keep the old value"; here it
    // clears even decided_by.
    EXPECT_EQ(filing("p"), "NULL|NULL|NULL|[]|NULL|pending|NULL");
    // quote() writes NULL as a word and an empty string as two quote marks, so the two cannot be
    // mistaken for each other.
    EXPECT_EQ(value("SELECT vision_json || quote(ocr_text) FROM bookmark WHERE id = ?", "p"), "[]NULL");
    EXPECT_EQ(fullText("tags", "p"), "");
}

// The final write stores a sentence vector made during the enrichment in the same statement as the
// filing, also when a filing made by hand meanwhile keeps the filing columns; without one the stored
// vector stays.
TEST_F(DatabaseUpdates, EnrichmentWriteStoresANewSentenceVector)
{
    struct Case {
        const char* name;
        std::optional<Database::Vector> vector;
        bool filedMeanwhile;
        QString expectedVector;
        QString expectedFiling;
    };
    // Vectors are stored as little-endian 32-bit floats: 1.0 gives 0000803F and 2.0 gives
    // 00000040. In the last case the hand filing keeps category, confidence, source and
    // decided_by, while tags, summary, status and the vector still come from the call.
    const Case cases[] = {
        {"a new vector", Database::Vector{1.0f}, false, "0000803F", "art|0.75|ai|[]|NULL|done|fm"},
        {"none made", std::nullopt, false, "00000040", "art|0.75|ai|[]|NULL|done|fm"},
        {"a new vector, filed by hand meanwhile", Database::Vector{1.0f}, true, "0000803F",
         "books|NULL|manual|[]|NULL|done|NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->eraseAllBookmarks();
        store("p");
        // OR IGNORE lets every pass run this, whether or not the category is left from the one
        // before.
        db->run("INSERT OR IGNORE INTO category (id, name) VALUES ('books', 'Books')");
        db->setEmbedding("p", Database::Vector{2.0f});
        if (c.filedMeanwhile)
            db->setCategory("p", QStringLiteral("books"));
        QStringList written;
        // SQLite calls back for each statement it starts. The callback is a plain C function, so
        // the lambda may capture nothing and the list travels as the context pointer.
        sqlite3_trace_v2(
            db->handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* context, void*, void* text) {
                // The statement's own text: a trigger's program begins with "-- TRIGGER".
                const QString sql = QString::fromUtf8(static_cast<const char*>(text));
                // The space at the end of the prefix matters: without it, updates of bookmark_fts
                // would be counted too.
                if (sql.startsWith(QLatin1String("UPDATE bookmark ")))
                    static_cast<QStringList*>(context)->append(sql);
                return 0;
            },
            &written);
        // The Filing argument is what the caller last knew, here no category and no source. When
        // the row holds something else by now, as after setCategory above, the filing of the row
        // wins.
        db->saveEnrichment("p", std::nullopt, QStringLiteral("art"), 0.75, {}, std::nullopt, EnrichmentStatus::done,
                           QStringLiteral("ai"), {}, QStringLiteral("fm"), Database::Filing{std::nullopt, std::nullopt},
                           c.vector);
        // Tracing must end before `written` goes out of scope, since the connection holds a
        // pointer to it.
        sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
        // One statement means the vector and the filing cannot be stored one without the other.
        EXPECT_EQ(written.size(), 1);
        EXPECT_EQ(value("SELECT hex(embedding) FROM bookmark WHERE id = ?", "p"), c.expectedVector);
        EXPECT_EQ(filing("p"), c.expectedFiling);
        EXPECT_EQ(db->embedding("p"), c.vector ? c.vector : Database::Vector{2.0f});
    }
}

TEST_F(DatabaseUpdates, EnrichmentNamingADeletedCategoryKeepsTheRest)
{
    store("p");
    db->saveEnrichment("p", QStringLiteral("words in the image"), QStringLiteral("deleted-meanwhile"), 0.9, {"tag"},
                       QStringLiteral("Summary."), EnrichmentStatus::done, QStringLiteral("ai"), {"label"},
                       QStringLiteral("fm"));
    // A category deleted in the meantime raises no foreign key error. Confidence, source and
    // decided_by are dropped along with it, since they describe a filing that did not happen;
    // tags, summary and status are kept.
    EXPECT_EQ(filing("p"), "NULL|NULL|NULL|[\"tag\"]|Summary.|done|NULL");
    EXPECT_EQ(db->fetchOne("p")->ocrText, QStringLiteral("words in the image"));
    EXPECT_EQ(db->fetchOne("p")->visionLabels, QStringList{"label"});
    EXPECT_EQ(fullText("ocr", "p"), "words in the image");
}

TEST_F(DatabaseUpdates, NotesTranscriptsAndStatus)
{
    store("p", 1, QStringLiteral("hello"));
    db->setNote("p", QStringLiteral("remember this"));
    EXPECT_EQ(fullText("text", "p"), "hello\nremember this");
    db->setNote("p", std::nullopt);
    EXPECT_EQ(value("SELECT quote(note) FROM bookmark WHERE id = ?", "p"), "NULL");
    // Removing the note rebuilds the indexed text without it, with no line break left at the end.
    EXPECT_EQ(fullText("text", "p"), "hello");

    // An empty transcript is stored as such: none can be made.
    db->setTranscript("p", QString());
    // QString() is a null string in Qt, yet it has to arrive as '' and not as NULL, or the post
    // would look as if no transcript had been tried.
    EXPECT_EQ(value("SELECT quote(transcript) FROM bookmark WHERE id = ?", "p"), "''");
    // The field is optional, and an empty optional would not equal QString(), so this also shows
    // that a value is present.
    EXPECT_EQ(db->fetchOne("p")->transcript, QString());

    db->updateStatus("p", EnrichmentStatus::processing);
    EXPECT_EQ(db->fetchOne("p")->status, EnrichmentStatus::processing);
    db->updateTranslation("p", std::nullopt, std::nullopt);
    EXPECT_EQ(value("SELECT quote(translated_text) || quote(translated_lang) FROM bookmark WHERE id = ?", "p"),
              "NULLNULL");

    // Missing posts: no error and no full-text row.
    EXPECT_NO_THROW(db->setNote("missing", QStringLiteral("x")));
    EXPECT_NO_THROW(db->setTranscript("missing", QStringLiteral("x")));
    EXPECT_NO_THROW(db->saveEnrichment("missing", std::nullopt, QStringLiteral("art"), std::nullopt, {}, std::nullopt,
                                       EnrichmentStatus::done, std::nullopt, {}, std::nullopt));
    // The row is looked for in the full-text table because a method that rebuilds the index
    // without checking for the post would leave an orphan there.
    EXPECT_EQ(value("SELECT COUNT(*) FROM bookmark_fts WHERE id = ?", "missing"), "0");
}

}   // namespace
