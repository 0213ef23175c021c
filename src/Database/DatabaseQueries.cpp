#include "Database/Database.h"
#include "Database/StoredTexts.h"
#include "Database/PivotQueueCondition.h"
#include "Database/VisionCatchupCondition.h"

#include "Database/KeptReads.h"
#include "Database/ListQueryStatement.h"
#include "Models/Bookmark.h"

#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tallowpin {

namespace {

// Below this many matches a text query reads its matches and sorts them; from this many on it walks
// the order's index and checks each post against the matches, which stops after one page.
constexpr int fewMatches = 1000;

}   // namespace

bool Database::textHasFewMatches(const BookmarkQuery& query)
{
    const ListQueryStatement probe = ListQueryStatement::matchProbe(query, fewMatches);
    qint64 matches = 0;
    // An expression the index rejects fails here too, and again in the real statement.
    forEachRow(probe.sql, probe.values, [&](const Statement& row) { matches = columnInt(row, 0).value_or(0); });
    return matches < fewMatches;
}

namespace {

ListQueryStatement::TextCondition textCondition(const BookmarkQuery& query, const std::function<bool()>& fewMatches)
{
    if (!query.ftsQuery)
        return ListQueryStatement::TextCondition::match;
    return fewMatches() ? ListQueryStatement::TextCondition::drivenByMatches
                        : ListQueryStatement::TextCondition::checkedAgainstMatches;
}

}   // namespace

QList<Bookmark> Database::fetch(const BookmarkQuery& query)
{
    const std::optional<LibraryMark> mark = libraryMark();
    if (mark && kept_->page && kept_->page->mark == *mark && kept_->page->query == query)
        return kept_->page->rows;
    bool complete = false;
    QList<Bookmark> posts = readPage(query, complete);
    // The page kept holds a list of its own, so the one returned is the caller's alone: a caller
    // that takes its rows over (moves them out) leaves what is kept as it was.
    if (mark && complete)
        kept_->page = KeptReads::Page{query, *mark, QList<Bookmark>(posts.cbegin(), posts.cend())};
    return posts;
}

QList<Bookmark> Database::readPage(const BookmarkQuery& query, bool& complete)
{
    complete = false;
    // The order and every row of the page from one snapshot, in one read of the file.
    const ReadTransaction snapshot(*this);
    // First the page's rowids in order, from indexes where the order allows, then the rows themselves:
    // sorting whole rows would carry every matching post through the sort.
    // A ranked page is read from the full-text table whatever the number of matches.
    const bool ranked = query.ftsQuery && query.sort == SortOrder::relevance;
    const ListQueryStatement page =
        ListQueryStatement::pageRowids(query,
                                       ranked ? ListQueryStatement::TextCondition::match
                                              : textCondition(query, [&] { return textHasFewMatches(query); }));
    QList<qint64> rowids;
    Statement order = prepare(page.sql);
    bind(order, page.values);
    int rc = SQLITE_ROW;
    while ((rc = order.step()) == SQLITE_ROW) {
        if (const std::optional<qint64> rowid = columnInt(order, 0))
            rowids.append(*rowid);
    }
    // A step that fails ends the reading quietly, as in every query, but leaves the page unfinished.
    const bool orderRead = rc == SQLITE_DONE;
    order.finalize();
    QList<Bookmark> posts;
    if (rowids.isEmpty()) {
        complete = orderRead;
        return posts;
    }
    posts.reserve(rowids.size());
    Statement read = prepare(ListQueryStatement::rowByRowid());
    // A long text comes cut: the list's rows hold its beginning alone.
    StoredTexts texts(*this);
    for (qint64 rowid : rowids) {
        Bookmark post;
        rc = texts.step(read, rowid, post);
        if (rc == SQLITE_ROW)
            posts.append(std::move(post));
        else if (rc != SQLITE_DONE)
            return posts;   // a failing read ends the page, as it would end the reading of one statement
    }
    complete = orderRead;
    return posts;
}

namespace {

// Whether the query's only condition is a set of categories or "no category" (or none at all), so
// that the sidebar counts give its count.
bool countedBySidebarCounts(const BookmarkQuery& query)
{
    const bool someCategories = query.categoryIds && !query.categoryIds->isEmpty();
    return !query.ftsQuery && !query.boardId && !query.authorHandle && !query.mediaFilter && !query.after
        && !query.before && !query.lang && !(someCategories && query.uncategorizedOnly);
}

// Such a query's count: the posts filed directly in each of its categories, the posts without a
// category, or every post.
qint64 sidebarCountOf(const BookmarkQuery& query, const SidebarCounts& counts)
{
    if (query.uncategorizedOnly)
        return counts.uncategorized;
    if (!query.categoryIds || query.categoryIds->isEmpty())
        return counts.total;
    qint64 filed = 0;
    // A category named twice counts once, as in "category_id IN (...)".
    for (const QString& id : QSet<QString>(query.categoryIds->cbegin(), query.categoryIds->cend()))
        filed += counts.perCategory.value(id, 0);
    return filed;
}

}   // namespace

