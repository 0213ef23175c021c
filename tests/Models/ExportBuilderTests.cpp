/*
 * Checks what an export contains and that reading it back gives the same posts. One helper builds
 * a post with little more than an id, another a post with nearly everything filled in. The tests
 * follow them from payload to JSON bytes, then through decoding and mapping back to a post. Fields
 * the library works out for itself, and local file paths, must be lost on the way, while captured
 * ones must not.
 */
#include "Models/ExportBuilder.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace tallowpin;

namespace {

// The compact form has no white space and QJsonObject sorts its keys, so an expected result can be
// written as one exact byte string.
QByteArray compact(const IngestPayload& payload)
{
    return QJsonDocument(payload.toJson()).toJson(QJsonDocument::Compact);
}

Bookmark minimal(const char* id)
{
    Bookmark b;
    b.id = QString::fromLatin1(id);
    b.url = QStringLiteral("https://x.com/i/status/") + b.id;
    // The 6 ms are there to show that an export keeps milliseconds, written as 05.006.
    b.capturedAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    return b;
}

// A post with every captured field, and derived ones that must not travel.
Bookmark full()
{
    Bookmark b = minimal("1");
    b.url = QStringLiteral("https://x.com/ada/status/1");
    b.text = QStringLiteral("Hello \"world\" ✓");
    b.lang = QStringLiteral("en");
    b.createdAt = QDateTime(QDate(2018, 10, 10), QTime(20, 19, 24), Qt::UTC);
    b.author =
        Author{QStringLiteral("42"), QStringLiteral("Ada"), QStringLiteral("ada"), QStringLiteral("https://pbs/a.jpg")};
    MediaItem m;
    m.type = QStringLiteral("video");
    m.url = QStringLiteral("https://pbs/v.jpg");
    m.video = QStringLiteral("https://video/v.mp4");
    m.width = 1280;
    m.height = 720;
    m.alt = QStringLiteral("clip");
    // A path on this machine means nothing elsewhere, so it must be missing from the JSON and from
    // the post read back.
    m.localPath = QStringLiteral("/home/u/.local/share/Tallowpin/Media/1/0.jpg");
    MediaItem photo;
    photo.type = QStringLiteral("photo");
    photo.url = QStringLiteral("https://pbs/p.jpg");
    b.media = {m, photo};
    // The second link has nothing but its display text. It is exported with that single key and
    // still survives the way back.
    b.links = {
        LinkItem{QStringLiteral("https://t.co/a"), QStringLiteral("https://a.example/"), QStringLiteral("a.example")},
        LinkItem{std::nullopt, std::nullopt, QStringLiteral("display only")}};
    b.quoted = QuotedTweet{QStringLiteral("2"), QStringLiteral("https://x.com/bo/status/2"), QStringLiteral("Q"),
                           Author{std::nullopt, QStringLiteral("Bo"), QStringLiteral("bo"), std::nullopt},
                           QList<MediaItem>{photo}};
    b.likes = 10;
    b.reposts = 2;
    b.replies = 1;
    b.views = 1000;
    // None of the values from here to the transcript appear in the expected JSON. A field added to
    // a post belongs either with these or with the captured ones above, and the tests below need
    // to match.
    b.categoryId = QStringLiteral("design");
    b.aiConfidence = 0.9;
    b.tags = {QStringLiteral("t")};
    b.summary = QStringLiteral("s");
    b.ocrText = QStringLiteral("o");
    b.note = QStringLiteral("n");
    b.status = EnrichmentStatus::done;
    b.categorySource = QStringLiteral("manual");
    b.translatedText = QStringLiteral("tt");
    b.translatedLang = QStringLiteral("tr");
    b.visionLabels = {QStringLiteral("cat")};
    b.pivotText = QStringLiteral("p");
    b.decidedBy = QStringLiteral("fm");
    b.transcript = QStringLiteral("tr");
    return b;
}

}   // namespace

