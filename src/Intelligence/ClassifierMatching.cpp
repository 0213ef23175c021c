/*
 * Turns a model's free-text answer into one of the user's categories, and picks a category by text
 * similarity when no model has settled one. matchByName compares an answer with a list in passes
 * from strict to loose; matchStage2 first narrows the list to one subtree and falls back to its
 * root. classifyBySimilarity tries the nearest-neighbour hint, then scores the post's vector
 * against a description of each top-level category except "other". Those vectors go through
 * SimilarityEmbedding, whose cache of description vectors is shared between calls and guarded by a
 * mutex.
 */
#include "Intelligence/Classifier.h"

#include "Intelligence/EmbeddingService.h"
#include "Intelligence/SpaceTrim.h"
#include "Models/CategoryTree.h"

#include <QMutexLocker>
#include <QSet>

#include <algorithm>

namespace tallowpin::Classifier {

namespace {

const QString otherId = QStringLiteral("other");

}   // namespace

// Both '>' and '/' separate levels, and blank pieces are dropped, so " Tech > Web/ " becomes
// "tech/web". Text made only of separators gives an empty string.
QString canonical(const QString& text)
{
    QStringList pieces;
    for (const QString& piece : text.toLower().replace(u'>', u'/').split(u'/')) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces << trimmed;
    }
    return pieces.join(u'/');
}

// Each pass covers the whole list before a looser one starts, so an exact name late in the list
// beats a partial match early in it. Within a pass the list order decides.
std::optional<Category> matchByName(const QString& answer, const QList<Category>& list)
{
    const QString a = answer.trimmed().toLower();
    // A blank answer would be "contained" in every name below.
    if (a.isEmpty())
        return std::nullopt;

    QStringList names;
    names.reserve(list.size());
    for (const Category& category : list)
        names << category.name.toLower();

    for (qsizetype i = 0; i < list.size(); ++i) {
        if (names.at(i) == a)
            return list.at(i);
    }
    // For an answer given as a path, such as "Tech > Web", only the last level "web" is compared.
    // constLast has an element even for an empty string, because split then returns one empty
    // piece.
    const QString last = canonical(a).split(u'/').constLast();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (names.at(i) == last)
            return list.at(i);
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (names.at(i).contains(a) || a.contains(names.at(i)))
            return list.at(i);
    }
    return std::nullopt;
}

Category matchStage2(const QString& answer, const Category& root, const QStringList& subtree,
                     const QList<Category>& categories)
{
    // Drops a remark in parentheses, so "Web (general)" is matched as "Web". An answer that begins
    // with '(' becomes blank, matches nothing and yields the root.
    QString cut = answer.trimmed();
    const qsizetype paren = cut.indexOf(u'(');
    if (paren >= 0)
        cut = trimmedOfSpaces(cut.left(paren));

    // Candidates follow the order of the subtree ids, which settles ties in matchByName. Ids
    // without a category are skipped.
    QList<Category> candidates;
    for (const QString& id : subtree) {
        for (const Category& category : categories) {
            if (category.id == id) {
                candidates << category;
                break;
            }
        }
    }
    return matchByName(cut, candidates).value_or(root);
}

// Gives "Tech: Web, Mobile" for a root with two direct children; deeper levels are not named. The
// text is also the cache key, so renaming a child leads to a new vector.
QString rootDescription(const Category& root, const QList<Category>& categories)
{
    const QList<Category> children = CategoryTree::children(categories, root.id);
    if (children.isEmpty())
        return root.name;
    QStringList names;
    for (const Category& child : children)
        names << child.name;
    return root.name + QStringLiteral(": ") + names.join(QStringLiteral(", "));
}

SimilarityEmbedding::SimilarityEmbedding(Embed embed) : embed_(std::move(embed)) {}

// Without an embedding function the result is the same as for a text that has no vector, so
// callers handle one case.
std::optional<SimilarityEmbedding::Vector> SimilarityEmbedding::vector(const QString& text) const
{
    return embed_ ? embed_(text) : std::nullopt;
}