const SidebarCounts* Database::currentCounts(const BookmarkQuery& query, bool readOnly)
{
    if (!countedBySidebarCounts(query))
        return nullptr;
    const std::optional<LibraryMark> mark = libraryMark();
    if (!mark || !kept_->counts || kept_->counts->mark != *mark || (readOnly && !kept_->counts->read))
        return nullptr;
    return &kept_->counts->counts;
}

std::optional<qint64> Database::keptCount(const BookmarkQuery& query)
{
    if (const SidebarCounts* kept = currentCounts(query, false))
        return sidebarCountOf(query, *kept);
    return std::nullopt;
}

qint64 Database::count(const BookmarkQuery& query, const SidebarCounts& counts)
{
    if (const SidebarCounts* kept = currentCounts(query, false); kept && *kept == counts)
        return sidebarCountOf(query, counts);
    return count(query);
}

qint64 Database::count(const BookmarkQuery& query)
{
    // Every post: the sidebar counts' total, when they were read from the library as it is now.
    if (!query.ftsQuery && !ListQueryStatement::hasConditionsBesidesText(query))
        if (const SidebarCounts* kept = currentCounts(query, true))
            return kept->total;
    // A count of the text alone reads the full-text table only, whatever the number of matches.
    const bool textOnly = query.ftsQuery && !ListQueryStatement::hasConditionsBesidesText(query);
    const ListQueryStatement statement =
        ListQueryStatement::fastCount(query,
                                      textOnly ? ListQueryStatement::TextCondition::match
                                               : textCondition(query, [&] { return textHasFewMatches(query); }));
    qint64 matching = 0;
    forEachRow(statement.sql, statement.values,
               [&](const Statement& row) { matching = columnInt(row, 0).value_or(0); });
    return matching;
}

SidebarCounts Database::sidebarCounts()
{
    const std::optional<LibraryMark> mark = libraryMark();
    if (mark && kept_->counts && kept_->counts->mark == *mark)
        return kept_->counts->counts;
    bool complete = false;
    SidebarCounts counts = readSidebarCounts(complete);
    if (mark && complete)
        kept_->counts = KeptReads::Counts{*mark, counts};
    return counts;
}

void Database::forgetKeptReads()
{
    *kept_ = KeptReads();
}

SidebarCounts Database::readSidebarCounts(bool& complete)
{
    // One pass over the category index gives every count; the total is their sum.
    SidebarCounts counts;
    Statement statement = prepare(QStringLiteral("SELECT category_id, COUNT(*) FROM bookmark GROUP BY category_id"));
    int rc = SQLITE_ROW;
    while ((rc = statement.step()) == SQLITE_ROW) {
        const qint64 n = columnInt(statement, 1).value_or(0);
        counts.total += n;
        if (const std::optional<QString> id = columnText(statement, 0))
            counts.perCategory.insert(*id, n);
        else
            counts.uncategorized = n;
    }
    // A step that fails ends the counting quietly, as in every query, with the counts unfinished.
    complete = rc == SQLITE_DONE;
    return counts;
}

namespace {

// A tag value as SQL groups and orders it: numbers (integers and reals compare by value) before texts
// (by their UTF-8 bytes). json_each gives texts for string elements, numbers for number and boolean
// elements, and the JSON text of nested arrays and objects.
struct TagKey {
    bool isText = true;
    long double number = 0;   // exact for every 64-bit integer
    QByteArray text;

