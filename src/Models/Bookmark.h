#pragma once

#include "Models/Author.h"
#include "Models/EnrichmentStatus.h"
#include "Models/HeapOptional.h"
#include "Models/LinkItem.h"
#include "Models/MediaItem.h"
#include "Models/OptionalText.h"
#include "Models/PackedText.h"
#include "Models/QuotedTweet.h"

#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace tallowpin {

// One saved post; identified by `id`, compared by every field.
struct Bookmark {
    QString id;
    QString url;
    QString text;
    OptionalText lang;
    std::optional<QDateTime> createdAt;
    QDateTime capturedAt;
    Author author;
    QList<MediaItem> media;
    QList<LinkItem> links;
    HeapOptional<QuotedTweet> quoted;   // in a block of its own: most posts quote none
    qint64 likes = 0;
    qint64 reposts = 0;
    qint64 replies = 0;
    std::optional<qint64> views;
    OptionalText categoryId;
    std::optional<double> aiConfidence;
    QStringList tags;
    PackedText summary;
    PackedText ocrText;
    OptionalText note;
    EnrichmentStatus status = EnrichmentStatus::pending;
    // `text` is only the beginning of a longer stored text (see cutTextAbove): a read for the loaded
    // list and the enrichment, which show and take no more. Whoever needs the whole text (the
    // inspector, "Copy Text", a translation, an export) reads it from the store; such a post is never
    // written back whole.
    bool textCut = false;
    OptionalText categorySource;   // "ai", "learned" or "manual"
    OptionalText translatedText;
    OptionalText translatedLang;
    QStringList visionLabels;
    PackedText pivotText;   // empty: the post's language cannot be translated
    OptionalText decidedBy;
    PackedText transcript;

    bool operator==(const Bookmark&) const = default;

    // A stored text of more than this many bytes (UTF-8) is read for the loaded list and the enrichment
    // as its first cutTextKeeps bytes alone, `textCut` set: a card and a row draw a few lines of it,
    // the classifier and the learning text take its first 1,200 and 600 characters.
    static constexpr qsizetype cutTextAbove = qsizetype(1) << 20;
    static constexpr qsizetype cutTextKeeps = qsizetype(1) << 16;

    // The host of the network's link shortener, whose trailing links `cleanText` drops.
    static constexpr const char* linkShortenerHost = "t.co";

    // One short link of the network at the end of a text, with the white space around it.
    static const QRegularExpression& trailingShortLink();
    // `text` without its trailing short links, trimmed. A link in the middle of the text stays.
    static QString withoutTrailingLinks(const QString& text);

    // The text without trailing short links, trimmed.
    QString cleanText() const;
    // The text embedded for learning and similarity, at most 600 characters.
    QString learningText() const;
    // Some media item is a "photo".
    bool hasImage() const;
    // Some media item is a "video" or an "animated_gif".
    bool hasVideo() const;
};

}   // namespace tallowpin

// Every member is a Qt value, a number, an optional of one or a block it owns by pointer, and none
// points into the record itself, so a record may be moved in memory as it stands: a list of posts
// then grows by reallocating its block instead of moving every record it holds one by one. A member
// that points into itself (a std::string, a std::map, ...) would end this.
Q_DECLARE_TYPEINFO(tallowpin::Bookmark, Q_RELOCATABLE_TYPE);
