/*
 * Ranks the posts of a category's parent by how close their embeddings lie to a reference vector
 * for that category, and moves chosen posts into it. computeScanCandidates reads the pool and the
 * examples in one store job and settles the reference; scanNext then takes the pool one post at a
 * time, each continuation starting the next. What a run needs sits in a shared ScanRun that the
 * continuations keep alive, and finishScan completes its future. moveScanned is a separate call
 * that receives the ids to move.
 */
#include "App/AppState.h"
#include "App/AppStateHelpers.h"

#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Intelligence/EmbeddingService.h"
#include "Models/CategoryTree.h"
#include "Platform/ReadyFuture.h"

#include <QPromise>

#include <algorithm>
#include <cmath>

namespace tallowpin {

namespace {

// Bounds of one scan: the posts scored and the examples that make the reference.
constexpr int scanPoolLimit = 2000;
constexpr int scanExampleLimit = 100;
// Fewer example vectors than this say too little: the category's name stands in for them.
constexpr size_t scanMinimumExamples = 3;

BookmarkQuery scanQuery(const QStringList& categoryIds, int limit)
{
    BookmarkQuery query;
    query.categoryIds = categoryIds;
    query.sort = SortOrder::recent;
    query.limit = limit;
    query.offset = 0;
    return query;
}

// What the scan reads before it scores: the pool and the stored vectors of the examples.
struct ScanStart {
    QList<Bookmark> pool;
    std::vector<std::vector<float>> examples;
};

// The normalised sum of the example vectors of the first one's length; nothing when there are too
// few of them, the first is empty or the sum is zero.
std::optional<std::vector<float>> exampleCentre(const std::vector<std::vector<float>>& examples)
{
    // The minimum applies to the vectors passed in, before the length test below skips any that
    // differ from the first.
    if (examples.size() < scanMinimumExamples || examples.front().empty())
        return std::nullopt;
    std::vector<float> sum(examples.front().size(), 0.0f);
    for (const std::vector<float>& v : examples) {
        if (v.size() != sum.size())
            continue;
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += v[i];
    }
    float squares = 0.0f;
    for (float value : sum)
        squares += value * value;
    const float norm = std::sqrt(squares);
    // Written as a negation so that a NaN norm is turned away along with zero. For {1,0}, {1,0},
    // {0,1} the sum is {2,1}, the norm about 2.236 and the result about {0.894, 0.447}.
    if (!(norm > 0.0f))
        return std::nullopt;
    for (float& value : sum)
        value /= norm;
    return sum;
}

} // namespace

// State of one scan. `next` is the index of the first post not yet taken, and `candidates` grows
// in pool order until the final sort. If the last holder lets go before finishScan, QPromise
// cancels the future, so a waiter is not left hanging.
struct AppState::ScanRun {
    QPromise<QList<ScanCandidate>> promise;
    QList<Bookmark> pool;
    std::vector<float> reference;
    QList<ScanCandidate> candidates;
    qsizetype next = 0;
};

QFuture<QList<AppState::ScanCandidate>> AppState::computeScanCandidates(const Category& target)
{
    if (!store_ || !target.parentId)
        return readyFuture(QList<ScanCandidate>());

    // The pool comes from the parent's own id, the examples from the target with its subtree.
    // Queries and path name are built here because the job runs on the store's thread and must not
    // read categories_.
    const BookmarkQuery poolQuery = scanQuery({*target.parentId}, scanPoolLimit);
    const BookmarkQuery exampleQuery = scanQuery(CategoryTree::subtreeIds(categories_, target.id), scanExampleLimit);
    const QString pathName = CategoryTree::pathName(categories_, target.id);

    auto run = std::make_shared<ScanRun>();
    run->promise.start();
    QFuture<QList<ScanCandidate>> result = run->promise.future();

    after(this, store_->submit([poolQuery, exampleQuery](Database& db) {
           ScanStart start;
           try {
               start.pool = db.fetch(poolQuery);
           } catch (const DatabaseError&) {
               // An empty pool ends the run with an empty list, so a failed read looks the same as
               // a parent without posts.
               return start;
           }
           if (start.pool.isEmpty())
               return start;
           const QList<Bookmark> examples =
               DatabaseQueue::readOr(QList<Bookmark>{}, [&] { return db.fetch(exampleQuery); });
           for (const Bookmark& example : examples) {
               if (std::optional<std::vector<float>> vector =
                       DatabaseQueue::readOr(std::optional<std::vector<float>>{}, [&] { return db.embedding(example.id); }))
                   start.examples.push_back(std::move(*vector));
           }
           return start;
       }))
        .next([this, run, pathName](ScanStart start) {
            if (start.pool.isEmpty()) {
                finishScan(run);
                return;
            }
            run->pool = std::move(start.pool);
            // Both sources of the reference end here: the example centre at once, the embedded
            // path name later. With neither there is nothing to compare against, and the run
            // finishes without candidates.
            auto begin = [this, run](std::optional<std::vector<float>> reference) {
                if (!reference) {
                    setScanProgress(QString());
                    finishScan(run);
                    return;
                }
                run->reference = std::move(*reference);
                scanNext(run);
            };
            if (std::optional<std::vector<float>> centre = exampleCentre(start.examples)) {
                begin(std::move(centre));
                return;
            }
            after(this, postEmbeddings().vector(pathName)).next(begin);
        });
    return result;
}

void AppState::scanNext(const std::shared_ptr<ScanRun>& run)
{
    if (run->next >= run->pool.size()) {
        setScanProgress(QString());
        // Stable, so equal scores keep their pool order: 0.4, 0.9, 0.4 come out as the second,
        // first and third post.
        std::stable_sort(run->candidates.begin(), run->candidates.end(),
                         [](const ScanCandidate& a, const ScanCandidate& b) { return a.score > b.score; });
        finishScan(run);
        return;
    }
    // Advanced before the asynchronous read, so the next call of scanNext takes the following
    // post. In a pool of 40, index 0 shows as "1 / 40".
    const qsizetype index = run->next++;
    setScanProgress(QStringLiteral("%1 / %2").arg(index + 1).arg(run->pool.size()));
    const Bookmark& post = run->pool[index];

    const auto score = [this, run, index](const std::vector<float>& vector) {
        const double similarity = EmbeddingService::cosine(run->reference, vector);
        run->candidates.append(ScanCandidate{run->pool[index], similarity});
        scanNext(run);
    };

    store_->ask(this, [id = post.id](Database& db) { return db.embedding(id); })
        .next([this, run, index, score](const StoreResult<std::optional<std::vector<float>>>& stored) {
            if (stored.ok() && stored.value->has_value()) {
                score(**stored.value);
                return;
            }
            // No stored vector: embed the post now and keep the vector for later scans.
            const Bookmark& post = run->pool[index];
            after(this, postEmbeddings().vector(post.learningText()))
                .next([this, run, id = post.id, score](const std::optional<std::vector<float>>& vector) {
                    // A post that cannot be embedded is left out of the candidates, though the
                    // progress has counted it.
                    if (!vector) {
                        scanNext(run);
                        return;
                    }
                    // Scoring waits for the write but ignores its outcome: a failed write loses
                    // the stored vector, not the candidate.
                    store_->ask(this, [id, v = *vector](Database& db) { db.setEmbedding(id, v); })
                        .next([score, v = *vector](const StoreResult<void>&) { score(v); });
                });
        });
}

void AppState::finishScan(const std::shared_ptr<ScanRun>& run)
{
    // To be called once per run. The list is added even when empty, so the finished future has a
    // result to read.
    run->promise.addResult(run->candidates);
    run->promise.finish();
}

QFuture<void> AppState::moveScanned(const QSet<QString>& ids, const Category& target)
{
    if (ids.isEmpty())
        return QtFuture::makeReadyFuture();
    for (const QString& id : ids)
        setCategory(id, target.id);
    const qsizetype n = ids.size();
    showToast(QStringLiteral("sparkle.magnifyingglass"),
              QStringLiteral("Moved ") + counted(n, "bookmark") + QStringLiteral(" to ") + target.name);
    return reload();
}

} // namespace tallowpin
