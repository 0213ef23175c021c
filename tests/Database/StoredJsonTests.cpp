/*
 * Holds the text from the StoredJson functions and from Database::encodeJSON to exactly what
 * QJsonDocument writes in compact form for the same records. One test sends awkward strings
 * through media, links, quoted tweets and text lists; the other covers numbers and empty lists.
 * Both build the reference with documentText and compare through expectSameText. A StoredJson
 * function may return no value, so the tests also check where it has to return one.
 */
#include "Database/Database.h"
#include "Database/StoredJson.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace tallowpin;

namespace {

// What the records' JSON forms give through the document's compact form.
QString documentText(const QJsonArray& value)
{
    return QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
}

// Lists become JSON arrays and a quoted tweet becomes an object, so each has its own overload.
QString documentText(const QJsonObject& value)
{
    return QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
}

// Texts that exercise every escape and every kind of character the document writes.
QStringList awkwardTexts()
{
    QString controls;
    for (char16_t u = 0; u < 0x20; ++u)
        controls += QChar(u);
    // Exactly four entries, the last four, hold an unpaired surrogate. The count at the end of the
    // text test subtracts that number, so adding or removing such an entry must change it too. The
    // final entry has both halves in the wrong order, low before high, so they form no pair.
    return {
        QString(),
        QStringLiteral("plain words https://example.com/a?b=c&d=e"),
        controls,
        QStringLiteral("\"quoted\" and back\\slash / and \x7f"),
        QStringLiteral("line one\nline two\r\n\ttabbed"),
        QString::fromUtf8("caf\xc3\xa9 \xe2\x80\xa8 \xe2\x80\xa9 \xef\xbf\xbe\xef\xbf\xbf \xe4\xb8\xad\xe6\x96\x87"),
        QString::fromUtf8("emoji \xf0\x9f\x98\x80\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd at the end \xf0\x9f\x98\x80"),
        QString(QChar(0)) + QStringLiteral("after a NUL"),
        // Surrogates that are not halves of a pair.
        QString(QChar(0xd83d)) + QStringLiteral("x"),
        QStringLiteral("x") + QChar(0xde00),
        QStringLiteral("ends high ") + QChar(0xd83d),
        QString(QChar(0xde00)) + QChar(0xd83d),
    };
}

// The stored text must be exactly the document's; a value this writer leaves alone is still
// written, by the document.
void expectSameText(const std::optional<QString>& written, const QString& fromDocument, const QString& stored)
{
    // An empty optional passes here, so this check alone does not show that the writer produced
    // anything.
    if (written) {
        EXPECT_EQ(*written, fromDocument);
    }
    EXPECT_EQ(stored, fromDocument);
}

}   // namespace

TEST(StoredJson, WritesTheDocumentsTextForEveryKindOfText)
{
    const QStringList texts = awkwardTexts();
    int written = 0;
    for (const QString& text : texts) {
        // Hex keeps the trace readable when the text holds control characters or a NUL.
        SCOPED_TRACE(text.toUtf8().toHex().toStdString());
        MediaItem item{QStringLiteral("photo"), text, text, 1200, 800, text, text};
        // The first item fills every optional field and the second leaves all but one number
        // unset, so present and absent fields are both compared.
        const QList<MediaItem> media{
            item, MediaItem{text, QStringLiteral("u"), std::nullopt, std::nullopt, 3, std::nullopt, std::nullopt}};
        expectSameText(StoredJson::mediaList(media), documentText(MediaItem::toJsonArray(media)),
                       Database::encodeJSON(media));

        const QList<LinkItem> links{LinkItem{text, text, text}, LinkItem{std::nullopt, text, std::nullopt}, LinkItem{}};
        expectSameText(StoredJson::linkList(links), documentText(LinkItem::toJsonArray(links)),
                       Database::encodeJSON(links));

        // Quoted media has three states that must stay distinct: no list, an empty list and a
        // filled one.
        for (const std::optional<QList<MediaItem>>& quotedMedia :
             {std::optional<QList<MediaItem>>(), std::optional(QList<MediaItem>()), std::optional(media)}) {
            const QuotedTweet quoted{text, text, text, Author{text, text, text, text}, quotedMedia};
            expectSameText(StoredJson::quoted(quoted), documentText(quoted.toJson()), Database::encodeJSON(quoted));
            // Empty strings next to missing author fields, to compare how each of the two is
            // written.
            const QuotedTweet bare{QStringLiteral("7"), QString(), text,
                                   Author{std::nullopt, text, QString(), std::nullopt}, quotedMedia};
            expectSameText(StoredJson::quoted(bare), documentText(bare.toJson()), Database::encodeJSON(bare));
        }

        const QStringList list{text, QStringLiteral("tag"), text};
        expectSameText(StoredJson::textList(list), documentText(QJsonArray::fromStringList(list)),
                       Database::encodeJSON(list));
        // Counts the texts the writer really handled. Of the 12 texts 4 have an unpaired
        // surrogate, so 8 must be written; a writer that declined everything would pass
        // expectSameText but fail this count.
        if (StoredJson::textList(list))
            ++written;
    }
    // Only the texts with a surrogate that is not half of a pair are left to the document.
    EXPECT_EQ(written, texts.size() - 4);
}

TEST(StoredJson, WritesTheDocumentsNumbersAndEmptyLists)
{
    // The values sit around the points where number formatting could change: just outside the
    // 32-bit range on both sides, the step from 15 to 16 digits, and 2^53 (9007199254740992),
    // beyond which a double no longer holds every integer.
    const qint64 numbers[] = {0,
                              1,
                              -1,
                              7,
                              480,
                              1200,
                              65535,
                              2147483648LL,
                              -2147483649LL,
                              999'999'999'999'999LL,
                              -999'999'999'999'999LL,
                              1'000'000'000'000'000LL,
                              9'007'199'254'740'992LL,
                              10'000'000'000'000'000LL,
                              -10'000'000'000'000'000LL};
    for (qint64 number : numbers) {
        SCOPED_TRACE(number);
        const QList<MediaItem> media{MediaItem{QStringLiteral("video"), QStringLiteral("u"), std::nullopt, number,
                                               number, std::nullopt, std::nullopt}};
        expectSameText(StoredJson::mediaList(media), documentText(MediaItem::toJsonArray(media)),
                       Database::encodeJSON(media));
    }
    // Compared directly rather than through expectSameText, so an empty optional fails: the writer
    // itself must produce the text for empty lists and for a list holding one null string.
    EXPECT_EQ(StoredJson::mediaList({}), documentText(QJsonArray()));
    EXPECT_EQ(StoredJson::linkList({}), documentText(QJsonArray()));
    EXPECT_EQ(StoredJson::textList({}), documentText(QJsonArray()));
    EXPECT_EQ(StoredJson::textList({QString()}), documentText(QJsonArray::fromStringList({QString()})));
}
