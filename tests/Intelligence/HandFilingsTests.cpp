// The filings of the pipeline's classification stage over a generated library with many posts filed by
// hand, post by post, against the table of the same run recorded in tests/data/hand-filings.tsv: the
// category, confidence, source and decision of every post, and what the stage handed the classifier
// (the neighbours of the vote, its winner, the author's hint, the literal matches). The library is
// made here from a fixed seed; between batches the user files some of the new posts by hand, takes a
// filing back and deletes a post filed by hand, so later posts learn from what changed.
//
// TALLOWPIN_WRITE_HAND_FILINGS=path writes the table of this run to `path` instead of comparing.
#include "Database/UpsertResult.h"
#include "Intelligence/Classifier.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/Pipeline.h"
#include "Models/Bookmark.h"
#include "Platform/UnavailableLanguageModel.h"
#include "support/PipelineTesting.h"
#include "support/TestRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <map>
#include <mutex>

using namespace tallowpin;

namespace {

const QStringList& categoryIds()
{
    static const QStringList ids = {"design", "tech", "ai", "photo", "food", "travel", "business", "humor", "other"};
    return ids;
}

// Words that lean towards one category each (the first eight), and words of any post.
const QList<QStringList>& leaningWords()
{
    static const QList<QStringList> words = {
        {"typography", "poster", "layout", "grid", "kerning", "palette", "logo", "brand", "figma", "mockup"},
        {"rust", "compiler", "kernel", "linux", "database", "server", "latency", "cache", "github", "release"},
        {"model", "neural", "training", "dataset", "inference", "weights", "prompt", "agent", "tokens", "gpu"},
        {"lens", "aperture", "film", "portrait", "exposure", "shutter", "grain", "light", "camera", "frame"},
        {"recipe", "bread", "sourdough", "pasta", "spice", "oven", "butter", "garlic", "noodles", "coffee"},
        {"flight", "hostel", "island", "mountain", "train", "beach", "passport", "lisbon", "kyoto", "hike"},
        {"startup", "revenue", "pricing", "founder", "market", "growth", "sales", "invoice", "hiring", "equity"},
        {"meme", "joke", "cat", "absurd", "parody", "laugh", "prank", "pun", "sitcom", "silly"},
    };
    return words;
}

const QStringList& commonWords()
{
    static const QStringList words = {"the",    "a",     "new",   "today", "look", "this", "thread",
                                      "really", "best",  "how",   "why",   "my",   "week", "first",
                                      "great",  "small", "notes", "idea",  "open", "free"};
    return words;
}

constexpr int storedPosts = 2400;
constexpr int authors = 300;
constexpr int batches = 10;
constexpr int batchPosts = 30;

// Generated posts: each leans towards one category (its words mostly from that list), by one of a
// fixed set of authors who mostly post about one category.
class Posts {
public:
    explicit Posts(quint32 seed) : random_(seed) {}

    struct Made {
        Bookmark post;
        int leaning = 0;
    };

    Made next(int number, int minutesAgo)
    {
        const int author = int(random_.bounded(authors));
        const int leaning = random_.bounded(10) < 7 ? author % 8 : int(random_.bounded(8));
        QStringList words{QStringLiteral("p%1").arg(number)};
        // One post in five of a series: the category's first words, then a few of its own.
        const bool series = random_.bounded(5) == 0;
        if (series)
            words << leaningWords().at(leaning).mid(0, 6);
        const int count = series ? 2 : 6 + int(random_.bounded(10));
        for (int i = 0; i < count; ++i) {
            const bool leans = random_.bounded(10) < 6;
            const QStringList& list = leans ? leaningWords().at(leaning) : commonWords();
            words << list.at(int(random_.bounded(quint32(list.size()))));
        }
        if (random_.bounded(12) == 0)
            words << categoryIds().at(int(random_.bounded(8)));   // a category's name in the text
        const QString handle = QStringLiteral("author%1").arg(author);
        Bookmark post = test::PostBuilder(QStringLiteral("p%1").arg(number))
                            .by(handle, handle)
                            .text(words.join(u' '))
                            .minutesAgo(minutesAgo);
        return {post, leaning};
    }

    int bounded(int n) { return int(random_.bounded(quint32(n))); }

private:
    QRandomGenerator random_;
};

class HandFilings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        db = std::make_shared<DatabaseQueue>(
            std::make_unique<Database>(folder.filePath(QStringLiteral("tallowpin.sqlite"))));
        int order = 0;
        for (const QString& id : categoryIds())
            db->direct().saveCategory(test::cat(id, id.at(0).toUpper() + id.mid(1), order++));
    }

    // One line of the table: the stored filing and what the classifier was handed.
    QString line(const QString& id)
    {
        QString text;
        db->direct().forEachRow(
            QStringLiteral("SELECT id || '\t' || COALESCE(category_id, '-') || '\t' || COALESCE(printf('%.6f', "
                           "ai_confidence), '-')"
                           " || '\t' || COALESCE(category_source, '-') || '\t' || COALESCE(decided_by, '-')"
                           " FROM bookmark WHERE id = ?"),
            {id}, [&](const Database::Statement& row) { text = Database::columnText(row, 0).value_or(QString()); });
        std::lock_guard lock(mutex);
        const auto asked = contexts.find(id);
        if (asked == contexts.end())
            return text + QStringLiteral("\tnot asked");
        const LearningPromptContext& c = asked->second;
        QStringList examples;
        for (const LearningPromptContext::Example& example : c.examples)
            examples << example.text.section(u' ', 0, 0) + u':' + example.categoryId;
        QStringList lexical = c.lexicalHintIds;
        lexical.sort();
        return text
            + QStringLiteral("\tknn=%1@%2\thint=%3\tfallback=%4\tlex=%5\texamples=%6")
                  .arg(c.knnTopCategoryId.value_or(QStringLiteral("-")), QString::number(c.knnTopSimilarity, 'f', 6),
                       c.authorHint ? c.authorHint->categoryId + u':' + QString::number(c.authorHint->count)
                                    : QStringLiteral("-"),
                       c.fallbackCategoryId.value_or(QStringLiteral("-")), lexical.join(u','), examples.join(u','));
    }

    QTemporaryDir folder;
    std::shared_ptr<DatabaseQueue> db;
    std::mutex mutex;
    std::map<QString, LearningPromptContext> contexts;
};

