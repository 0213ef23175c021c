#include "Intelligence/LearningSignals.h"

#include "Intelligence/EmbeddingService.h"
#include "Intelligence/SpaceTrim.h"
#include "Models/Graphemes.h"

#include <QRegularExpression>

#include <algorithm>

namespace tallowpin::Learning {

std::optional<QString> dominantCategory(const QHash<QString, int>& counts, const QSet<QString>& validIds)
{
    qint64 total = 0;
    const QString* best = nullptr;
    int bestCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (!validIds.contains(it.key()))
            continue;
        total += it.value();
        if (!best || it.value() > bestCount) {
            best = &it.key();
            bestCount = it.value();
        }
    }
    if (total < 2 || !best)
        return std::nullopt;
    if (double(bestCount) / double(total) >= dominantShare)
        return *best;
    return std::nullopt;
}

std::optional<KNNResult> vote(std::span<const float> query, const std::vector<Exemplar>& exemplars,
                              const QSet<QString>& validIds)
{
    std::vector<Neighbor> scored;
    for (const Exemplar& exemplar : exemplars) {
        if (validIds.contains(exemplar.categoryId))
            scored.push_back({exemplar, EmbeddingService::cosine(query, exemplar.vector)});
    }
    if (scored.size() < size_t(minimumExemplars))
        return std::nullopt;

    // Each category's best similarity over every valid exemplar, in order of first appearance.
    struct CategoryBest {
        QString id;
        float best;
    };
    std::vector<CategoryBest> bests;
    for (const Neighbor& n : scored) {
        auto it = std::find_if(bests.begin(), bests.end(), [&](const CategoryBest& b) { return b.id == n.exemplar.categoryId; });
        if (it == bests.end())
            bests.push_back({n.exemplar.categoryId, n.similarity});
        else
            it->best = std::max(it->best, n.similarity);
    }

    // Nearest first; the stable sort keeps equal similarities in the given order.
    std::vector<size_t> order(scored.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return scored[a].similarity > scored[b].similarity; });

    KNNResult result;
    const size_t kept = std::min(order.size(), size_t(neighborCount));
    result.neighbors.reserve(kept);
    for (size_t i = 0; i < kept; ++i)
        result.neighbors.push_back(scored[order[i]]);
    result.topSimilarity = result.neighbors.front().similarity;

    // Sums in neighbour order, so that on equal sums the category of the nearer neighbour wins.
    std::vector<CategoryBest> sums;
    for (const Neighbor& n : result.neighbors) {
        const float add = std::max(n.similarity, 0.0f);
        auto it = std::find_if(sums.begin(), sums.end(), [&](const CategoryBest& s) { return s.id == n.exemplar.categoryId; });
        if (it == sums.end())
            sums.push_back({n.exemplar.categoryId, add});
        else
            it->best += add;
    }
    const CategoryBest* winner = &sums.front();
    for (const CategoryBest& s : sums) {
        if (s.best > winner->best)
            winner = &s;
    }
    result.topCategoryId = winner->id;

    if (bests.size() >= 2) {
        float winnerBest = 0.0f;
        float second = 0.0f;
        bool haveSecond = false;
        for (const CategoryBest& b : bests) {
            if (b.id == result.topCategoryId) {
                winnerBest = b.best;
            } else if (!haveSecond || b.best > second) {
                second = b.best;
                haveSecond = true;
            }
        }
        if (!(second > 0.0f))
            second = 0.0f;
        result.hasClearMargin = winnerBest - second >= clearMargin;
    }
    return result;
}

namespace {

struct NamePattern {
    QString id;
    QString name;   // lower-cased, trimmed of spaces
    QRegularExpression expression;
};

struct PatternCache {
    bool built = false;
    QList<Category> source;   // the list the patterns were built from
    std::vector<NamePattern> patterns;
};

const std::vector<NamePattern>& patternsFor(const QList<Category>& categories)
{
    // One cache per thread: a compiled expression is not shared between threads.
    thread_local PatternCache cache;
    bool same = cache.source.size() == categories.size();
    for (qsizetype i = 0; same && i < categories.size(); ++i)
        same = cache.source.at(i).id == categories.at(i).id && cache.source.at(i).name == categories.at(i).name;
    if (same && cache.built)
        return cache.patterns;

    cache.built = true;
    cache.source = categories;
    cache.patterns.clear();
    for (const Category& category : categories) {
        const QString name = trimmedOfSpaces(category.name.toLower());
        if (Graphemes::count(name) < 3)
            continue;
        QRegularExpression expression(QStringLiteral("(^|[^\\p{L}])") + QRegularExpression::escape(name)
                                      + QStringLiteral("([^\\p{L}]|$)"));
        expression.optimize();
        cache.patterns.push_back({category.id, name, std::move(expression)});
    }
    return cache.patterns;
}

} // namespace

QSet<QString> lexicalMatches(const QString& text, const QList<Category>& categories)
{
    QSet<QString> ids;
    if (text.isEmpty() || categories.isEmpty())
        return ids;
    const QString lowered = text.toLower();
    for (const NamePattern& pattern : patternsFor(categories)) {
        // The expression can only match where the name occurs literally; most names do not.
        if (!lowered.contains(pattern.name))
            continue;
        if (pattern.expression.match(lowered).hasMatch())
            ids.insert(pattern.id);
    }
    return ids;
}

} // namespace tallowpin::Learning
