#pragma once

#include <QString>
#include <QStringList>

namespace tallowpin {

class Database;

// Store steps shared by the operations on single posts and on a selection. Each runs inside one job
// of the store's queue; a write that fails throws its DatabaseError on, for the job to report.
namespace PostOperations {

// How resetAnalysis treated the post.
enum class Reset {
    keptManualFiling,   // filed by hand with a category: only set pending
    full,               // analysis cleared and set pending (also when the post could not be read)
};

// Makes the post wait for a fresh analysis. A post filed by hand (source "manual" with a category)
// keeps its whole analysis and only becomes pending; any other post loses its recognised text,
// filing, confidence, tags, summary, labels and decision code and becomes pending. Transcript,
// embedding, feature print, pivot text, translation and note stay. A failed read counts as a missing
// post; a failed write throws.
Reset resetAnalysis(Database& db, const QString& id);

// Deletes the posts one at a time in the order given and stops at the first failure, like the
// store's own deletion. Gives the ids that are no longer stored: every id before the failing one
// (an id that had no post included); all of them when nothing failed.
QStringList deleteInOrder(Database& db, const QStringList& ids);
// The same for a job that reports the failure: the ids no longer stored are appended to `gone` as
// they go, and the failure is thrown on.
void deleteInOrder(Database& db, const QStringList& ids, QStringList& gone);

}   // namespace PostOperations

}   // namespace tallowpin