TEST_F(HandFilings, EveryPostIsFiledAsInTheRecordedTable)
{
    EmbeddingService embeddings;
    const auto embed = [&embeddings](const QString& text) { return embeddings.vector(text).result(); };

    // The library: a quarter of it filed by hand (more than the vote reads), each such post with the
    // sentence vector of its text as filing by hand leaves it; most of the rest filed by the model.
    Posts posts(65);
    Database& d = db->direct();
    QStringList handFiled;
    std::vector<Posts::Made> library;
    QList<Bookmark> stored;
    for (int i = 0; i < storedPosts; ++i) {
        library.push_back(posts.next(i, 100000 - 30 * i));
        library.back().post.status = EnrichmentStatus::done;
        stored << library.back().post;
    }
    d.upsert(stored);
    d.execRaw(QStringLiteral("BEGIN"));
    for (const Posts::Made& made : library) {
        const int roll = posts.bounded(100);
        const QString category = categoryIds().at(posts.bounded(10) < 8 ? made.leaning : posts.bounded(8));
        if (roll < 25) {
            d.setCategory(made.post.id, category);
            if (const std::optional<Vector> vector = embed(made.post.learningText()))
                d.setEmbedding(made.post.id, *vector);
            handFiled << made.post.id;
        } else if (roll < 90) {
            d.run(QStringLiteral("UPDATE bookmark SET category_id = ?, category_source = 'ai', ai_confidence = 0.8,"
                                 " decided_by = 'fm' WHERE id = ?"),
                  {category, made.post.id});
        }
    }
    d.execRaw(QStringLiteral("COMMIT"));
    ASSERT_GT(handFiled.size(), 400);

    // The application's stage and offline classifier: no language or vision model, the real sentence
    // embedding for the vote and the similarity fallback.
    PipelineSteps steps = test::offlinePipelineSteps();
    steps.classify = {};
    steps.embed = embed;
    Classifier::SimilarityEmbedding similarity(embed);
    Classifier::Models models;
    models.language = std::make_shared<UnavailableLanguageModel>(LanguageModel::Availability::noServer);
    models.embedding = &similarity;
    steps.classifier = [&, models](const Bookmark& post, const QList<Category>& categories,
                                   const LearningPromptContext& learning) {
        {
            std::lock_guard lock(mutex);
            contexts[post.id] = learning;
        }
        return Classifier::classify(post, categories, learning, models);
    };
    Pipeline pipeline(
        db, [](const QString&, Pipeline::Done) {}, [](int, Pipeline::Done) {}, steps);

    QStringList table;
    int number = storedPosts;
    for (int batch = 0; batch < batches; ++batch) {
        QStringList ids;
        QList<Bookmark> fresh;
        for (int i = 0; i < batchPosts; ++i) {
            fresh << posts.next(number++, 1000 - 40 * batch - i).post;
            ids << fresh.back().id;
        }
        d.upsert(fresh);
        ASSERT_TRUE(test::waitFor(pipeline.enqueue(ids)));
        ASSERT_TRUE(test::waitUntilIdle(pipeline, 60000));
        for (const QString& id : ids)
            table << line(id);

        // The user files two of them by hand, takes an earlier hand filing back and deletes another.
        d.setCategory(ids.at(posts.bounded(batchPosts)), categoryIds().at(posts.bounded(8)));
        d.setCategory(ids.at(posts.bounded(batchPosts)), categoryIds().at(posts.bounded(8)));
        d.setCategory(handFiled.takeAt(posts.bounded(int(handFiled.size()))), std::nullopt);
        d.deleteBookmarks({handFiled.takeAt(posts.bounded(int(handFiled.size())))});
    }

    const QString written = qEnvironmentVariable("TALLOWPIN_WRITE_HAND_FILINGS");
    if (!written.isEmpty()) {
        QFile out(written);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write((table.join(u'\n') + u'\n').toUtf8());
        GTEST_SKIP() << "table written to " << written.toStdString();
    }
    QFile recorded(QStringLiteral(TALLOWPIN_TEST_DATA "/hand-filings.tsv"));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QStringList expected = QString::fromUtf8(recorded.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), table.size());
    for (qsizetype i = 0; i < table.size(); ++i)
        EXPECT_EQ(table.at(i).toStdString(), expected.at(i).toStdString()) << "post " << i;
}

}   // namespace