// An empty library still writes the "bookmarks" key with an empty list. For a bare post, counts of
// zero, empty lists and empty texts are written, while absent values such as lang, createdAt and
// views leave no key.
TEST(ExportBuilder, EmptyLibraryAndPostWithoutMedia)
{
    EXPECT_EQ(compact(ExportBuilder::payload({})), QByteArray(R"({"bookmarks":[]})"));
    EXPECT_EQ(compact(ExportBuilder::payload({minimal("5")})),
              QByteArray(R"({"bookmarks":[{"author":{"handle":"","name":""},"capturedAt":"2024-01-02T03:04:05.006Z",)"
                         R"("id":"5","likes":0,"links":[],"media":[],"replies":0,"reposts":0,"text":"",)"
                         R"("url":"https://x.com/i/status/5"}]})"));
}

TEST(ExportBuilder, WritesCapturedFieldsOnly)
{
    EXPECT_EQ(
        compact(ExportBuilder::payload({full()})),
        QByteArray(R"({"bookmarks":[{"author":{"avatar":"https://pbs/a.jpg","handle":"ada","id":"42","name":"Ada"},)"
                   R"("capturedAt":"2024-01-02T03:04:05.006Z","createdAt":"2018-10-10T20:19:24.000Z","id":"1",)"
                   R"("lang":"en","likes":10,"links":[{"display":"a.example","expanded":"https://a.example/",)"
                   R"("short":"https://t.co/a"},{"display":"display only"}],"media":[{"alt":"clip","height":720,)"
                   R"("type":"video","url":"https://pbs/v.jpg","video":"https://video/v.mp4","width":1280},)"
                   R"({"type":"photo","url":"https://pbs/p.jpg"}],"quoted":{"author":{"handle":"bo","name":"Bo"},)"
                   R"("id":"2","media":[{"type":"photo","url":"https://pbs/p.jpg"}],"text":"Q",)"
                   R"("url":"https://x.com/bo/status/2"},"replies":1,"reposts":2,)"
                   R"("text":"Hello \"world\" ✓","url":"https://x.com/ada/status/1","views":1000}]})"));
    // A quote whose media is absent is exported with an empty list, and its default author with an
    // empty name and handle.
    Bookmark withoutQuotedMedia = minimal("3");
    withoutQuotedMedia.quoted =
        QuotedTweet{QStringLiteral("4"), QStringLiteral("u"), QString(), Author{}, std::nullopt};
    const QByteArray json = compact(ExportBuilder::payload({withoutQuotedMedia}));
    EXPECT_TRUE(json.contains(R"("quoted":{"author":{"handle":"","name":""},"id":"4","media":[],"text":"","url":"u"})"))
        << json.constData();
}

TEST(ExportBuilder, ExportDecodeAndMapGivesBackTheCapturedFields)
{
    const QList<Bookmark> library{full(), minimal("7")};
    // Uses the indented form, unlike the other tests, so decoding is also shown not to depend on
    // the layout.
    const QByteArray file = QJsonDocument(ExportBuilder::payload(library).toJson()).toJson(QJsonDocument::Indented);
    const auto decoded = IngestPayload::decode(file);
    // Both levels are optional, so the test stops here before the lines below dereference them.
    ASSERT_TRUE(decoded && decoded->bookmarks);
    EXPECT_EQ(decoded->removals, std::nullopt);
    ASSERT_EQ(decoded->bookmarks->size(), 2);

    // What comes back: the captured fields; no derived field, no local path, no link with only "short".
    Bookmark expected = full();
    // Starts from a default post and copies the captured fields one by one. Everything not listed
    // keeps its default, so a derived field that slipped through the export would make the
    // comparison fail.
    Bookmark captured;
    captured.id = expected.id;
    captured.url = expected.url;
    captured.text = expected.text;
    captured.lang = expected.lang;
    captured.createdAt = expected.createdAt;
    captured.capturedAt = expected.capturedAt;
    captured.author = expected.author;
    captured.media = expected.media;
    // Only the first item has a local path, so clearing this one is enough for the media to match.
    captured.media[0].localPath.reset();
    captured.links = expected.links;
    captured.quoted = expected.quoted;
    captured.likes = expected.likes;
    captured.reposts = expected.reposts;
    captured.replies = expected.replies;
    captured.views = expected.views;
    // The time handed to toBookmark must not replace the one in the file: both posts come back
    // with their capturedAt from 2024.
    const QDateTime later = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(decoded->bookmarks->at(0).toBookmark(later), captured);
    EXPECT_EQ(decoded->bookmarks->at(1).toBookmark(later), minimal("7"));

    Bookmark shortOnly = minimal("8");
    // A link that has neither an expanded address nor a display text is dropped on the way back,
    // so the list ends up empty even though the post was exported with one link.
    shortOnly.links = {LinkItem{QStringLiteral("https://t.co/z"), std::nullopt, std::nullopt}};
    const auto again = IngestPayload::decode(QJsonDocument(ExportBuilder::payload({shortOnly}).toJson()).toJson());
    ASSERT_TRUE(again && again->bookmarks);
    EXPECT_TRUE(again->bookmarks->at(0).toBookmark().links.isEmpty());
}
