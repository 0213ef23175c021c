#pragma once

#include "Database/Database.h"
#include "Database/KeptReads.h"

#include <optional>

namespace tallowpin {

// The sidebar counts kept from a read right before a merge (or a write beside the filing, see
// runBesideFiling, or the enrichment's final write of one post, see saveEnrichment), brought up to
// date once the merge is committed by what it wrote: the posts it inserted, each in its category or in
// none, and the posts it moved from one category to another. A merge deletes no post and keeps each
// stored post's filing. Should one of its updates write a category all the same, a batch fail,
// anything else write to the library meanwhile (another connection) or a trigger of the file's or of
// the connection's write rows of its own, nothing is carried: the counts are then read from the file
// the next time, as after any other write. Counts carried are never taken for a read of the file (see
// count()).
class Database::CountsCarry {
public:
    // Before the merge's transaction.
    explicit CountsCarry(Database& db) : db_(db)
    {
        if (!db_.kept_->counts || db_.inTransaction())
            return;
        const std::optional<LibraryMark> mark = db_.libraryMark();
        if (mark && *mark == db_.kept_->counts->mark && !db_.hasForeignTriggers())
            before_ = mark;
    }
    CountsCarry(const CountsCarry&) = delete;
    CountsCarry& operator=(const CountsCarry&) = delete;

    void inserted(const OptionalText& categoryId)
    {
        // Bound text ends at its first NUL character; such a post is left to a read.
        if (categoryId && categoryId->contains(QChar(0)))
            before_.reset();
        ++added_.total;
        if (categoryId)
            ++added_.perCategory[*categoryId];
        else
            ++added_.uncategorized;
    }
    void lose() { before_.reset(); }
    // A post moved from one count to another (no category: the uncategorized count).
    void moved(const OptionalText& from, const OptionalText& to)
    {
        if ((from && from->contains(QChar(0))) || (to && to->contains(QChar(0))))
            before_.reset();
        if (from == to)
            return;
        (from ? added_.perCategory[*from] : added_.uncategorized) -= 1;
        (to ? added_.perCategory[*to] : added_.uncategorized) += 1;
    }

    // After the commit.
    void committed()
    {
        if (!before_ || !db_.kept_->counts || db_.kept_->counts->mark != *before_)
            return;
        const std::optional<LibraryMark> after = db_.libraryMark();
        if (!after || after->dataVersion != before_->dataVersion || after->schemaVersion != before_->schemaVersion)
            return;
        SidebarCounts counts = db_.kept_->counts->counts;
        counts.total += added_.total;
        counts.uncategorized += added_.uncategorized;
        for (auto it = added_.perCategory.cbegin(); it != added_.perCategory.cend(); ++it) {
            // A category left with no post has no count, as when read.
            if ((counts.perCategory[it.key()] += it.value()) == 0)
                counts.perCategory.remove(it.key());
        }
        db_.kept_->counts = KeptReads::Counts{*after, std::move(counts), /*read=*/false};
    }

private:
    Database& db_;
    std::optional<LibraryMark> before_;
    SidebarCounts added_;
};

}   // namespace tallowpin
