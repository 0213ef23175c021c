#include "Intelligence/ClassificationStage.h"

#include "Database/DatabaseQueue.h"

#include <algorithm>

namespace tallowpin::ClassificationStage {

namespace {

// A store read waited for on this thread; a failure counts as `empty`.
template <typename T, typename F>
T readOr(DatabaseQueue& db, T empty, F job)
{
    StoreResult<T> read = db.attempt(std::move(job)).result();
    return read.ok() ? std::move(*read.value) : std::move(empty);
}

std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

}   // namespace

Values of(const Bookmark& post)
{
    return Values{post.categoryId, post.aiConfidence, post.categorySource, post.decidedBy, post.tags, post.summary};
}

bool gateOpens(const Input& input)
{
    if (!input.classifyEnabled)
        return false;
    if (!input.post.categoryId)
        return true;
    return input.revising && input.post.categorySource != QLatin1String("manual");
}

Values run(const Input& input, const Services& services)
{
    const Bookmark& post = input.post;
    if (!gateOpens(input))
        return of(post);
    DatabaseQueue& db = input.db;
    const QString id = post.id;

    // What the stage reads from the store, in one job: the categories, the stored sentence embedding,
    // the author's manual filings and the kept manual exemplars (shared rather than copied for each
    // post). Each read that fails counts as empty.
    using Exemplars = std::shared_ptr<const std::vector<Learning::Exemplar>>;
    struct Reads {
        QList<Category> categories;
        std::optional<Vector> embedding;
        QHash<QString, int> affinity;
        Exemplars exemplars;
    };
    const QString handle = post.author.handle;
    Reads reads =
        db.submit([id, handle](Database& d) {
              Reads read;
              read.categories = DatabaseQueue::readOr(QList<Category>{}, [&] { return d.categories(); });
              if (read.categories.isEmpty())
                  return read;
              read.embedding = DatabaseQueue::readOr(std::optional<Vector>{}, [&] { return d.embedding(id); });
              read.affinity = DatabaseQueue::readOr(QHash<QString, int>{}, [&] { return d.authorAffinity(handle); });
              read.exemplars =
                  DatabaseQueue::readOr(Exemplars{}, [&] { return d.sharedManualExemplars(exemplarLimit); });
              return read;
          }).result();
    const QList<Category>& categories = reads.categories;
    if (categories.isEmpty())
        return of(post);
    QSet<QString> validIds;
    for (const Category& category : categories)
        validIds.insert(category.id);

    // The post's sentence embedding: the stored one, else computed once and stored for next time by
    // the enrichment's final write, with the filing (one write of the row instead of two).
    const QString learningText = post.learningText();
    std::optional<Vector> embedding = std::move(reads.embedding);
    bool made = false;
    if (!embedding || embedding->empty()) {
        embedding = services.embed ? services.embed(learningText) : std::nullopt;
        if (embedding && embedding->empty())
            embedding.reset();
        made = embedding.has_value();
    }

    const QHash<QString, int>& affinity = reads.affinity;
    const std::optional<QString> prior = Learning::dominantCategory(affinity, validIds);

    std::optional<Learning::KNNResult> vote;
    if (embedding) {
        static const std::vector<Learning::Exemplar> none;
        vote = Learning::vote(*embedding, reads.exemplars ? *reads.exemplars : none, validIds);
    }
    const QSet<QString> lexical = Learning::lexicalMatches(learningText, categories);
    std::optional<Vector> madeEmbedding = made ? std::move(embedding) : std::nullopt;

    // The author's habit files the post without asking the classifier.
    if (prior)
        return Values{*prior,    authorConfidence, QStringLiteral("learned"), QStringLiteral("author"),
                      post.tags, post.summary,     std::move(madeEmbedding)};

    const LearningPromptContext learning = learningContext(
        post, categories, affinity, vote, lexical,
        [&db] {
            return readOr(db, std::vector<ManualExample>{},
                          [](Database& d) { return d.recentManualExamples(recentExampleLimit); });
        },
        input.waiting ? input.waiting() : 0);
    Values values = applied(post, input.revising, services.classify(post, categories, learning));
    values.embedding = std::move(madeEmbedding);
    return values;
}

LearningPromptContext learningContext(const Bookmark& post, const QList<Category>& categories,
                                      const QHash<QString, int>& affinity,
                                      const std::optional<Learning::KNNResult>& vote, const QSet<QString>& lexical,
                                      const std::function<std::vector<ManualExample>()>& recent, int waiting)
{
    LearningPromptContext context;
    QSet<QString> validIds;
    for (const Category& category : categories)
        validIds.insert(category.id);

    if (vote) {
        for (const Learning::Neighbor& neighbor : vote->neighbors)
            context.examples.append({neighbor.exemplar.text, neighbor.exemplar.categoryId});
    } else {
        for (const ManualExample& example : recent()) {
            if (validIds.contains(example.categoryId))
                context.examples.append({example.text, example.categoryId});
        }
    }

    // The author's most used valid category; of equal counts the one listed first, so that the same
    // library always gives the same hint.
    std::optional<QString> hinted;
    int most = 0;
    for (const Category& category : categories) {
        const int count = affinity.value(category.id, 0);
        if (count > most) {
            most = count;
            hinted = category.id;
        }
    }
    if (hinted) {
        context.authorHint = LearningPromptContext::AuthorHint{post.author.handle, *hinted, most};
        if (most >= 2)
            context.fallbackCategoryId = hinted;
    }

    // In tree order, so that a prompt is the same from one run to the next.
    for (const Category& category : categories) {
        if (lexical.contains(category.id) && !context.lexicalHintIds.contains(category.id))
            context.lexicalHintIds.append(category.id);
    }

    if (vote && vote->hasClearMargin) {
        context.knnTopCategoryId = vote->topCategoryId;
        context.knnTopSimilarity = double(vote->topSimilarity);
    }
    context.deferVisionRefine = waiting >= visionBacklogLimit;
    context.deferVisionRoot = context.deferVisionRefine;
    return context;
}

Values applied(const Bookmark& post, bool revising, const Classification& result)
{
    Values values;
    values.tags = result.tags.isEmpty() ? post.tags : result.tags;
    values.summary = result.summary ? result.summary : post.summary.optional();

    std::optional<QString> category = result.categoryId;
    std::optional<QString> source = nonEmpty(result.source);
    std::optional<QString> decidedBy = nonEmpty(result.decidedBy);
    if (category && result.confidence < minimumConfidence) {
        category.reset();
        source.reset();
        decidedBy = QStringLiteral("lowconf");
    }
    // A revision never takes a filing away.
    if (revising && !category) {
        values.categoryId = post.categoryId;
        values.aiConfidence = post.aiConfidence;
        values.categorySource = post.categorySource;
        values.decidedBy = post.decidedBy;
        return values;
    }
    values.categoryId = category;
    values.aiConfidence = result.confidence;
    values.categorySource = source;
    values.decidedBy = decidedBy;
    return values;
}

}   // namespace tallowpin::ClassificationStage
