/*
 * Checks how a decoded post becomes a Bookmark: what is copied, what gets a default, and what is
 * dropped without losing the post. Each test writes a post as JSON; mapped() wraps it in a
 * payload, decodes it and converts it with a fixed current time, so a decoding failure shows up
 * here too. Many expectations compare whole structs, so a stray extra value fails as well as a
 * missing one.
 */
#include "Models/IngestPayload.h"

#include <gtest/gtest.h>

using namespace tallowpin;

namespace {

// Given to toBookmark() as the current time. Being fixed, it lets the tests compare the fallback
// for capturedAt exactly.
const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9, 10), Qt::UTC);

// The one post of a payload, mapped.
Bookmark mapped(const QByteArray& bookmarkJson)
{
    const auto payload = IngestPayload::decode("{\"bookmarks\":[" + bookmarkJson + "]}");
    EXPECT_TRUE(payload && payload->bookmarks && payload->bookmarks->size() == 1) << bookmarkJson.constData();
    // EXPECT_TRUE records a failure and runs on, and ASSERT_TRUE cannot be used in a function that
    // returns a value, so this return keeps an empty optional or list from being read.
    if (!payload || !payload->bookmarks || payload->bookmarks->isEmpty())
        return {};
    return payload->bookmarks->first().toBookmark(now);
}

MediaItem media(const char* type, const char* url)
{
    MediaItem m;
    m.type = QString::fromLatin1(type);
    m.url = QString::fromLatin1(url);
    return m;
}

}   // namespace

TEST(IngestMapping, PostWithOnlyAnIdBecomesAPendingPost)
{
    Bookmark expected;
    expected.id = QStringLiteral("123");
    expected.url = QStringLiteral("https://x.com/i/status/123");
    expected.capturedAt = now;
    // Pending even though the input says "partial":false.
    expected.status = EnrichmentStatus::pending;
    const Bookmark b = mapped(R"({"id":"123","partial":false})");
    EXPECT_EQ(b, expected);
    // Comparing with another default Bookmark cannot show that the defaults themselves are empty,
    // so these are checked one by one.
    EXPECT_EQ(b.author, Author{});
    EXPECT_TRUE(b.media.isEmpty());
    EXPECT_EQ(b.quoted, std::nullopt);
}

TEST(IngestMapping, CopiesCapturedFields)
{
    const Bookmark b =
        mapped(R"({"id":"1","url":"","text":"Hi","lang":"qme","createdAt":"Wed Oct 10 20:19:24 +0000 2018",
        "capturedAt":"2024-03-01T12:30:45Z","likes":5,"reposts":6,"replies":7,"views":8,
        "author":{"id":"a1","name":"Ada","handle":"ada","avatar":"https://pbs/ada.jpg"}})");
    EXPECT_EQ(b.url, QString());   // an empty url stays empty
    EXPECT_EQ(b.text, QStringLiteral("Hi"));
    EXPECT_EQ(b.lang, QStringLiteral("qme"));
    // This long form with its +0000 offset is read for createdAt, while capturedAt is given in ISO
    // form.
    EXPECT_EQ(b.createdAt, QDateTime(QDate(2018, 10, 10), QTime(20, 19, 24), Qt::UTC));
    EXPECT_EQ(b.capturedAt, QDateTime(QDate(2024, 3, 1), QTime(12, 30, 45), Qt::UTC));
    EXPECT_EQ(b.likes, 5);
    EXPECT_EQ(b.reposts, 6);
    EXPECT_EQ(b.replies, 7);
    EXPECT_EQ(b.views, 8);
    EXPECT_EQ(b.author,
              (Author{QStringLiteral("a1"), QStringLiteral("Ada"), QStringLiteral("ada"),
                      QStringLiteral("https://pbs/ada.jpg")}));
    EXPECT_EQ(mapped(R"({"id":"1","author":{"name":"Ada"}})").author,
              (Author{std::nullopt, QStringLiteral("Ada"), {}, {}}));
}

TEST(IngestMapping, DatesThatCannotBeReadNeverFailThePost)
{
    struct Case {
        const char* json;
        // An unreadable or missing createdAt is simply absent, but capturedAt always has a value
        // and falls back to `now`.
        std::optional<QDateTime> createdAt;
        QDateTime capturedAt;
    };
    const QDateTime noon(QDate(2024, 1, 2), QTime(12, 0), Qt::UTC);
    // QDateTime compares instants, so 13:00 at +01:00 equals noon UTC. The long "Tue Jan 02" form
    // is not read for capturedAt, and neither is an ISO time without a zone: both give `now`.
    const Case cases[] = {
        {R"({"id":"1","createdAt":"2024-01-02T12:00:00.000Z","capturedAt":"2024-01-02T12:00:00Z"})", noon, noon},
        {R"({"id":"1","createdAt":"2024-01-02T13:00:00+01:00"})", noon, now},
        {R"({"id":"1","createdAt":"soon","capturedAt":"Tue Jan 02 12:00:00 +0000 2024"})", std::nullopt, now},
        {R"({"id":"1","createdAt":"","capturedAt":""})", std::nullopt, now},
        {R"({"id":"1","capturedAt":"2024-01-02T12:00:00"})", std::nullopt, now},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Bookmark b = mapped(c.json);
        EXPECT_EQ(b.createdAt, c.createdAt);
        EXPECT_EQ(b.capturedAt, c.capturedAt);
    }
}

