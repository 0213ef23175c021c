/*
 * Checks how four record types turn into JSON and back. Small JSON texts go through each type's
 * fromJson, which gives an empty optional on refusal, and the tables compare only whether a value
 * came back. The encoding test works the other way: it builds records by hand, compares the
 * compact bytes and decodes its own output again. The tests share no state, so their order does
 * not matter.
 */
#include "Models/Author.h"
#include "Models/LinkItem.h"
#include "Models/MediaItem.h"
#include "Models/QuotedTweet.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tallowpin;

namespace {

QJsonValue json(const char* text)
{
    // Text that does not parse gives a null document, whose object() is empty, so a typo in a
    // table row decodes like {} instead of stopping the test.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

}   // namespace

TEST(RecordJson, DecodingRequiresEveryNonOptionalKeyOfTheRightType)
{
    struct Case {
        const char* text;
        bool decodes;
    };
    // Null counts as absent for an optional key and unknown keys are ignored, but a number has to
    // be whole: 12.5 is refused just as the string "12" is.
    const Case media[] = {
        {R"({"type":"photo","url":"u"})", true},
        {R"({"type":"photo"})", false},
        {R"({"url":"u"})", false},
        {R"({"type":"photo","url":"u","width":"12"})", false},
        {R"({"type":"photo","url":"u","width":12.5})", false},
        {R"({"type":"photo","url":"u","width":null,"alt":null})", true},
        {R"({"type":"photo","url":"u","unknown":[1,2]})", true},
        {R"({"type":1,"url":"u"})", false},
    };
    for (const auto& c : media)
        EXPECT_EQ(MediaItem::fromJson(json(c.text)).has_value(), c.decodes) << c.text;

    const Case authors[] = {
        {R"({"name":"N","handle":"h"})", true},
        {R"({"name":"N"})", false},
        {R"({"handle":"h","name":null})", false},
        {R"({"name":"N","handle":"h","avatar":5})", false},
    };
    for (const auto& c : authors)
        EXPECT_EQ(Author::fromJson(json(c.text)).has_value(), c.decodes) << c.text;

    // A refusal inside a nested record refuses the whole: the fourth row lacks only the author's
    // handle, the last only the url of its one media item.
    const Case quoted[] = {
        {R"({"id":"1","url":"u","text":"t","author":{"name":"N","handle":"h"}})", true},
        {R"({"id":"1","url":"u","text":"t"})", false},
        {R"({"id":"1","url":"u","author":{"name":"N","handle":"h"}})", false},
        {R"({"id":"1","url":"u","text":"t","author":{"name":"N"}})", false},
        {R"({"id":"1","url":"u","text":"t","author":{"name":"N","handle":"h"},"media":[{"type":"photo"}]})", false},
    };
    for (const auto& c : quoted)
        EXPECT_EQ(QuotedTweet::fromJson(json(c.text)).has_value(), c.decodes) << c.text;
}

TEST(RecordJson, LinkWithoutKeysHasEveryFieldAbsent)
{
    EXPECT_EQ(LinkItem::fromJson(json("{}")), LinkItem{});
    EXPECT_EQ(LinkItem::fromJson(json(R"({"short":"s"})"))->shortLink, QString("s"));
    // For a link a missing key is fine, yet a present one of the wrong type still refuses the
    // record.
    EXPECT_EQ(LinkItem::fromJson(json(R"({"short":1})")), std::nullopt);
}

TEST(RecordJson, EncodingUsesFieldNamesAndLeavesAbsentOptionalsOut)
{
    MediaItem m;
    m.type = "video";
    m.url = "poster";
    m.video = QString("clip");
    m.height = 720;
    m.localPath = QString("/tmp/x");
    // QJsonObject keeps its keys sorted, so the expected text is alphabetical and not in the order
    // of the assignments above.
    EXPECT_EQ(QJsonDocument(m.toJson()).toJson(QJsonDocument::Compact),
              R"({"height":720,"localPath":"/tmp/x","type":"video","url":"poster","video":"clip"})");
    EXPECT_EQ(MediaItem::fromJson(m.toJson()), m);

    LinkItem l{QString("s"), std::nullopt, QString("d")};
    EXPECT_EQ(QJsonDocument(l.toJson()).toJson(QJsonDocument::Compact), R"({"display":"d","short":"s"})");

    QuotedTweet q{"1", "u", "t", Author{QString("9"), "N", "h", std::nullopt}, std::nullopt};
    EXPECT_FALSE(q.toJson().contains("media"));
    EXPECT_EQ(QuotedTweet::fromJson(q.toJson()), q);
    q.media = QList<MediaItem>();   // empty differs from absent and survives the round trip
    EXPECT_EQ(QuotedTweet::fromJson(q.toJson()), q);
    EXPECT_NE(QuotedTweet::fromJson(q.toJson())->media, std::nullopt);
}
