/*
 * Picks which posts go on a board, and in what order, from a prompt and a list of candidates. The
 * text path ranks by embedding similarity and trades relevance against redundancy. The visual path
 * draws random openers from text hits and relevant posts, then grows the board by feature-print
 * distance to them. The visual path falls back to the text path when too few candidates have
 * prints, and both take candidates in the given order when there is no prompt vector. The working
 * lists hold pointers into the caller's candidates and prints, so those must stay unchanged until
 * a call returns.
 */
#include "Intelligence/Moodboard.h"

#include "Intelligence/EmbeddingService.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace tallowpin::Moodboard {

namespace {

// Stands for "unrelated" in print distances. It is finite because the visual score subtracts one
// distance from another, and infinity minus infinity would be NaN, which loses every comparison.
constexpr float maxFloat = std::numeric_limits<float>::max();
constexpr int anchorCount = 8;
constexpr int openerCount = 4;
// Must stay below 1: a post's distance to the result never exceeds its distance to the openers, so
// closeness to the openers keeps the upper hand in the score.
constexpr float spreadWeight = 0.35f;
// The remainder, 0.28, weighs the redundancy penalty.
constexpr float relevanceWeight = 0.72f;
constexpr int textPoolMinimum = 40;

// Without an embed function there is no vector, which callers treat as "keep the given order" and
// not as an error.
std::optional<Vector> promptVector(const QString& prompt, const Options& options)
{
    if (options.embed)
        return options.embed(prompt);
    return std::nullopt;
}

// The candidates with every id only once (the first occurrence stays).
std::vector<const Candidate*> distinct(const std::vector<Candidate>& candidates)
{
    // The result points into `candidates`, so the vector must outlive it and must not be resized
    // meanwhile.
    std::vector<const Candidate*> out;
    out.reserve(candidates.size());
    QSet<QString> seen;
    seen.reserve(qsizetype(candidates.size()));
    for (const Candidate& candidate : candidates) {
        if (seen.contains(candidate.id))
            continue;
        seen.insert(candidate.id);
        out.push_back(&candidate);
    }
    return out;
}

struct Ranked {
    const Candidate* candidate;
    float relevance;
};

// The candidates by relevance to `prompt`, highest first; equal relevance keeps the given order.
std::vector<Ranked> byRelevance(const std::vector<const Candidate*>& candidates, const Vector& prompt)
{
    std::vector<Ranked> ranked;
    ranked.reserve(candidates.size());
    for (const Candidate* candidate : candidates)
        ranked.push_back({candidate, EmbeddingService::cosine(prompt, candidate->vector)});
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return a.relevance > b.relevance; });
    return ranked;
}

// A uniform integer in [0, bound), bound > 0, without modulo bias.
quint64 uniformBelow(std::mt19937_64& generator, quint64 bound)
{
    // Unsigned wrap-around makes 0 - bound equal to 2^64 - bound. For bound 3 the threshold is 1:
    // only r = 0 is drawn again, and the remaining 2^64 - 1 values split evenly into three
    // remainders. For a power of two it is 0 and no draw is rejected.
    const quint64 threshold = (0 - bound) % bound;   // 2^64 mod bound
    for (;;) {
        const quint64 r = generator();
        if (r >= threshold)
            return r % bound;
    }
}

// Fisher-Yates from the end: position i swaps with one of 0..i, itself included. Written out
// because the order std::shuffle produces for a given seed may differ between standard libraries.
// An empty list starts at i = -1 and skips the loop.
void shuffle(QStringList& items, std::mt19937_64& generator)
{
    for (qsizetype i = items.size() - 1; i > 0; --i) {
        const auto j = qsizetype(uniformBelow(generator, quint64(i) + 1));
        items.swapItemsAt(i, j);
    }
}

// A given seed makes the choice of openers repeatable; otherwise each run draws a fresh one from
// the system.
std::mt19937_64 makeGenerator(const Options& options)
{
    return std::mt19937_64(options.seed ? *options.seed : QRandomGenerator::system()->generate64());
}

