#pragma once

#include "Models/IngestParts.h"
#include "Models/IngestResult.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tallowpin {

class Database;
class DatabaseQueue;

// The one queue of ingests on their way into the store. A payload joins it with `add`, from any
// thread: the endpoint's thread and the main thread feed it alike. From then on the queue lives on the
// store's thread, so it needs no lock of its own. A payload that finds the queue idle goes to the
// store at once; those that join while a group is on its way wait, and go to the store together
// next, in one transaction of at most groupPosts posts (a payload larger than that goes alone; one
// read in parts goes a part of at most that many at a time, and the payloads behind it wait for its
// last part). In a group, each payload keeps or loses exactly what it would alone; its removals
// follow its last posts.
//
// As soon as a group is stored, it reaches the receiver's thread (the main thread) in one delivery,
// `groupStored`, where the stored posts are taken in; each payload's `stored` answer is given right
// after, from the store's thread, and its `takenIn` answer once the receiver has taken it in. The
// store's thread never holds the receiver: each delivery carries the future of the next one, which
// the receiver's thread watches (see Delivery), so nothing reaches a receiver that has gone.
class MergeQueue : public std::enable_shared_from_this<MergeQueue> {
public:
    // The answer to one payload: its counts, or nothing when the store failed.
    using Outcome = std::optional<IngestResult>;
    // What the store did with one payload of a group.
    struct Stored {
        Outcome answer;
        // The posts to hand to the pipeline: those of a merge that went through, also when its
        // removals failed afterwards; none when the merge failed.
        QStringList enrichIds;
    };
    // Runs on the receiver's thread with the payloads a visit of the store finished, in the order
    // they joined.
    using GroupStored = std::function<void(const QList<Stored>& group)>;
    // The two answers to a payload that joined.
    struct Answers {
        QFuture<Outcome> stored;    // finished on the store's thread, right after the delivery
        QFuture<Outcome> takenIn;   // finished on the receiver's thread, once groupStored has run
    };

    static constexpr qsizetype groupPosts = 4000;

    // Made on the receiver's thread. `store` outlives every call of `add`; the visits under way
    // finish before it closes.
    static std::shared_ptr<MergeQueue> make(DatabaseQueue& store, QObject* receiver, GroupStored groupStored);
    ~MergeQueue();

    MergeQueue(const MergeQueue&) = delete;
    MergeQueue& operator=(const MergeQueue&) = delete;

    // On any thread. The first posts of `parts` are mapped to records here, on the caller's thread;
    // the rest (of a payload read in parts) on the store's thread, each part once the one before it
    // is stored. When the receiver goes before the payload is taken in, `takenIn` is cancelled.
    Answers add(std::shared_ptr<IngestParts> parts);

private:
    struct Waiting;
    struct Group;
    using Delivered = std::shared_ptr<const Group>;
    explicit MergeQueue(DatabaseQueue& store);

    // On the receiver's thread: takes the group `delivery` brings in, then waits for the next.
    static void await(QObject* receiver, QFuture<Delivered> delivery, std::shared_ptr<const GroupStored> groupStored);

    // On the store's thread.
    void join(std::shared_ptr<Waiting> payload);
    void askVisit(QList<std::shared_ptr<Waiting>> group);
    void visit(Database& db, QList<std::shared_ptr<Waiting>> group);
    QList<std::shared_ptr<Waiting>> takeGroup();
    void deliver(const QList<std::shared_ptr<Waiting>>& finished);

    DatabaseQueue& store_;
    // Touched on the store's thread only (after make):
    QList<std::shared_ptr<Waiting>> waiting_;             // in the order they joined; one read in parts stays in front
    bool visitAsked_ = false;                             // a visit of the store is on its way
    std::shared_ptr<QPromise<Delivered>> nextDelivery_;   // the promise of the next group's delivery
};

}   // namespace tallowpin