std::vector<std::optional<SimilarityEmbedding::Vector>>
SimilarityEmbedding::descriptionVectors(const QStringList& descriptions)
{
    // Entry i belongs to description i throughout, and stays empty where no vector could be made.
    std::vector<std::optional<Vector>> vectors(size_t(descriptions.size()));
    {
        QMutexLocker lock(&mutex_);
        for (qsizetype i = 0; i < descriptions.size(); ++i) {
            const auto it = cache_.constFind(descriptions.at(i));
            if (it != cache_.constEnd())
                vectors[size_t(i)] = *it;
        }
    }
    // The embedding runs without the lock, so a slow call does not hold up other threads. Two
    // threads may embed the same text at the same time; the later one then replaces the whole
    // cache.
    bool embedded = false;
    for (qsizetype i = 0; i < descriptions.size(); ++i) {
        if (!vectors[size_t(i)]) {
            vectors[size_t(i)] = vector(descriptions.at(i));
            embedded = true;
        }
    }
    if (embedded) {
        // Keep exactly the descriptions of this list that have a vector: a description without one is
        // tried again next time (the model's assets may have arrived), and stale ones go.
        QMutexLocker lock(&mutex_);
        QHash<QString, Vector> kept;
        for (qsizetype i = 0; i < descriptions.size(); ++i) {
            if (vectors[size_t(i)])
                kept.insert(descriptions.at(i), *vectors[size_t(i)]);
        }
        cache_ = std::move(kept);
    }
    return vectors;
}

Classification classifyBySimilarity(const Bookmark& post, const QList<Category>& categories,
                                    const LearningPromptContext& learning, SimilarityEmbedding& embedding)
{
    // Prepared first because several exits below return it. If the list has no "other", categoryId
    // keeps its default.
    Classification fallback;
    fallback.confidence = noneConfidence;
    fallback.source = QStringLiteral("ai");
    fallback.decidedBy = QStringLiteral("none");
    for (const Category& category : categories) {
        if (category.id == otherId) {
            fallback.categoryId = category.id;
            break;
        }
    }

    // Checked before anything is embedded, so the hint works even without vectors. The name lookup
    // rejects an id that is not in the current list.
    if (learning.knnTopCategoryId && learning.knnTopSimilarity >= knnOfflineSimilarity
        && name(*learning.knnTopCategoryId, categories)) {
        Classification hinted;
        hinted.categoryId = learning.knnTopCategoryId;
        hinted.confidence = knnOfflineConfidence;
        hinted.source = QStringLiteral("learned");
        hinted.decidedBy = QStringLiteral("knn-offline");
        return hinted;
    }

    // Both lists grow together: the same index finds a root, its description and later its vector.
    // "other" is left out because it is the fallback answer.
    QList<Category> roots;
    QStringList descriptions;
    for (const Category& root : CategoryTree::children(categories, std::nullopt)) {
        if (root.id == otherId)
            continue;
        roots << root;
        descriptions << rootDescription(root, categories);
    }
    if (roots.isEmpty())
        return fallback;

    const std::optional<SimilarityEmbedding::Vector> postVector = embedding.vector(post.learningText());
    if (!postVector)
        return fallback;

    const std::vector<std::optional<SimilarityEmbedding::Vector>> rootVectors =
        embedding.descriptionVectors(descriptions);
    // Points into roots, which must not change while this is in use.
    const Category* best = nullptr;
    float bestScore = -1.0f;
    for (qsizetype i = 0; i < roots.size(); ++i) {
        const std::optional<SimilarityEmbedding::Vector>& v = rootVectors[size_t(i)];
        if (!v)
            continue;
        const float score = EmbeddingService::cosine(*postVector, *v);
        // The strict comparison keeps the earlier root when two scores are equal.
        if (score > bestScore) {
            best = &roots.at(i);
            bestScore = score;
        }
    }
    if (!best || !(bestScore >= semanticThreshold))
        return fallback;

    Classification semantic;
    semantic.categoryId = best->id;
    // The cap limits the reported confidence only; the threshold test above used the full score.
    semantic.confidence = double(std::min(bestScore, semanticConfidenceCap));
    semantic.source = QStringLiteral("ai");
    semantic.decidedBy = QStringLiteral("semantic");
    return semantic;
}

}   // namespace tallowpin::Classifier