// Maximal marginal relevance over the `count` most relevant candidates' neighbourhood.
QStringList curateWith(const std::optional<Vector>& prompt, const std::vector<Candidate>& all, int count)
{
    if (all.empty() || count <= 0)
        return {};
    const std::vector<const Candidate*> candidates = distinct(all);
    QStringList chosen;
    if (!prompt) {
        for (const Candidate* candidate : candidates) {
            if (chosen.size() >= count)
                break;
            chosen.append(candidate->id);
        }
        return chosen;
    }

    std::vector<Ranked> pool = byRelevance(candidates, *prompt);
    // Only the top of the ranking competes, which bounds the work per round: 40 posts for a count
    // of 10, 50 for a count of 20. The pool limit is never below `count`, so the result falls
    // short only when there are fewer distinct candidates than asked for.
    const size_t poolSize = size_t(std::max(textPoolMinimum, 5 * count / 2));
    if (pool.size() > poolSize)
        pool.resize(poolSize);

    // The largest similarity of each pool member to the posts chosen so far, kept up to date as posts
    // are chosen, instead of recomputed in every round.
    std::vector<float> redundancy(pool.size(), -maxFloat);
    std::vector<bool> taken(pool.size(), false);
    const float otherWeight = 1.0f - relevanceWeight;
    while (chosen.size() < count) {
        std::optional<size_t> best;
        float bestScore = 0.0f;
        for (size_t i = 0; i < pool.size(); ++i) {
            if (taken[i])
                continue;
            // Before the first pick redundancy still holds -maxFloat, which would swamp the
            // relevance, so 0 is used and the most relevant post wins.
            const float against = chosen.isEmpty() ? 0.0f : redundancy[i];
            // With post A chosen, B (relevance 0.8, similarity 0.95 to A) scores 0.576 - 0.266 =
            // 0.310, while C (0.7 and 0.3) scores 0.504 - 0.084 = 0.420 and goes first.
            const float score = relevanceWeight * pool[i].relevance - otherWeight * against;
            // Strictly greater, so a tie goes to the earlier and therefore more relevant post.
            if (!best || score > bestScore) {
                best = i;
                bestScore = score;
            }
        }
        if (!best)
            break;
        taken[*best] = true;
        const Candidate* pick = pool[*best].candidate;
        chosen.append(pick->id);
        for (size_t i = 0; i < pool.size(); ++i) {
            if (!taken[i])
                redundancy[i] =
                    std::max(redundancy[i], EmbeddingService::cosine(pool[i].candidate->vector, pick->vector));
        }
    }
    return chosen;
}

}   // namespace

// Euclidean distance, smaller meaning more alike. Prints that are empty or differ in length cannot
// be compared and count as unrelated.
float printDistance(const Vector& a, const Vector& b)
{
    if (a.empty() || a.size() != b.size())
        return maxFloat;
    float sum = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) {
        const float d = a[i] - b[i];
        sum += d * d;
    }
    const float distance = std::sqrt(sum);
    // Prints far beyond any real image could overflow; they count as unrelated, never as infinite.
    return std::isinf(distance) ? maxFloat : distance;
}

// Splits at anything that is not a letter or number: "sci-fi 2024" gives "sci", "fi", "2024". Case
// and repeated terms are kept. Going by code point keeps characters outside the basic plane whole.
QStringList promptTerms(const QString& prompt)
{
    QStringList terms;
    QString current;
    const auto flush = [&] {
        if (!current.isEmpty())
            terms.append(current);
        current.clear();
    };
    for (const char32_t c : prompt.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            current.append(QString::fromUcs4(&c, 1));
        else
            flush();
    }
    // The last term has no separator after it to flush it.
    flush();
    return terms;
}

// Each character that is not a letter, number, "-" or "_" becomes its own hyphen, so slashes and
// dots cannot form a path: "Mid Century!" gives "mid-century--brief". Different boards can share a
// name, as "a b" and "a/b" do.
QString briefFolderName(const QString& boardName)
{
    constexpr int maxNameLength = 80;   // at most 240 bytes in UTF-8, with room for the suffix
    QString name;
    for (const char32_t c : boardName.toLower().toUcs4()) {
        if (name.size() >= maxNameLength)
            break;
        if (QChar::isLetterOrNumber(c) || c == U'-' || c == U'_')
            name.append(QString::fromUcs4(&c, 1));
        else
            name.append(QLatin1Char('-'));
    }
    if (name.isEmpty())
        name = QStringLiteral("board");
    return name + QStringLiteral("-brief");
}

