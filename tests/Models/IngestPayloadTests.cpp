/*
 * Pins down the JSON decoder for ingest payloads: which texts it accepts, the exact values it
 * gives, and that a single fault refuses the whole payload. A refusal is an empty optional, never
 * a partly filled payload. Inside an accepted payload, optional members tell a missing or null
 * value from a present one, even when that is 0 or an empty list. Encoding leaves absent members
 * out, so a payload written with toJson() and decoded again compares equal.
 */
#include "Models/IngestPayload.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace tallowpin;

namespace {

// The length runs to the first NUL, so this suits literals without an embedded one; an empty
// literal gives an empty input.
std::optional<IngestPayload> decode(const char* json)
{
    return IngestPayload::decode(QByteArray(json));
}

}   // namespace

TEST(IngestPayloadDecoding, AcceptsEmptyAndNullMembersAsAbsent)
{
    // Keys match by exact case: "Bookmarks" is an unknown key here, so its value 5 is skipped
    // instead of being refused as a wrong type.
    for (const char* json :
         {"{}", R"({"bookmarks":null,"removals":null})", R"({"other":[1,2],"Bookmarks":5})", " \n{ }\n "}) {
        SCOPED_TRACE(json);
        const auto payload = decode(json);
        ASSERT_TRUE(payload);
        EXPECT_EQ(*payload, IngestPayload{});
    }
    // A present empty list must stay distinct from an absent one: comparing an empty optional with
    // an empty QList would fail here.
    const auto lists = decode(R"({"bookmarks":[],"removals":[]})");
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->bookmarks, QList<IngestBookmark>());
    EXPECT_EQ(lists->removals, QList<QString>());
}

TEST(IngestPayloadDecoding, RefusesTheWholePayloadOnAnyFault)
{
    // The faults sit at every depth, and one is enough: the good post "1" is lost with its
    // neighbour that has no id. Counts must be whole and fit their type, so 12.5 and 1e30 are
    // refused. Null is fine for an optional member but not for an id or as an element of a list.
    const char* refused[] = {
        "",
        "not json",
        "[]",
        "null",
        "\"text\"",
        R"({"bookmarks":[]} trailing)",
        R"({"bookmarks":{}})",
        R"({"bookmarks":"x"})",
        R"({"bookmarks":[null]})",
        R"({"bookmarks":[1]})",
        R"({"bookmarks":[{"id":"1"},{"text":"no id"}]})",
        R"({"bookmarks":[{"id":null}]})",
        R"({"bookmarks":[{"id":7}]})",
        R"({"bookmarks":[{"id":"1","likes":"12"}]})",
        R"({"bookmarks":[{"id":"1","likes":12.5}]})",
        R"({"bookmarks":[{"id":"1","views":1e30}]})",
        R"({"bookmarks":[{"id":"1","replies":true}]})",
        R"({"bookmarks":[{"id":"1","partial":"yes"}]})",
        R"({"bookmarks":[{"id":"1","partial":0}]})",
        R"({"bookmarks":[{"id":"1","text":5}]})",
        R"({"bookmarks":[{"id":"1","createdAt":1700000000}]})",
        R"({"bookmarks":[{"id":"1","author":[]}]})",
        R"({"bookmarks":[{"id":"1","author":{"handle":42}}]})",
        R"({"bookmarks":[{"id":"1","media":{}}]})",
        R"({"bookmarks":[{"id":"1","media":[null]}]})",
        R"({"bookmarks":[{"id":"1","media":[{"url":"u","width":"640"}]}]})",
        R"({"bookmarks":[{"id":"1","links":[{"short":1}]}]})",
        R"({"bookmarks":[{"id":"1","links":[null]}]})",
        R"({"bookmarks":[{"id":"1","quoted":"q"}]})",
        R"({"bookmarks":[{"id":"1","quoted":{"id":2}}]})",
        R"({"bookmarks":[{"id":"1","quoted":{"id":"2","media":[null]}}]})",
        R"({"bookmarks":[{"id":"1","quoted":{"id":"2","author":{"name":[]}}}]})",
        R"({"removals":"1"})",
        R"({"removals":[1]})",
        R"({"removals":["1",null]})",
    };
    for (const char* json : refused) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(decode(json).has_value());
    }
}