TEST(IngestMapping, MediaAndLinksKeepOnlyUsableItems)
{
    // Four media go in and three come out: the video with neither url nor file is dropped, and the
    // first item, which has no type, becomes a photo. Of the four links, the one with just a short
    // address is dropped.
    const Bookmark b = mapped(R"({"id":"1",
        "media":[{"url":"https://pbs/1.jpg"},{"type":"video"},{"type":"video","url":"","video":"https://v/2.mp4",
                  "width":640,"height":360,"alt":"clip"},{"type":"animated_gif","url":"https://pbs/3.jpg"}],
        "links":[{"short":"https://t.co/a"},{"display":"example.com"},{"expanded":""},
                 {"short":"https://t.co/b","expanded":"https://b.example/","display":"b.example"}]})");
    MediaItem video = media("video", "");
    video.video = QStringLiteral("https://v/2.mp4");
    video.width = 640;
    video.height = 360;
    video.alt = QStringLiteral("clip");
    EXPECT_EQ(
        b.media,
        (QList<MediaItem>{media("photo", "https://pbs/1.jpg"), video, media("animated_gif", "https://pbs/3.jpg")}));
    // The second link is kept with an empty string, since a present but empty "expanded" is not
    // the same as a missing one.
    EXPECT_EQ(b.links,
              (QList<LinkItem>{
                  {std::nullopt, std::nullopt, QStringLiteral("example.com")},
                  {std::nullopt, QString(), std::nullopt},
                  {QStringLiteral("https://t.co/b"), QStringLiteral("https://b.example/"), QStringLiteral("b.example")},
              }));
}

TEST(IngestMapping, QuotedPosts)
{
    struct Case {
        const char* quoted;
        std::optional<QuotedTweet> expected;
    };
    // A quote without an id decodes but maps to no quote at all. A missing url is built from the
    // id, as for the post itself. Missing media, an empty list and a list with nothing usable all
    // end as nullopt, never as an empty list.
    const Case cases[] = {
        {R"({"url":"https://x.com/q","text":"no id"})", std::nullopt},
        {R"({"id":"77"})",
         QuotedTweet{QStringLiteral("77"), QStringLiteral("https://x.com/i/status/77"), {}, {}, std::nullopt}},
        {R"({"id":"77","url":"https://x.com/b/status/77","text":"T","author":{"handle":"b"},"media":[{"type":"photo"}]})",
         QuotedTweet{QStringLiteral("77"), QStringLiteral("https://x.com/b/status/77"), QStringLiteral("T"),
                     Author{std::nullopt, {}, QStringLiteral("b"), std::nullopt}, std::nullopt}},
        {R"({"id":"77","media":[]})",
         QuotedTweet{QStringLiteral("77"), QStringLiteral("https://x.com/i/status/77"), {}, {}, std::nullopt}},
        {R"({"id":"77","media":[{"url":"https://pbs/q.jpg"},{"alt":"lost"}]})",
         QuotedTweet{QStringLiteral("77"),
                     QStringLiteral("https://x.com/i/status/77"),
                     {},
                     {},
                     QList<MediaItem>{media("photo", "https://pbs/q.jpg")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quoted);
        // Starting from a QByteArray makes + join text; a literal and a char pointer could not be
        // added.
        EXPECT_EQ(mapped(QByteArray(R"({"id":"1","quoted":)") + c.quoted + "}").quoted, c.expected);
    }
}

TEST(IngestMapping, DerivedFieldsStayEmpty)
{
    // The incoming JSON must not set these fields: the keys are ignored without failing the
    // decode, and "status":"done" still leaves the post pending.
    const Bookmark b = mapped(R"({"id":"1","categoryId":"art","tags":["x"],"summary":"s","status":"done","note":"n"})");
    EXPECT_EQ(b.categoryId, std::nullopt);
    EXPECT_TRUE(b.tags.isEmpty());
    EXPECT_EQ(b.summary, std::nullopt);
    EXPECT_EQ(b.note, std::nullopt);
    EXPECT_EQ(b.status, EnrichmentStatus::pending);
}