// Words match anywhere in the prompt, so "brightness" asks for a light tone too. A prompt that
// names both tones, or neither, asks for none.
std::optional<Tone> requestedTone(const QString& prompt)
{
    static const QStringList lightWords = {QStringLiteral("light"),  QStringLiteral("white"),
                                           QStringLiteral("bright"), QStringLiteral("açık"),
                                           QStringLiteral("beyaz"),  QStringLiteral("aydınlık")};
    static const QStringList darkWords = {QStringLiteral("dark"), QStringLiteral("black"), QStringLiteral("koyu"),
                                          QStringLiteral("siyah"), QStringLiteral("karanlık")};
    // Composing both sides lets "ç" match whether it was typed as one character or as "c" with a
    // combining cedilla.
    const QString text = prompt.normalized(QString::NormalizationForm_C).toLower();
    const auto containsAny = [&text](const QStringList& words) {
        return std::any_of(words.begin(), words.end(), [&text](const QString& w) {
            return text.contains(w.normalized(QString::NormalizationForm_C));
        });
    };
    const bool light = containsAny(lightWords);
    const bool dark = containsAny(darkWords);
    if (light && !dark)
        return Tone{0.5f, 1.0f};
    if (dark && !light)
        return Tone{0.0f, 0.5f};
    return std::nullopt;
}

QStringList curateSync(const QString& prompt, const std::vector<Candidate>& candidates, int count,
                       const Options& options)
{
    if (candidates.empty() || count <= 0)
        return {};
    return curateWith(promptVector(prompt, options), candidates, count);
}

