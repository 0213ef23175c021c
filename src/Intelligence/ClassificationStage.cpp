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

} // namespace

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

    const QList<Category> categories = readOr(db, QList<Category>{}, [](Database& d) { return d.categories(); });
    if (categories.isEmpty())
        return of(post);
    QSet<QString> validIds;
    for (const Category& category : categories)
        validIds.insert(category.id);

    // The post's sentence embedding: the stored one, else computed once and stored for next time.
    const QString learningText = post.learningText();
    std::optional<Vector> embedding =
        readOr(db, std::optional<Vector>{}, [id](Database& d) { return d.embedding(id); });
    if (!embedding || embedding->empty()) {
        embedding = services.embed ? services.embed(learningText) : std::nullopt;
        if (embedding && embedding->empty())
            embedding.reset();
        if (embedding)
            db.attempt([id, vector = *embedding](Database& d) { d.setEmbedding(id, vector); }).waitForFinished();
    }

    const QString handle = post.author.handle;
    const QHash<QString, int> affinity =
        readOr(db, QHash<QString, int>{}, [handle](Database& d) { return d.authorAffinity(handle); });
    const std::optional<QString> prior = Learning::dominantCategory(affinity, validIds);

    std::optional<Learning::KNNResult> vote;
    if (embedding) {
        // The store's kept rows, shared rather than copied for each post.
        using Exemplars = std::shared_ptr<const std::vector<Learning::Exemplar>>;
        const Exemplars exemplars =
            readOr(db, Exemplars{}, [](Database& d) { return d.sharedManualExemplars(exemplarLimit); });
        static const std::vector<Learning::Exemplar> none;
        vote = Learning::vote(*embedding, exemplars ? *exemplars : none, validIds);
    }
    const QSet<QString> lexical = Learning::lexicalMatches(learningText, categories);

    // The author's habit files the post without asking the classifier.
    if (prior)
        return Values{*prior, authorConfidence, QStringLiteral("learned"), QStringLiteral("author"), post.tags, post.summary};

    const LearningPromptContext learning = learningContext(
        post, categories, affinity, vote, lexical,
        [&db] {
            return readOr(db, std::vector<ManualExample>{},
                          [](Database& d) { return d.recentManualExamples(recentExampleLimit); });
        },
        input.waiting ? input.waiting() : 0);
    return applied(post, input.revising, services.classify(post, categories, learning));
}

LearningPromptContext learningContext(const Bookmark& post, const QList<Category>& categories,
                                      const QHash<QString, int>& affinity, const std::optional<Learning::KNNResult>& vote,
                                      const QSet<QString>& lexical, const std::function<std::vector<ManualExample>()>& recent,
                                      int waiting)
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

} // namespace tallowpin::ClassificationStage
