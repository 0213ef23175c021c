#include "App/MergeQueue.h"

#include "Database/DatabaseQueue.h"
#include "Database/StoreResult.h"
#include "Database/UpsertResult.h"
#include "Models/Bookmark.h"
#include "Platform/Delivery.h"

#include <QDateTime>

#include <utility>

namespace tallowpin {

// One payload in the queue, touched on the store's thread once it has joined.
struct MergeQueue::Waiting {
    QList<Bookmark> posts;                        // those to store next
    std::shared_ptr<IngestParts> rest;            // of a payload read in parts: the parts still to come
    QDateTime now;                                // the time its posts are mapped at
    QStringList removals;                         // applied right after its last posts
    UpsertResult merged;                          // what its posts stored so far
    Stored result;                                // once it is done
    QPromise<Outcome> answer;                     // given on the store's thread
    std::shared_ptr<QPromise<Outcome>> takenIn;   // given on the receiver's
};

// One delivery: the payloads a visit of the store finished, and the future of the next delivery.
struct MergeQueue::Group {
    QList<Stored> payloads;
    QList<std::shared_ptr<QPromise<Outcome>>> takenIn;
    QFuture<Delivered> next;
};

namespace {

QList<Bookmark> mapped(const QList<IngestBookmark>& incoming, const QDateTime& now)
{
    QList<Bookmark> posts;
    posts.reserve(incoming.size());
    for (const IngestBookmark& post : incoming)
        posts.append(post.toBookmark(now));
    return posts;
}

// What one visit of the store did with one payload of its group: the merge of the posts it took, and
// whether the payload's removals went through (empty when they were not applied with them).
struct StoredPart {
    StoreResult<UpsertResult> merged;
    std::optional<bool> removed;
};

}   // namespace

std::shared_ptr<MergeQueue> MergeQueue::make(DatabaseQueue& store, QObject* receiver, GroupStored groupStored)
{
    std::shared_ptr<MergeQueue> queue(new MergeQueue(store));
    auto first = std::make_shared<QPromise<Delivered>>();
    first->start();
    queue->nextDelivery_ = first;
    await(receiver, first->future(), std::make_shared<const GroupStored>(std::move(groupStored)));
    return queue;
}

MergeQueue::MergeQueue(DatabaseQueue& store) : store_(store) {}

MergeQueue::~MergeQueue() = default;

void MergeQueue::await(QObject* receiver, QFuture<Delivered> delivery, std::shared_ptr<const GroupStored> groupStored)
{
    after(receiver, std::move(delivery)).next([receiver, groupStored](const Delivered& group) {
        (*groupStored)(group->payloads);
        for (qsizetype i = 0; i < group->takenIn.size(); ++i) {
            group->takenIn[i]->addResult(group->payloads[i].answer);
            group->takenIn[i]->finish();
        }
        await(receiver, group->next, groupStored);
    });
}

MergeQueue::Answers MergeQueue::add(std::shared_ptr<IngestParts> parts)
{
    auto payload = std::make_shared<Waiting>();
    payload->now = QDateTime::currentDateTimeUtc();
    payload->posts = mapped(parts->next(groupPosts), payload->now);
    payload->removals = parts->removals().value_or(QList<QString>());
    if (!parts->atEnd())
        payload->rest = std::move(parts);
    payload->answer.start();
    payload->takenIn = std::make_shared<QPromise<Outcome>>();
    payload->takenIn->start();
    Answers answers{payload->answer.future(), payload->takenIn->future()};
    store_.submit([self = shared_from_this(), payload = std::move(payload)](Database&) mutable {
        self->join(std::move(payload));
    });
    return answers;
}

void MergeQueue::join(std::shared_ptr<Waiting> payload)
{
    waiting_.append(std::move(payload));
    // An idle queue sends it to the store at once; else it waits for the visit on its way to end.
    if (!visitAsked_)
        askVisit(takeGroup());
}

void MergeQueue::askVisit(QList<std::shared_ptr<Waiting>> group)
{
    visitAsked_ = true;
    store_.submit([self = shared_from_this(), group = std::move(group)](Database& db) mutable {
        self->visit(db, std::move(group));
    });
}

QList<std::shared_ptr<MergeQueue::Waiting>> MergeQueue::takeGroup()
{
    QList<std::shared_ptr<Waiting>> group;
    qsizetype posts = 0;
    while (!waiting_.isEmpty()) {
        std::shared_ptr<Waiting> next = waiting_.front();
        if (!group.isEmpty() && posts + next->posts.size() > groupPosts)
            break;
        posts += next->posts.size();
        group.append(next);
        // One read in parts stays in front until its last part is stored, and ends the group.
        if (next->rest)
            break;
        waiting_.removeFirst();
    }
    return group;
}

namespace {

// What one visit of the store takes of a payload: the posts it has on their way, and its removals when
// these are its last posts.
struct PartVisit {
    QList<Bookmark> posts;
    std::optional<QStringList> removals;
};

// Stores a group in one transaction, each payload keeping or losing exactly what it would alone, and
// then the removals of each payload whose posts went in, in the payloads' order.
QList<StoredPart> storeGroup(Database& db, QList<PartVisit> visits)
{
    QList<QList<Bookmark>> batches;
    QList<bool> hasPosts;
    hasPosts.reserve(visits.size());
    for (PartVisit& visit : visits) {
        hasPosts.append(!visit.posts.isEmpty());
        if (hasPosts.back())
            batches.append(std::exchange(visit.posts, {}));
    }
    QList<StoreResult<UpsertResult>> outcomes;
    try {
        if (!batches.isEmpty())
            outcomes = db.upsertBatches(std::move(batches));
    } catch (...) {
        outcomes.clear();
    }
    // The records are let go before the removals.
    batches = {};
    QList<StoredPart> stored;
    stored.reserve(visits.size());
    qsizetype batch = 0;
    for (qsizetype i = 0; i < visits.size(); ++i) {
        StoredPart part{StoreResult<UpsertResult>::success(UpsertResult{}), std::nullopt};
        if (hasPosts[i])
            part.merged = outcomes.value(batch++, StoreResult<UpsertResult>::failure(QStringLiteral("no answer")));
        const std::optional<QStringList>& removals = visits[i].removals;
        if (removals && part.merged.ok())
            part.removed = removals->isEmpty() || DatabaseQueue::tryWrite([&] { db.deleteBookmarks(*removals); });
        stored.append(std::move(part));
    }
    return stored;
}

}   // namespace

void MergeQueue::visit(Database& db, QList<std::shared_ptr<Waiting>> group)
{
    // Asked for as the visit before ended: the payloads that joined meanwhile.
    if (group.isEmpty())
        group = takeGroup();
    QList<PartVisit> visits;
    visits.reserve(group.size());
    for (const std::shared_ptr<Waiting>& payload : group) {
        PartVisit visit{std::exchange(payload->posts, {}), std::nullopt};
        if (!payload->rest)
            visit.removals = payload->removals;
        visits.append(std::move(visit));
    }
    const QList<StoredPart> stored = storeGroup(db, std::move(visits));

    QList<std::shared_ptr<Waiting>> finished;
    for (qsizetype i = 0; i < group.size(); ++i) {
        const std::shared_ptr<Waiting>& payload = group[i];
        const StoredPart& part = stored[i];
        bool wentIn = part.merged.ok();
        if (wentIn) {
            payload->merged.insertedIds += part.merged.value->insertedIds;
            payload->merged.updatedCount += part.merged.value->updatedCount;
            payload->merged.enrichIds += part.merged.value->enrichIds;
        }
        if (wentIn && payload->rest) {
            // The next part of a payload read in parts: it stays in front, and the payloads behind it
            // wait for its last part.
            try {
                payload->posts = mapped(payload->rest->next(groupPosts), payload->now);
                if (payload->rest->atEnd())
                    payload->rest.reset();
                continue;
            } catch (...) {
                wentIn = false;
            }
        }
        // Done: with its last part, or with a part that failed.
        if (payload->rest)
            waiting_.removeOne(payload);
        if (wentIn) {
            payload->result.enrichIds = payload->merged.enrichIds;
            if (part.removed.value_or(false)) {
                payload->result.answer = IngestResult{int(payload->merged.insertedIds.size()),
                                                      payload->merged.updatedCount, int(payload->removals.size())};
            }
        }
        finished.append(payload);
    }
    deliver(finished);

    visitAsked_ = false;
    if (!waiting_.isEmpty())
        askVisit({});
}

void MergeQueue::deliver(const QList<std::shared_ptr<Waiting>>& finished)
{
    if (finished.isEmpty())
        return;
    // The receiver learns of the group first; the payloads' answers follow from here.
    auto group = std::make_shared<Group>();
    group->payloads.reserve(finished.size());
    group->takenIn.reserve(finished.size());
    for (const std::shared_ptr<Waiting>& payload : finished) {
        group->payloads.append(payload->result);
        group->takenIn.append(std::exchange(payload->takenIn, {}));
    }
    auto next = std::make_shared<QPromise<Delivered>>();
    next->start();
    group->next = next->future();
    nextDelivery_->addResult(Delivered(std::move(group)));
    nextDelivery_->finish();
    nextDelivery_ = std::move(next);
    for (const std::shared_ptr<Waiting>& payload : finished) {
        payload->answer.addResult(payload->result.answer);
        payload->answer.finish();
    }
}

}   // namespace tallowpin
