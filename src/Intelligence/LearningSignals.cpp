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
    // The valid exemplars, referred to rather than copied, with their similarity; only the neighbours
    // are copied out at the end.
    struct Scored {
        const Exemplar* exemplar;
        float similarity;
    };
    std::vector<Scored> scored;
    scored.reserve(exemplars.size());
    for (const Exemplar& exemplar : exemplars) {
        if (validIds.contains(exemplar.categoryId))
            scored.push_back({&exemplar, 0.0f});
    }
    // The similarities as EmbeddingService::cosine gives them, four exemplars at a time: each sum is
    // still taken in index order in a 32-bit float, so every value is the same to the bit, but four
    // chains of additions run side by side instead of one waiting for the last.
    const size_t length = query.size();
    const auto fits = [length](const Scored& s) { return length > 0 && s.exemplar->vector.size() == length; };
    size_t next = 0;
    for (; next + 4 <= scored.size(); next += 4) {
        Scored* four = &scored[next];
        if (!fits(four[0]) || !fits(four[1]) || !fits(four[2]) || !fits(four[3])) {
            for (int k = 0; k < 4; ++k)
                four[k].similarity = EmbeddingService::cosine(query, four[k].exemplar->vector);
            continue;
        }
        const float* a = four[0].exemplar->vector.data();
        const float* b = four[1].exemplar->vector.data();
        const float* c = four[2].exemplar->vector.data();
        const float* d = four[3].exemplar->vector.data();
        float sa = 0.0f, sb = 0.0f, sc = 0.0f, sd = 0.0f;
        for (size_t i = 0; i < length; ++i) {
            const float q = query[i];
            sa += q * a[i];
            sb += q * b[i];
            sc += q * c[i];
            sd += q * d[i];
        }
        four[0].similarity = sa;
        four[1].similarity = sb;
        four[2].similarity = sc;
        four[3].similarity = sd;
    }
    for (; next < scored.size(); ++next)
        scored[next].similarity = EmbeddingService::cosine(query, scored[next].exemplar->vector);
    if (scored.size() < size_t(minimumExemplars))
        return std::nullopt;

    // Per category, in order of first appearance: its best similarity over every valid exemplar, or
    // its summed vote over the neighbours.
    struct Tally {
        const QString* id;
        float value;
    };
    const auto tallyOf = [](std::vector<Tally>& tallies, const QString& id) -> Tally* {
        for (Tally& t : tallies) {
            if (*t.id == id)
                return &t;
        }
        return nullptr;
    };

    std::vector<Tally> bests;
    for (const Scored& s : scored) {
        if (Tally* t = tallyOf(bests, s.exemplar->categoryId))
            t->value = std::max(t->value, s.similarity);
        else
            bests.push_back({&s.exemplar->categoryId, s.similarity});
    }

    // Nearest first; the stable sort keeps equal similarities in the given order.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.similarity > b.similarity; });

    KNNResult result;
    const size_t kept = std::min(scored.size(), size_t(neighborCount));
    result.neighbors.reserve(kept);
    for (size_t i = 0; i < kept; ++i)
        result.neighbors.push_back({*scored[i].exemplar, scored[i].similarity});
    result.topSimilarity = result.neighbors.front().similarity;

    // Sums in neighbour order, so that on equal sums the category of the nearer neighbour wins.
    std::vector<Tally> sums;
    for (const Neighbor& n : result.neighbors) {
        const float add = std::max(n.similarity, 0.0f);
        if (Tally* t = tallyOf(sums, n.exemplar.categoryId))
            t->value += add;
        else
            sums.push_back({&n.exemplar.categoryId, add});
    }
    const Tally* winner = &sums.front();
    for (const Tally& t : sums) {
        if (t.value > winner->value)
            winner = &t;
    }
    result.topCategoryId = *winner->id;

    if (bests.size() >= 2) {
        float winnerBest = 0.0f;
        float second = 0.0f;
        bool haveSecond = false;
        for (const Tally& b : bests) {
            if (*b.id == result.topCategoryId) {
                winnerBest = b.value;
            } else if (!haveSecond || b.value > second) {
                second = b.value;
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

struct CompiledList {
    QList<Category> source;   // the list the patterns were built from
    std::vector<NamePattern> patterns;
};

bool sameNames(const QList<Category>& a, const QList<Category>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).id != b.at(i).id || a.at(i).name != b.at(i).name)
            return false;
    }
    return true;
}

// The patterns of the few category lists used last, most recent first. One cache per thread: a
// compiled expression is not shared between threads.
const std::vector<NamePattern>& patternsFor(const QList<Category>& categories)
{
    constexpr size_t keptLists = 4;
    thread_local std::vector<CompiledList> cache;
    for (size_t i = 0; i < cache.size(); ++i) {
        if (sameNames(cache[i].source, categories)) {
            std::rotate(cache.begin(), cache.begin() + qsizetype(i), cache.begin() + qsizetype(i) + 1);
            return cache.front().patterns;
        }
    }

    CompiledList compiled{categories, {}};
    for (const Category& category : categories) {
        const QString name = trimmedOfSpaces(category.name.toLower());
        if (Graphemes::count(name) < 3)
            continue;
        QRegularExpression expression(QStringLiteral("(^|[^\\p{L}])") + QRegularExpression::escape(name)
                                      + QStringLiteral("([^\\p{L}]|$)"));
        expression.optimize();
        compiled.patterns.push_back({category.id, name, std::move(expression)});
    }
    if (cache.size() == keptLists)
        cache.pop_back();
    cache.insert(cache.begin(), std::move(compiled));
    return cache.front().patterns;
}

}   // namespace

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

}   // namespace tallowpin::Learning
