#include "Database/CountsCarry.h"
#include "Database/Database.h"
#include "Database/VectorBytes.h"

#include "Models/Bookmark.h"

namespace tallowpin {

namespace {

// The category id to store: the given one when it still names a category, otherwise none. A
// category deleted while its post was being classified must not make the whole write fail on the
// foreign key.
std::optional<QString> existingCategory(Database& db, const std::optional<QString>& categoryId)
{
    if (!categoryId)
        return std::nullopt;
    bool found = false;
    db.forEachRow(QStringLiteral("SELECT 1 FROM category WHERE id = ?"), {*categoryId},
                  [&](const Database::Statement&) { found = true; });
    return found ? categoryId : std::nullopt;
}

// The stored category of the post (no category: an empty optional text), or nothing when there is no
// such post.
std::optional<OptionalText> storedCategory(Database& db, const QString& id)
{
    std::optional<OptionalText> category;
    db.forEachRow(QStringLiteral("SELECT category_id FROM bookmark WHERE id = ?"), {id},
                  [&](const Database::Statement& row) { category = Database::columnText(row, 0); });
    return category;
}

}   // namespace

void Database::setCategory(const QString& id, const std::optional<QString>& categoryId)
{
    const std::optional<QString> category = existingCategory(*this, categoryId);
    run(QStringLiteral("UPDATE bookmark SET category_id = ?, ai_confidence = NULL, category_source = ? WHERE id = ?"),
        {category, category ? SQLValue(QStringLiteral("manual")) : SQLValue::null(), id});
}

int Database::setCategory(const QStringList& ids, const std::optional<QString>& categoryId)
{
    Transaction transaction(*this);
    const std::optional<QString> category = existingCategory(*this, categoryId);
    const SQLValue source = category ? SQLValue(QStringLiteral("manual")) : SQLValue::null();
    Statement statement = prepare(
        QStringLiteral("UPDATE bookmark SET category_id = ?, ai_confidence = NULL, category_source = ? WHERE id = ?"));
    qint64 written = 0;
    for (const QString& id : ids) {
        bind(statement, {category, source, id});
        stepWriteAndReset(statement);
        written += changes();
    }
    transaction.commit();
    return int(written);
}

void Database::setNote(const QString& id, const std::optional<QString>& note)
{
    run(QStringLiteral("UPDATE bookmark SET note = ? WHERE id = ?"), {note, id});
    if (const std::optional<Bookmark> post = fetchOne(id))
        refreshFTS(*post);
}

void Database::updateTranslation(const QString& id, const std::optional<QString>& text,
                                 const std::optional<QString>& lang)
{
    run(QStringLiteral("UPDATE bookmark SET translated_text = ?, translated_lang = ? WHERE id = ?"), {text, lang, id});
}

void Database::updateStatus(const QString& id, EnrichmentStatus status)
{
    runBesideFiling(QStringLiteral("UPDATE bookmark SET status = ? WHERE id = ?"), {toString(status), id});
}

void Database::setTranscript(const QString& id, const QString& text)
{
    // Beside the filing, with its post's full text written again: the kept sidebar counts hold after it.
    CountsCarry counts(*this);
    run(QStringLiteral("UPDATE bookmark SET transcript = ? WHERE id = ?"), {text, id});
    // The post's text is not changed here: read cut, its full-text row keeps its text column.
    if (const std::optional<Bookmark> post = fetchOne(id, TextRead::cut))
        refreshFTS(*post);
    counts.committed();
}

void Database::updateMedia(const QString& id, const QList<MediaItem>& media)
{
    Bookmark flags;
    flags.media = media;
    runBesideFiling(QStringLiteral("UPDATE bookmark SET media_json = ?, has_image = ?, has_video = ? WHERE id = ?"),
                    {encodeJSON(media), flags.hasImage() ? 1 : 0, flags.hasVideo() ? 1 : 0, id});
}

void Database::saveEnrichment(const QString& id, const std::optional<QString>& ocrText,
                              const std::optional<QString>& categoryId, std::optional<double> aiConfidence,
                              const QStringList& tags, const std::optional<QString>& summary, EnrichmentStatus status,
                              const std::optional<QString>& categorySource, const QStringList& visionLabels,
                              const std::optional<QString>& decidedBy, const std::optional<Filing>& filedAs,
                              const std::optional<Vector>& embedding)
{
    // A vanished category leaves the post unfiled: no category, confidence, source or decision.
    const std::optional<QString> category = existingCategory(*this, categoryId);
    const bool vanished = categoryId && !category;
    // The filing columns are written unless `filedAs` is given and the stored filing is no longer the
    // one it names (IS compares NULLs as equal), all in the one statement.
    const QString kept = QStringLiteral("(?7 = 0 OR (category_id IS ?12 AND category_source IS ?13))");
    // The write moves the post from the count of its category to that of its new one, and changes
    // nothing else the sidebar counts count: the counts kept from before it are carried over it
    // instead of read again over the whole library once the post is shown.
    CountsCarry counts(*this);
    const std::optional<OptionalText> before = storedCategory(*this, id);
    run(QStringLiteral("UPDATE bookmark SET ocr_text = ?1,\n"
                       "    category_id = CASE WHEN %1 THEN ?2 ELSE category_id END,\n"
                       "    ai_confidence = CASE WHEN %1 THEN ?3 ELSE ai_confidence END,\n"
                       "    category_source = CASE WHEN %1 THEN ?4 ELSE category_source END,\n"
                       "    decided_by = CASE WHEN %1 THEN ?5 ELSE decided_by END,\n"
                       "    tags_json = ?6, summary = ?8, status = ?9, vision_json = ?10,\n"
                       "    embedding = COALESCE(?14, embedding)\n"
                       "WHERE id = ?11")
            .arg(kept),
        {ocrText, category, vanished ? std::nullopt : aiConfidence, vanished ? std::nullopt : categorySource,
         vanished ? std::nullopt : decidedBy, encodeJSON(tags), filedAs ? 1 : 0, summary, toString(status),
         encodeJSON(visionLabels), id, filedAs ? filedAs->categoryId : std::nullopt,
         filedAs ? filedAs->categorySource : std::nullopt,
         embedding ? SQLValue::blob(VectorBytes::encode(*embedding)) : SQLValue::null()});
    // The post's text is not changed here: read cut, its full-text row keeps its text column.
    const std::optional<Bookmark> post = fetchOne(id, TextRead::cut);
    if (post)
        refreshFTS(*post);
    if (before.has_value() != post.has_value())
        counts.lose();
    else if (post)
        counts.moved(*before, post->categoryId);
    counts.committed();
}

void Database::resetAllClassifications()
{
    run(QStringLiteral("UPDATE bookmark SET category_id = NULL, ai_confidence = NULL, tags_json = '[]',\n"
                       "    summary = NULL, status = 'pending', category_source = NULL\n"
                       "WHERE COALESCE(category_source, '') != 'manual'"));
    run(QStringLiteral("UPDATE bookmark SET status = 'pending' WHERE COALESCE(category_source, '') = 'manual'"));
}

QStringList Database::lowConfidenceIds(double threshold)
{
    return queryTexts(QStringLiteral("SELECT id FROM bookmark\n"
                                     "WHERE COALESCE(category_source, '') != 'manual'\n"
                                     "      AND (ai_confidence IS NULL OR ai_confidence <= ?)\n"
                                     "ORDER BY captured_at DESC"),
                      {threshold});
}

void Database::markPendingForReclassification(const QStringList& ids)
{
    for (const QString& id : ids) {
        run(QStringLiteral("UPDATE bookmark SET category_id = NULL, ai_confidence = NULL,\n"
                           "    category_source = NULL, status = 'pending' WHERE id = ?"),
            {id});
    }
}

int Database::countManualExamples()
{
    int count = 0;
    forEachRow(
        QStringLiteral("SELECT COUNT(*) FROM bookmark WHERE category_source = 'manual' AND category_id IS NOT NULL"),
        {}, [&](const Statement& row) { count = int(columnInt(row, 0).value_or(0)); });
    return count;
}

}   // namespace tallowpin