TEST(IngestPayloadDecoding, ReadsEveryField)
{
    // Unknown keys are skipped at any level, whatever they hold. 3.0 is accepted as a count
    // because its value is whole. Dates are kept as the text received; reading them is left to the
    // mapping to a Bookmark.
    const auto payload = decode(R"({
        "bookmarks": [{
            "id": "1790000000000000001", "url": "https://x.com/a/status/1", "text": "Hello",
            "lang": "en", "createdAt": "Wed Oct 10 20:19:24 +0000 2018", "capturedAt": "2024-03-01T12:30:45.123Z",
            "likes": 12, "reposts": 3.0, "replies": -1, "views": 9007199254740993,
            "author": {"id": "42", "name": "Ada", "handle": "ada", "avatar": "https://pbs/a.jpg", "extra": 1},
            "media": [{"type": "video", "url": "https://pbs/v.jpg", "video": "https://video/v.mp4",
                       "width": 1280, "height": 720, "alt": "A clip"}],
            "links": [{"short": "https://t.co/x", "expanded": "https://example.com/", "display": "example.com"}],
            "quoted": {"id": "2", "url": "https://x.com/b/status/2", "text": "Quoted",
                       "author": {"name": "Bo", "handle": "bo"}, "media": []},
            "partial": true, "unknown": {"deep": [null]}
        }, {"id": "3", "url": null, "likes": null, "author": null, "media": null, "quoted": null, "partial": null}],
        "removals": ["9", ""]
    })");
    // ASSERT leaves the test on failure, where EXPECT would go on and dereference an empty
    // optional below.
    ASSERT_TRUE(payload);
    ASSERT_TRUE(payload->bookmarks);
    ASSERT_EQ(payload->bookmarks->size(), 2);

    IngestBookmark first;
    first.id = QStringLiteral("1790000000000000001");
    first.url = QStringLiteral("https://x.com/a/status/1");
    first.text = QStringLiteral("Hello");
    first.lang = QStringLiteral("en");
    first.createdAt = QStringLiteral("Wed Oct 10 20:19:24 +0000 2018");
    first.capturedAt = QStringLiteral("2024-03-01T12:30:45.123Z");
    first.likes = 12;
    first.reposts = 3;
    first.replies = -1;
    // This is 2^53 + 1; going through a double would round it to 9007199254740992.
    first.views = 9007199254740993LL;   // kept exactly, beyond the precision of a double
    first.author = IngestAuthor{QStringLiteral("42"), QStringLiteral("Ada"), QStringLiteral("ada"),
                                QStringLiteral("https://pbs/a.jpg")};
    first.media = QList<IngestMedia>{{QStringLiteral("video"), QStringLiteral("https://pbs/v.jpg"),
                                      QStringLiteral("https://video/v.mp4"), 1280, 720, QStringLiteral("A clip")}};
    first.links = QList<IngestLink>{
        {QStringLiteral("https://t.co/x"), QStringLiteral("https://example.com/"), QStringLiteral("example.com")}};
    // The quote's "media":[] stays a present, empty list at this stage, while the author's missing
    // id and avatar are nullopt.
    first.quoted = IngestQuoted{
        QStringLiteral("2"), QStringLiteral("https://x.com/b/status/2"), QStringLiteral("Quoted"),
        IngestAuthor{std::nullopt, QStringLiteral("Bo"), QStringLiteral("bo"), std::nullopt}, QList<IngestMedia>()};
    first.partial = true;
    EXPECT_EQ(payload->bookmarks->at(0), first);

    // Null members read as missing, so a post with nothing but an id is expected.
    IngestBookmark second;
    second.id = QStringLiteral("3");
    EXPECT_EQ(payload->bookmarks->at(1), second);
    // An empty removal id is passed on as it came; the decoder does not filter it.
    EXPECT_EQ(payload->removals, (QList<QString>{QStringLiteral("9"), QString()}));
}

TEST(IngestPayloadDecoding, EncodesOnlyPresentFields)
{
    IngestPayload payload;
    IngestBookmark b;
    b.id = QStringLiteral("1");
    // Zero is a present value, so it must be written, unlike the unset counts.
    b.likes = 0;
    b.media = QList<IngestMedia>{{std::nullopt, QStringLiteral("u"), std::nullopt, 10, std::nullopt, std::nullopt}};
    payload.bookmarks = QList<IngestBookmark>{b};
    const QByteArray json = QJsonDocument(payload.toJson()).toJson(QJsonDocument::Compact);
    // The exact text can be compared because QJsonObject keeps its keys sorted, giving id, likes,
    // media and then url, width. The absent removals leave no key behind.
    EXPECT_EQ(json, QByteArray(R"({"bookmarks":[{"id":"1","likes":0,"media":[{"url":"u","width":10}]}]})"));
    EXPECT_EQ(IngestPayload::decode(json), payload);
}