    bool operator==(const TagKey& other) const
    {
        return isText == other.isText && (isText ? text == other.text : number == other.number);
    }
    bool operator<(const TagKey& other) const
    {
        if (isText != other.isText)
            return !isText;
        return isText ? text < other.text : number < other.number;
    }
};

size_t qHash(const TagKey& key, size_t seed = 0)
{
    return key.isText ? ::qHash(key.text, seed) : ::qHash(double(key.number), seed);
}

struct TagGroup {
    QString text;
    qint64 count = 0;
};

// The elements of a stored tag list in the form the store writes: a JSON array of strings without
// escapes or control characters. False for anything else, which SQL then reads.
bool plainStringElements(const char* p, const char* end, QList<QByteArrayView>& out)
{
    out.clear();
    const auto skipSpace = [&] {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    };
    skipSpace();
    if (p == end || *p++ != '[')
        return false;
    skipSpace();
    if (p < end && *p == ']') {
        ++p;
    } else {
        for (;;) {
            if (p == end || *p++ != '"')
                return false;
            const char* start = p;
            while (p < end && *p != '"') {
                if (*p == '\\' || (unsigned char)*p < 0x20)
                    return false;
                ++p;
            }
            if (p == end)
                return false;
            out.append(QByteArrayView(start, p - start));
            ++p;
            skipSpace();
            if (p == end)
                return false;
            if (*p == ']') {
                ++p;
                break;
            }
            if (*p++ != ',')
                return false;
            skipSpace();
        }
    }
    skipSpace();
    return p == end;
}

}   // namespace

QList<TagCount> Database::tagCounts()
{
    // The same groups in the same order as
    //   SELECT je.value, COUNT(*) FROM bookmark b, json_each(b.tags_json) je
    //   GROUP BY je.value ORDER BY COUNT(*) DESC, je.value
    // counted here, which is several times quicker than sorting every tag use in SQL. Lists of plain
    // strings (what the store writes) are read directly; any other text goes through json_each. A
    // stored list that is not JSON counts as empty (json_each would fail the whole read on it).
    QHash<TagKey, TagGroup> groups;
    const auto add = [&](TagKey&& key, const auto& text) {
        auto it = groups.find(key);
        if (it == groups.end())
            it = groups.insert(std::move(key), TagGroup{text(), 0});
        ++it->count;
    };

    QStringList otherLists;
    QList<QByteArrayView> elements;
    TagKey probe;
    forEachRow(QStringLiteral("SELECT tags_json FROM bookmark"), {}, [&](const Statement& row) {
        const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), 0));
        if (!bytes)
            return;   // NULL: json_each gives nothing
        const int size = sqlite3_column_bytes(row.handle(), 0);
        if (!plainStringElements(bytes, bytes + size, elements)) {
            otherLists.append(QString::fromUtf8(bytes, size));
            return;
        }
        for (const QByteArrayView element : elements) {
            // Look up without copying; copy only a tag seen for the first time.
            probe.text = QByteArray::fromRawData(element.data(), element.size());
            auto it = groups.find(probe);
            if (it == groups.end())
                it = groups.insert(TagKey{true, 0, element.toByteArray()}, TagGroup{QString::fromUtf8(element), 0});
            ++it->count;
        }
    });
    probe.text.clear();

    for (const QString& list : otherLists) {
        forEachRow(QStringLiteral("SELECT value FROM json_each(CASE WHEN json_valid(?1) THEN ?1 ELSE '[]' END)"),
                   {list}, [&](const Statement& row) {
                       sqlite3_stmt* h = row.handle();
                       TagKey key;
                       switch (sqlite3_column_type(h, 0)) {
                       case SQLITE_NULL:
                           return;
                       case SQLITE_INTEGER:
                           key.isText = false;
                           key.number = (long double)sqlite3_column_int64(h, 0);
                           break;
                       case SQLITE_FLOAT:
                           key.isText = false;
                           key.number = (long double)sqlite3_column_double(h, 0);
                           break;
                       default: {
                           const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(h, 0));
                           key.text = QByteArray(bytes ? bytes : "", sqlite3_column_bytes(h, 0));
                           break;
                       }
                       }
                       add(std::move(key), [&] { return columnText(row, 0).value_or(QString()); });
                   });
    }

    std::vector<std::pair<TagKey, TagGroup>> sorted;
    sorted.reserve(size_t(groups.size()));
    for (auto it = groups.begin(); it != groups.end(); ++it)
        sorted.emplace_back(it.key(), std::move(it.value()));
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        if (a.second.count != b.second.count)
            return a.second.count > b.second.count;
        return a.first < b.first;
    });
    QList<TagCount> tags;
    tags.reserve(qsizetype(sorted.size()));
    for (auto& [key, group] : sorted)
        tags.append(TagCount{std::move(group.text), group.count});
    return tags;
}

