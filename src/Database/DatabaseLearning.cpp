/*
 * Supplies the stored data that suggestions are built from: vectors, text matches, posts awaiting
 * a pivot text, and the user's manual filings. Queries that return many vectors run in two steps,
 * first choosing rowids in order and then reading each blob by rowid. Text search turns terms into
 * a match expression, tries a ranked window of the index and falls back to a full join when that
 * window is not enough. Manual exemplars go through a shared cache, except where a fresh read is
 * required.
 */
#include "Database/Database.h"
#include "Database/ManualExemplarCache.h"
#include "Database/PivotQueueCondition.h"

#include "Database/VectorBytes.h"
#include "Models/Graphemes.h"
#include "Models/LinguisticContent.h"

#include <QSet>

#include <algorithm>

namespace tallowpin {

namespace {

// Manual exemplars and examples carry at most this many characters of text.
constexpr qsizetype exampleTextLength = 200;

// " AND <column> IN (?,?,…)" for a non-empty list, with the ids appended to `values`.
QString categoryRestriction(const QString& column, const std::optional<QStringList>& categoryIds,
                            Database::Values& values)
{
    // A missing list and an empty one both mean no restriction, so an empty list matches every
    // category, not none.
    if (!categoryIds || categoryIds->isEmpty())
        return QString();
    QString sql = QStringLiteral(" AND ") + column + QStringLiteral(" IN (");
    for (qsizetype i = 0; i < categoryIds->size(); ++i) {
        if (i > 0)
            sql += QLatin1Char(',');
        sql += QLatin1Char('?');
        // The placeholders are positional, so ids must be appended in the order the clause stands
        // in the statement. Callers therefore add the restriction first and their LIMIT value
        // after it.
        values.emplace_back(categoryIds->at(i));
    }
    return sql + QLatin1Char(')');
}

// The post's text when it is not empty, otherwise its recognised text, cut to 200 characters.
QString exampleText(const std::optional<QString>& text, const std::optional<QString>& ocrText)
{
    // Falling through to QString() makes the whole expression a temporary, whose life the
    // reference extends. With neither text present the result is empty.
    const QString& chosen = text && !text->isEmpty() ? *text : ocrText ? *ocrText : QString();
    return Graphemes::prefix(chosen, exampleTextLength);
}

// A word lower-cased and kept to its letters and digits.
QString cleanWord(const QString& word)
{
    const QString lower = word.toLower();
    QString out;
    out.reserve(lower.size());
    // Going by whole code points keeps letters outside the basic plane, which QString stores as
    // two surrogates, from being tested and dropped by halves. "Don't!" comes out as "dont".
    for (const char32_t c : lower.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// Runs a rowid query (its rows in the wanted order) and reads each of those rows with `rowSql`,
// whose one parameter is the rowid. Keeping the vectors out of the first query keeps SQLite's sorter
// from copying the blob of every matching row when only the first `limit` are wanted.
template <typename F>
void forEachRowByRowid(Database& db, const QString& orderSql, const Database::Values& values, const QString& rowSql,
                       F&& onRow)
{
    // The ids are collected first, so the ordering query has finished before the reads start, and
    // onRow sees the rows in that same order.
    std::vector<qint64> rowids;
    db.forEachRow(orderSql, values, [&](const Database::Statement& row) {
        if (const std::optional<qint64> rowid = Database::columnInt(row, 0))
            rowids.push_back(*rowid);
    });
    if (rowids.empty())
        return;
    Database::Statement read = db.prepare(rowSql);
    for (const qint64 rowid : rowids) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before the bind in each round.
        read.reset();
        Database::bind(read, {rowid});
        // A rowid that no longer has a row is passed over.
        if (read.next())
            onRow(read);
    }
}

}   // namespace

std::optional<Database::Vector> Database::embedding(const QString& id)
{
    std::optional<Vector> vector;
    forEachRow(QStringLiteral("SELECT embedding FROM bookmark WHERE id = ?"), {id}, [&](const Statement& row) {
        // Takes the first vector that decodes. An id without a row leaves the result empty.
        if (!vector)
            vector = VectorBytes::decode(columnBlob(row, 0));
    });
    return vector;
}

void Database::setEmbedding(const QString& id, std::span<const float> vector)
{
    runBesideFiling(QStringLiteral("UPDATE bookmark SET embedding = ? WHERE id = ?"),
                    {SQLValue::blob(VectorBytes::encode(vector)), id});
}

std::optional<Database::Vector> Database::featurePrint(const QString& id)
{
    std::optional<Vector> vector;
    forEachRow(QStringLiteral("SELECT feature_print FROM bookmark WHERE id = ?"), {id}, [&](const Statement& row) {
        if (!vector)
            vector = VectorBytes::decode(columnBlob(row, 0));
    });
    return vector;
}

void Database::setFeaturePrint(const QString& id, std::span<const float> vector, std::optional<float> luma)
{
    // Print and luma go in with one statement, so they change together. A missing luma is written
    // as NULL, replacing any earlier value, and keeps the post in idsMissingFeaturePrint().
    runBesideFiling(QStringLiteral("UPDATE bookmark SET feature_print = ?, image_luma = ? WHERE id = ?"),
                    {SQLValue::blob(VectorBytes::encode(vector)),
                     luma ? SQLValue::doubleValue(double(*luma)) : SQLValue::null(), id});
}

QStringList Database::idsMissingFeaturePrint()
{
    // Either value missing is enough to list a post, so one whose print was saved without a luma
    // comes back here.
    return queryTexts(QStringLiteral("SELECT id FROM bookmark\n"
                                     "WHERE (has_image = 1 OR has_video = 1)\n"
                                     "      AND (feature_print IS NULL OR image_luma IS NULL)"));
}

std::vector<Database::EmbeddingCandidate> Database::imageEmbeddings(const std::optional<QStringList>& categoryIds,
                                                                    int limit)
{
    // "+has_image" keeps the media index out of it: the newest image posts come from walking the
    // capture index (most posts have an image), where a search of the media index would read and sort
    // every image post. The rows and their order are the same.
    Values values;
    QString sql = QStringLiteral("SELECT rowid FROM bookmark\n"
                                 "WHERE +has_image = 1 AND embedding IS NOT NULL");
    sql += categoryRestriction(QStringLiteral("category_id"), categoryIds, values);
    sql += QStringLiteral(" ORDER BY captured_at DESC LIMIT ?");
    values.emplace_back(qint64(limit));

    std::vector<EmbeddingCandidate> out;
    forEachRowByRowid(*this, sql, values, QStringLiteral("SELECT id, embedding FROM bookmark WHERE rowid = ?"),
                      [&](const Statement& row) {
                          std::optional<QString> id = columnText(row, 0);
                          std::optional<Vector> vector = VectorBytes::decode(columnBlob(row, 1));
                          // LIMIT was applied before decoding, so a row dropped here is not
                          // replaced and the result can be shorter than the limit.
                          if (id && vector)
                              out.push_back({std::move(*id), std::move(*vector)});
                      });
    return out;
}

std::vector<Database::FeaturePrintCandidate> Database::featurePrints(const std::optional<QStringList>& categoryIds,
                                                                     int limit)
{
    Values values;
    QString sql = QStringLiteral("SELECT rowid FROM bookmark WHERE feature_print IS NOT NULL");
    sql += categoryRestriction(QStringLiteral("category_id"), categoryIds, values);
    sql += QStringLiteral(" ORDER BY captured_at DESC LIMIT ?");
    values.emplace_back(qint64(limit));

    std::vector<FeaturePrintCandidate> out;
    forEachRowByRowid(*this, sql, values,
                      QStringLiteral("SELECT id, feature_print, image_luma FROM bookmark WHERE rowid = ?"),
                      [&](const Statement& row) {
                          std::optional<QString> id = columnText(row, 0);
                          std::optional<Vector> vector = VectorBytes::decode(columnBlob(row, 1));
                          if (!id || !vector)
                              return;
                          // A missing luma does not disqualify the candidate; it is passed on as
                          // nullopt for the caller to handle.
                          const std::optional<double> luma = columnDouble(row, 2);
                          out.push_back({std::move(*id), std::move(*vector),
                                         luma ? std::optional<float>(float(*luma)) : std::nullopt});
                      });
    return out;
}

// Cleans the terms, drops those of one or two characters and joins the rest with OR. "The", "red",
// "panda!", "is" give "the" OR "red" OR "panda" as single words, and "the red" OR "red panda" as
// phrases. A lone word forms no pair, so phrase mode then returns an empty text.
QString Database::ftsMatchText(const QStringList& terms, bool asPhrases)
{
    QStringList words;
    for (const QString& term : terms) {
        QString word = cleanWord(term);
        if (Graphemes::count(word) > 2)
            words.append(std::move(word));
    }
    if (words.isEmpty())
        return QString();

    QStringList items;
    if (asPhrases) {
        // Overlapping neighbours, at most six phrases, which uses up to the first seven words.
        // Words adjoin after filtering, so a pair may have had a short word between them in the
        // input. The surrounding quotes cannot be closed early, since cleanWord() has removed any
        // quote inside.
        for (qsizetype i = 0; i + 1 < words.size() && items.size() < 6; ++i)
            items.append(QLatin1Char('"') + words[i] + QLatin1Char(' ') + words[i + 1] + QLatin1Char('"'));
    } else {
        for (qsizetype i = 0; i < words.size() && i < 8; ++i)
            items.append(QLatin1Char('"') + words[i] + QLatin1Char('"'));
    }
    return items.join(QStringLiteral(" OR "));
}

QStringList Database::ftsMatchIds(const QStringList& terms, bool asPhrases,
                                  const std::optional<QStringList>& categoryIds, int limit)
{
    const QString match = ftsMatchText(terms, asPhrases);
    if (match.isEmpty())
        return {};
    // bm25() returns lower values for better matches, so ascending order puts the best first. The
    // weights go by column position in bookmark_fts and must follow its column order; a hit in the
    // column weighted 0.0 adds nothing to the rank.
    const QString ranking =
        QStringLiteral(" ORDER BY bm25(bookmark_fts, 0.0, 10.0, 6.0, 4.0, 5.0, 6.0, 7.0, 3.0) LIMIT ?");

    // First the best matches from the index alone, a few times the limit, checked one by one for
    // media and category: this reads a handful of post rows instead of one per match.
    if (limit > 0) {
        // A limit of 10 gives a window of 64, a limit of 50 one of 200. The product is taken in 64
        // bits so that a large limit cannot overflow int.
        const qint64 window = std::max<qint64>(qint64(limit) * 4, 64);
        const QStringList ranked = queryTexts(
            QStringLiteral("SELECT id FROM bookmark_fts WHERE bookmark_fts MATCH ?") + ranking, {match, window});
        QSet<QString> wanted;
        // An empty list leaves this set empty, which the test below reads as any category, in step
        // with categoryRestriction().
        if (categoryIds)
            wanted = QSet<QString>(categoryIds->begin(), categoryIds->end());
        QStringList out;
        Statement check =
            prepare(QStringLiteral("SELECT has_image, has_video, category_id FROM bookmark WHERE id = ?"));
        for (const QString& id : ranked) {
            check.reset();
            bind(check, {id});
            // An index entry without a post is skipped, as the join in the full query would do.
            if (!check.next())
                continue;
            const bool media = columnInt(check, 0).value_or(0) == 1 || columnInt(check, 1).value_or(0) == 1;
            const std::optional<QString> category = columnText(check, 2);
            // A post without a category fails when categories were asked for, matching how NULL
            // behaves under IN in the full query.
            if (!media || (!wanted.isEmpty() && (!category || !wanted.contains(*category))))
                continue;
            out.append(id);
            // The ids arrive best first, so the first ones to qualify are the best ones and the
            // rest need no check.
            if (out.size() == limit)
                return out;
        }
        // A full window may have cut off qualifying matches further down, so it falls through to
        // the join instead of returning a short list.
        if (ranked.size() < window)
            return out;   // every match was looked at
    }

    // Too few of the best matches qualify: the whole query.
    Values values{match};
    // Values bind in the order match text, category ids, limit. Here the media and category tests
    // come before LIMIT, so it counts qualifying posts only. A limit of zero or less also lands
    // here, and SQLite treats a negative one as no limit.
    QString sql = QStringLiteral("SELECT f.id FROM bookmark_fts f\n"
                                 "JOIN bookmark b ON b.id = f.id\n"
                                 "WHERE bookmark_fts MATCH ? AND (b.has_image = 1 OR b.has_video = 1)");
    sql += categoryRestriction(QStringLiteral("b.category_id"), categoryIds, values);
    sql += ranking;
    values.emplace_back(qint64(limit));
    return queryTexts(sql, values);
}

// Builds the condition once and returns the same string from then on. The column names are
// unqualified, so the text belongs in a query where they can only mean the bookmark columns. Posts
// with NULL text drop out too, because the comparison with '' is then not true. LIKE ignores ASCII
// case, so "en", "en-GB" and "EN" are all left out.
const QString& pivotQueueCondition()
{
    static const QString condition = [] {
        QStringList codes = LinguisticContent::nonLinguisticCodes().values();
        // Sorting makes the text independent of the order in which values() lists the codes.
        codes.sort();
        codes.prepend(QStringLiteral("und"));
        return QStringLiteral("pivot_text IS NULL\n"
                              "      AND text != ''\n"
                              "      AND lang IS NOT NULL\n"
                              "      AND lang NOT LIKE 'en%'\n"
                              "      AND lang NOT IN ('")
            + codes.join(QStringLiteral("', '")) + QStringLiteral("')");
    }();
    return condition;
}

std::vector<Database::PivotCandidate> Database::bookmarksNeedingPivot(int limit, const QSet<QString>& skippedLanguages)
{
    // The languages asked to be left out, as bound values after the fixed conditions.
    Values values;
    QString skipped;
    for (const QString& code : skippedLanguages) {
        // An empty values list marks the first code, which opens the clause. Two codes give AND
        // lang NOT IN (?, ?), and an empty set adds nothing.
        skipped += values.empty() ? QStringLiteral("\n      AND lang NOT IN (?") : QStringLiteral(", ?");
        values.emplace_back(code);
    }
    if (!values.empty())
        skipped += QLatin1Char(')');
    // Added only after the check above, which uses values to tell whether a clause was opened;
    // earlier, the limit would cause a stray closing bracket.
    values.emplace_back(qint64(limit));

    std::vector<PivotCandidate> out;
    forEachRow(QStringLiteral("SELECT id, text, lang FROM bookmark\nWHERE ") + pivotQueueCondition() + skipped
                   + QStringLiteral("\nORDER BY captured_at DESC LIMIT ?"),
               values, [&](const Statement& row) {
                   std::optional<QString> id = columnText(row, 0);
                   std::optional<QString> text = columnText(row, 1);
                   std::optional<QString> lang = columnText(row, 2);
                   if (id && text && lang)
                       out.push_back({std::move(*id), std::move(*text), std::move(*lang)});
               });
    return out;
}

void Database::setPivot(const QString& id, const QString& text)
{
    // Once pivot_text is no longer NULL, the post stops meeting pivotQueueCondition() and leaves
    // the queue.
    runBesideFiling(QStringLiteral("UPDATE bookmark SET pivot_text = ? WHERE id = ?"), {text, id});
}

std::vector<Learning::Exemplar> Database::manualExemplars(int limit)
{
    // Returns a copy of the list; a caller that only reads can take sharedManualExemplars() and
    // avoid it.
    return *sharedManualExemplars(limit);
}

std::shared_ptr<const std::vector<Learning::Exemplar>> Database::sharedManualExemplars(int limit)
{
    // The cache is bypassed when it cannot watch for changes. It is also bypassed inside a
    // transaction, where the rows read may be uncommitted and would be wrong to keep after a
    // rollback.
    if (!manualExemplarCache_->isWatching() || inTransaction())
        return std::make_shared<const std::vector<Learning::Exemplar>>(readManualExemplars(limit));
    // Commits of other connections to the file, which the triggers of this one do not see.
    qint64 dataVersion = 0;
    // Read before the rows. A commit landing in between then pairs newer rows with an older
    // version number, a mismatch a later call can notice; the other order could label stale rows
    // as current.
    forEachRow(QStringLiteral("PRAGMA data_version"), {},
               [&](const Statement& row) { dataVersion = columnInt(row, 0).value_or(0); });
    return manualExemplarCache_->rows(limit, dataVersion, [&] { return readManualExemplars(limit); });
}

std::vector<Learning::Exemplar> Database::readManualExemplars(int limit)
{
    std::vector<Learning::Exemplar> out;
    // The embedding is required here because each exemplar carries its vector. The newest filings
    // win when there are more than the limit.
    forEachRowByRowid(
        *this,
        QStringLiteral("SELECT rowid FROM bookmark\n"
                       "WHERE category_source = 'manual' AND category_id IS NOT NULL AND embedding IS NOT NULL\n"
                       "ORDER BY captured_at DESC LIMIT ?"),
        {qint64(limit)},
        QStringLiteral("SELECT id, text, ocr_text, category_id, embedding FROM bookmark WHERE rowid = ?"),
        [&](const Statement& row) {
            std::optional<QString> id = columnText(row, 0);
            std::optional<QString> categoryId = columnText(row, 3);
            std::optional<Vector> vector = VectorBytes::decode(columnBlob(row, 4));
            if (!id || !categoryId || !vector)
                return;
            // An exemplar with empty text is still kept, unlike in recentManualExamples(), which
            // has nothing but the text to offer.
            out.push_back({std::move(*id), exampleText(columnText(row, 1), columnText(row, 2)), std::move(*categoryId),
                           std::move(*vector)});
        });
    return out;
}

std::vector<Database::ManualExample> Database::recentManualExamples(int limit)
{
    std::vector<ManualExample> out;
    // No vectors are read, so a single query does, and posts without an embedding count as well.
    forEachRow(QStringLiteral("SELECT text, ocr_text, category_id FROM bookmark\n"
                              "WHERE category_source = 'manual' AND category_id IS NOT NULL\n"
                              "ORDER BY captured_at DESC LIMIT ?"),
               {qint64(limit)}, [&](const Statement& row) {
                   std::optional<QString> categoryId = columnText(row, 2);
                   if (!categoryId)
                       return;
                   QString text = exampleText(columnText(row, 0), columnText(row, 1));
                   // Skipped after LIMIT has been applied, so the result can hold fewer examples
                   // than asked for even when older posts have text.
                   if (text.isEmpty())
                       return;
                   out.push_back({std::move(text), std::move(*categoryId)});
               });
    return out;
}

QHash<QString, int> Database::authorAffinity(const QString& handle)
{
    QHash<QString, int> counts;
    // Without this, posts stored with an empty handle would be counted together as if they had one
    // author.
    if (handle.isEmpty())
        return counts;
    // Counts only the user's own filings, so automatic ones do not reinforce themselves. NOCASE
    // folds ASCII letters alone: "Ana" and "ANA" are one author, while "É" and "é" stay apart.
    // Categories without such a post are absent from the result, not present with 0.
    forEachRow(QStringLiteral("SELECT category_id, COUNT(*) FROM bookmark\n"
                              "WHERE category_source = 'manual' AND category_id IS NOT NULL\n"
                              "      AND author_handle = ? COLLATE NOCASE\n"
                              "GROUP BY category_id"),
               {handle}, [&](const Statement& row) {
                   const std::optional<QString> categoryId = columnText(row, 0);
                   if (categoryId)
                       counts[*categoryId] += int(columnInt(row, 1).value_or(0));
               });
    return counts;
}

}   // namespace tallowpin