TEST(IngestPayloadDecoding, AcceptsOnlyWellFormedJson)
{
    struct Case {
        const char* json;
        bool accepted;
    };
    // The first case is used again after the loop by its index, so it must stay first. Many
    // refused values stand under the unknown key "x": skipping a value does not excuse it from
    // JSON's grammar or from valid UTF-8. In the accepted ones, 1e2 is the whole number 100, and
    // an escaped letter in "removals" still names that key.
    const Case cases[] = {
        {R"({"removals":["a\"b\\c\/d\b\f\n\r\t\u00e9\ud83d\ude00"]})", true},
        {"{\"removals\":[\"caf\xc3\xa9 \xf0\x9f\x98\x80\"]}", true},
        {"\xef\xbb\xbf{}", true},
        {"{\"x\":[1,-0,0.5,-1.5e-3,2E+10,true,false,null,{},[[]],\"s\"]}", true},
        {"{\n\t\"bookmarks\" : [ { \"id\" : \"1\" } ] \r\n}", true},
        {R"({"bookmarks":[{"id":"1","likes":1e2,"views":-0}]})", true},
        {"{\"r\\u0065movals\":[]}", true},
        // Not JSON.
        {"{", false},
        {"{}}", false},
        {"{}{}", false},
        {R"({"removals":["a",]})", false},
        {R"({"removals":["a"],})", false},
        {R"({'removals':[]})", false},
        {R"({removals:[]})", false},
        {R"({"x":01})", false},
        {R"({"x":+1})", false},
        {R"({"x":.5})", false},
        {R"({"x":1.})", false},
        {R"({"x":1e})", false},
        {R"({"x":NaN})", false},
        {R"({"x":Infinity})", false},
        {R"({"x":tru})", false},
        {R"({"x":nul})", false},
        {R"({"x":"\x"})", false},
        {R"({"x":"\u12"})", false},
        {"{\"x\":\"tab\there\"}", false},
        {"{\"x\":\"line\nbreak\"}", false},
        {"{\"x\":\"\xff\"}", false},
        {"{\"x\":\"\xc0\xaf\"}", false},           // overlong
        {"{\"x\":\"\xed\xa0\x80\"}", false},       // an encoded surrogate
        {"{\"x\":\"\xf4\x90\x80\x80\"}", false},   // above U+10FFFF
        {"{\"x\":\"\xe2\x82\"}", false},           // cut short
        {"{\"x\xff\":1}", false},
        {R"({"x":"unterminated})", false},
        {"{\"x\":1} \x01", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(IngestPayload::decode(QByteArray(c.json)).has_value(), c.accepted);
    }
    const auto decoded = IngestPayload::decode(QByteArray(cases[0].json));
    ASSERT_TRUE(decoded && decoded->removals);
    EXPECT_EQ(decoded->removals->at(0), QString::fromUtf8("a\"b\\c/d\b\f\n\r\t\u00e9\U0001F600"));
}

TEST(IngestPayloadDecoding, EscapedLoneSurrogatesBecomeReplacementCharacters)
{
    // What a browser writes for text cut in the middle of a surrogate pair.
    const auto payload =
        IngestPayload::decode(QByteArray(R"({"bookmarks":[{"id":"1","text":"cut \ud83d","url":"\ude00x"}]})"));
    // A high surrogate with nothing after it and a low one with nothing before it each become
    // U+FFFD, and the post is kept. The same kind of surrogate written as raw bytes is refused in
    // the table above.
    ASSERT_TRUE(payload && payload->bookmarks);
    EXPECT_EQ(payload->bookmarks->at(0).text, QString::fromUtf8("cut \uFFFD"));
    EXPECT_EQ(payload->bookmarks->at(0).url, QString::fromUtf8("\uFFFDx"));
}

TEST(IngestPayloadDecoding, TheLastOfARepeatedKeyCounts)
{
    struct Case {
        const char* bookmark;
        bool accepted;
    };
    // Types are judged on the last value alone: "x" followed by 3 passes, 3 followed by "x" does
    // not. A final null makes the member missing, which is harmless for media but refuses the post
    // when the member is the id.
    const Case cases[] = {
        {R"({"id":"1","likes":"x","likes":3})", true},
        {R"({"id":"1","likes":3,"likes":"x"})", false},
        {R"({"id":null,"id":"1"})", true},
        {R"({"id":"1","id":null})", false},
        {R"({"id":"1","author":[],"author":{"name":"A"}})", true},
        {R"({"id":"1","media":[null],"media":null})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bookmark);
        const auto payload = IngestPayload::decode(QByteArray("{\"bookmarks\":[") + c.bookmark + "]}");
        EXPECT_EQ(payload.has_value(), c.accepted);
    }
    const auto payload =
        IngestPayload::decode(QByteArray(R"({"bookmarks":[{"id":"1","likes":"x","likes":3,"text":"a","text":null}]})"));
    ASSERT_TRUE(payload && payload->bookmarks);
    EXPECT_EQ(payload->bookmarks->at(0).likes, 3);
    // The later null clears the earlier "a" instead of leaving it in place.
    EXPECT_EQ(payload->bookmarks->at(0).text, std::nullopt);
}

TEST(IngestPayloadDecoding, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // The enclosing object adds one level, so depth 500 means 501 levels in all. The text is
    // balanced and valid at any depth, so a refusal can come only from the nesting limit.
    const auto nested = [](int depth) { return "{\"x\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}"; };
    EXPECT_TRUE(IngestPayload::decode(nested(500)).has_value());
    EXPECT_FALSE(IngestPayload::decode(nested(100000)).has_value());
    // Never closed, so it is refused in any case; what matters is that decode returns instead of
    // overflowing the stack on the way down.
    EXPECT_FALSE(IngestPayload::decode(QByteArray(100000, '[')).has_value());
}