const QStringList& Database::queryIndexNames()
{
    static const QStringList names{
        QStringLiteral("idx_bookmark_sort_date"),          QStringLiteral("idx_bookmark_likes"),
        QStringLiteral("idx_bookmark_handle_nocase"),      QStringLiteral("idx_bookmark_category_sort"),
        QStringLiteral("idx_bookmark_category_recent"),    QStringLiteral("idx_bookmark_media"),
        QStringLiteral("idx_bookmark_captured"),           QStringLiteral("idx_bookmark_manual"),
        QStringLiteral("idx_bookmark_manual_author"),      QStringLiteral("idx_bookmark_pivot_pending"),
        QStringLiteral("idx_bookmark_transcript_pending"), QStringLiteral("idx_bookmark_vision_catchup"),
    };
    return names;
}

void Database::addQueryIndexes()
{
    // Indexes for the list's orders and filters, beside the file's own four. They only speed reads up,
    // so a file where they cannot be made (read-only, full) opens without them. Each one slows the
    // merging of new posts down (an index whose keys arrive in random order, like likes or handles,
    // the most), so only these are kept.
    try {
        Transaction transaction(*this);
        execRaw(QStringLiteral(
            // The date orders and date bounds, and the text search in date order.
            "CREATE INDEX IF NOT EXISTS idx_bookmark_sort_date ON bookmark(COALESCE(created_at, captured_at));\n"
            "CREATE INDEX IF NOT EXISTS idx_bookmark_likes ON bookmark(likes);\n"
            // An author's posts, whatever the case of the handle as typed (the list's "from:" filter and
            // the author prior of the classifier).
            "CREATE INDEX IF NOT EXISTS idx_bookmark_handle_nocase ON bookmark(author_handle COLLATE NOCASE);\n"
            // A subtree's posts in any order without reading their rows.
            "CREATE INDEX IF NOT EXISTS idx_bookmark_category_sort ON bookmark(category_id, created_at, captured_at, "
            "likes);\n"
            // A category's newest posts, a page walked in order (the sidebar's choice of a
            // category). Its columns after the date are those of the index above, so that posts of
            // equal dates come in the order a sort of that index's walk gives them. Partial on a
            // condition every post meets and only that page's read states (`likes IS NOT NULL`):
            // the other orders and filters keep their plans.
            "CREATE INDEX IF NOT EXISTS idx_bookmark_category_recent ON bookmark(category_id, "
            "COALESCE(created_at, captured_at) DESC, created_at, captured_at, likes) WHERE likes IS NOT NULL;\n"
            // The counts of the content tabs.
            "CREATE INDEX IF NOT EXISTS idx_bookmark_media ON bookmark(has_image, has_video, has_link);\n"
            // The learning and curation reads, newest capture first. Descending, so that posts captured
            // at the same moment come in the order a sort of the table would give them (by rowid).
            "CREATE INDEX IF NOT EXISTS idx_bookmark_captured ON bookmark(captured_at DESC);\n"
            // The posts filed by hand, newest capture first: the learning reads run for every post the
            // pipeline files, and walking the whole capture index for the few manual rows of a large
            // library would hold the store up each time. Partial, so it stays as small as those rows.
            "CREATE INDEX IF NOT EXISTS idx_bookmark_manual ON bookmark(captured_at DESC)\n"
            "WHERE category_source = 'manual' AND category_id IS NOT NULL;\n"
            // An author's manual filings by category (the author prior), without walking every post
            // of a prolific author.
            "CREATE INDEX IF NOT EXISTS idx_bookmark_manual_author ON bookmark(author_handle COLLATE NOCASE, "
            "category_id)\n"
            "WHERE category_source = 'manual' AND category_id IS NOT NULL;"));
        // The posts that still need an English pivot text, under the pivot read's own conditions:
        // empty once every post is handled, so that the read costs nothing then.
        execRaw(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bookmark_pivot_pending ON bookmark(captured_at DESC)\n"
                               "WHERE ")
                + pivotQueueCondition());
        // The videos still without a transcript, newest capture first: the transcript backfill reads
        // them each time the pipeline's queue runs dry, and without this index the read walks every
        // row of the library. Empty once every video is transcribed.
        execRaw(
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bookmark_transcript_pending ON bookmark(captured_at DESC)\n"
                           "WHERE has_video = 1 AND transcript IS NULL"));
        // The vision catch-up's candidates, newest capture first, under its read's own conditions: the
        // read runs after each time the pipeline's queue runs dry, and without this index it walks
        // every post that is done. The status leads (one value here) so that the read's equality on it
        // is searched in this index rather than in the status index, whose posts would then be sorted.
        execRaw(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bookmark_vision_catchup ON bookmark(status, "
                               "captured_at DESC)\nWHERE ")
                + visionCatchupCondition());
        transaction.commit();
    } catch (const DatabaseError&) {
        // Left without its indexes; the transaction has rolled back.
    }
}

}   // namespace tallowpin
