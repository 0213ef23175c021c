#pragma once

#include "Intelligence/Learning.h"
#include "Models/Category.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <span>
#include <vector>

// What the posts filed by hand teach the classifier about one new post: the author's habit, the vote of
// the most similar manual filings and the category names that occur literally in the post. Pure
// functions; they may run on any thread.
namespace tallowpin::Learning {

// One exemplar among the nearest ones, with its similarity to the post.
struct Neighbor {
    Exemplar exemplar;
    float similarity = 0.0f;

    bool operator==(const Neighbor&) const = default;
};

// The outcome of a vote over the manual filings.
struct KNNResult {
    QString topCategoryId;        // the largest summed vote among the neighbours
    float topSimilarity = 0.0f;   // the nearest valid exemplar's similarity, whatever its category
    // The exemplars span two categories or more and the winner's best similarity beats every other
    // category's best (taken as 0 when not above 0) by at least `clearMargin`.
    bool hasClearMargin = false;
    std::vector<Neighbor> neighbors;   // the nearest valid exemplars, nearest first, at most `neighborCount`

    bool operator==(const KNNResult&) const = default;
};

inline constexpr int neighborCount = 5;
inline constexpr int minimumExemplars = 3;
inline constexpr float clearMargin = 0.05f;
inline constexpr double dominantShare = 0.8;

// The author prior: from the number of an author's posts filed by hand per category, the category that
// holds at least 80 % of those filed into valid categories, when there are at least two of them.
std::optional<QString> dominantCategory(const QHash<QString, int>& counts, const QSet<QString>& validIds);

// The nearest-neighbour vote of the exemplars filed into valid categories (at least three of them are
// needed). Similarity is the dot product with `query` (0 for vectors of another length); the five
// nearest take part, each adding its similarity, or 0 when negative, to its category. Equal similarities
// keep the given order (the store lists the newest filing first), and of two categories with equal sums
// the one of the nearer neighbour wins, so the same inputs always give the same result.
std::optional<KNNResult> vote(std::span<const float> query, const std::vector<Exemplar>& exemplars,
                              const QSet<QString>& validIds);

// The ids of the categories whose name, lower-cased and trimmed of spaces, is at least three characters
// long and stands in the lower-cased `text` between non-letters or at its ends ("art" is found in
// "new art" and "art, design", not in "artist" or "smart"; "node.js" only literally). The compiled
// patterns of the last few category lists are kept per thread.
QSet<QString> lexicalMatches(const QString& text, const QList<Category>& categories);

}   // namespace tallowpin::Learning