QStringList curateVisualSync(const QString& prompt, const std::vector<Candidate>& candidates, const Prints& prints,
                             const Lumas& lumas, const QStringList& ftsPhraseIds, const QStringList& ftsSeedIds,
                             int count, const Options& options)
{
    if (candidates.empty() || count <= 0)
        return {};

    // The visual pool: candidates with a feature print, in candidate order.
    std::vector<const Candidate*> pool;
    for (const Candidate* candidate : distinct(candidates)) {
        if (prints.contains(candidate->id))
            pool.push_back(candidate);
    }

    // A requested tone narrows the pool only when enough posts of that tone remain.
    if (const std::optional<Tone> tone = requestedTone(prompt)) {
        std::vector<const Candidate*> toned;
        for (const Candidate* candidate : pool) {
            const auto luma = lumas.constFind(candidate->id);
            // A post without a known luma never counts as having the tone.
            if (luma != lumas.constEnd() && tone->contains(*luma))
                toned.push_back(candidate);
        }
        if (toned.size() >= size_t(count))
            pool = std::move(toned);
    }

    // Tested before the prompt is embedded, because curateSync embeds it itself. That path draws
    // on all candidates again, with or without prints. Past this point the pool holds at least
    // `count` posts, so the visual path can always fill the board.
    if (pool.size() < size_t(count))
        return curateSync(prompt, candidates, count, options);
    const std::optional<Vector> prompted = promptVector(prompt, options);
    if (!prompted)
        return curateWith(prompted, candidates, count);

    const std::vector<Ranked> ranked = byRelevance(pool, *prompted);
    QSet<QString> poolIds;
    poolIds.reserve(qsizetype(ranked.size()));
    for (const Ranked& r : ranked)
        poolIds.insert(r.candidate->id);

    // Full-text hits within the pool: phrase hits, then term hits that are not phrase hits.
    QStringList phraseHits;
    QSet<QString> phraseSet;
    for (const QString& id : ftsPhraseIds) {
        // Hits outside the pool, including posts the tone filter removed, are dropped here.
        if (poolIds.contains(id) && !phraseSet.contains(id)) {
            phraseSet.insert(id);
            phraseHits.append(id);
        }
    }
    QStringList termHits;
    QSet<QString> termSet;
    for (const QString& id : ftsSeedIds) {
        if (poolIds.contains(id) && !phraseSet.contains(id) && !termSet.contains(id)) {
            termSet.insert(id);
            termHits.append(id);
        }
    }

    // Anchors: phrase hits, then term hits, then the most relevant posts, eight in all.
    QStringList anchors = phraseHits.mid(0, anchorCount);
    for (const QString& id : termHits) {
        if (anchors.size() >= anchorCount)
            break;
        anchors.append(id);
    }
    for (const Ranked& r : ranked) {
        if (anchors.size() >= anchorCount)
            break;
        if (!anchors.contains(r.candidate->id))
            anchors.append(r.candidate->id);
    }

    // Openers: a random few of the anchors open the board.
    std::mt19937_64 generator = makeGenerator(options);
    // The only random step. After it the order of the anchors no longer matters: those that do not
    // open the board compete again below, by tier and distance.
    shuffle(anchors, generator);
    const QStringList openers = anchors.mid(0, std::min(openerCount, count));
    QStringList result = openers;
    const QSet<QString> openerSet(openers.begin(), openers.end());

    std::vector<const Vector*> openerPrints;
    for (const QString& id : openers) {
        const auto print = prints.constFind(id);
        if (print != prints.constEnd())
            openerPrints.push_back(&*print);
    }

    // The rest in relevance order, each with its distances to the openers (fixed) and to the result
    // so far (kept up to date as posts are picked).
    struct Remaining {
        const QString* id;
        const Vector* print;
        int tier;
        float toResult;
        float toOpeners;
    };
    std::vector<Remaining> remaining;
    remaining.reserve(ranked.size());
    for (const Ranked& r : ranked) {
        const QString& id = r.candidate->id;
        if (openerSet.contains(id))
            continue;
        // Needs no check for a missing entry, since only candidates with a print entered the pool.
        const Vector* print = &*prints.constFind(id);
        float toOpeners = maxFloat;
        for (const Vector* openerPrint : openerPrints)
            toOpeners = std::min(toOpeners, printDistance(*print, *openerPrint));
        const int tier = phraseSet.contains(id) ? 0 : termSet.contains(id) ? 1 : 2;
        // Every opener belongs to the pool and so has a print: the result's prints are the openers'.
        remaining.push_back({&id, print, tier, toOpeners, toOpeners});
    }

    while (result.size() < count && !remaining.empty()) {
        // The lowest tier still present goes first: phrase hits run out before term hits are
        // considered, and those before the rest.
        int tier = 2;
        for (const Remaining& r : remaining)
            tier = std::min(tier, r.tier);
        std::optional<size_t> best;
        float bestScore = -maxFloat;
        std::optional<size_t> first;
        for (size_t i = 0; i < remaining.size(); ++i) {
            const Remaining& r = remaining[i];
            if (r.tier != tier)
                continue;
            if (!first)
                first = i;
            // Favours posts that resemble an opener but not what is already on the board. At 0.5
            // from the openers and 0.1 from the result a post scores 0.035 - 0.5 = -0.465; at 0.6
            // from both it scores 0.21 - 0.6 = -0.39 and wins.
            const float score = spreadWeight * r.toResult - r.toOpeners;
            if (score > bestScore) {
                best = i;
                bestScore = score;
            }
        }
        // No score beats -maxFloat when, for instance, a print is unrelated to all openers but
        // identical to a picked one: 0.35 * 0 - maxFloat. Taking the tier's first post then keeps
        // the loop moving.
        const size_t pick = best ? *best : *first;
        // Points into `prints`, not into `remaining`, so it stays valid after the erase below. The
        // id, reached through the element, has to be read before that erase.
        const Vector* pickPrint = remaining[pick].print;
        result.append(*remaining[pick].id);
        // Erasing keeps the relevance order, on which tie-breaking depends; swapping with the last
        // element would not.
        remaining.erase(remaining.begin() + qsizetype(pick));
        for (Remaining& r : remaining)
            r.toResult = std::min(r.toResult, printDistance(*r.print, *pickPrint));
    }
    return result;
}

// Taken by value and moved into the task, so the caller may drop its own data at once. The embed
// function in `options` is called on a thread pool thread and must allow that.
QFuture<QStringList> curateVisual(QString prompt, std::vector<Candidate> candidates, Prints prints, Lumas lumas,
                                  QStringList ftsPhraseIds, QStringList ftsSeedIds, int count, Options options)
{
    return QtConcurrent::run([prompt = std::move(prompt), candidates = std::move(candidates),
                              prints = std::move(prints), lumas = std::move(lumas), phrases = std::move(ftsPhraseIds),
                              seeds = std::move(ftsSeedIds), count, options = std::move(options)] {
        return curateVisualSync(prompt, candidates, prints, lumas, phrases, seeds, count, options);
    });
}

QFuture<QStringList> curate(QString prompt, std::vector<Candidate> candidates, int count, Options options)
{
    return QtConcurrent::run([prompt = std::move(prompt), candidates = std::move(candidates), count,
                              options = std::move(options)] { return curateSync(prompt, candidates, count, options); });
}

}   // namespace tallowpin::Moodboard
