#include "Models/IngestParts.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace tallowpin;

namespace {

// Every part of `parts` at `maxPosts` a time, concatenated; the sizes of the parts in `sizes`.
QList<IngestBookmark> drain(IngestParts& parts, qsizetype maxPosts, QList<qsizetype>* sizes = nullptr)
{
    QList<IngestBookmark> all;
    while (!parts.atEnd()) {
        const QList<IngestBookmark> part = parts.next(maxPosts);
        EXPECT_FALSE(part.isEmpty()) << "an empty part before the end";
        EXPECT_LE(part.size(), maxPosts);
        if (sizes)
            sizes->append(part.size());
        all += part;
    }
    EXPECT_TRUE(parts.next(maxPosts).isEmpty());
    return all;
}

}   // namespace

// Read part by part, a payload gives exactly what the whole decode gives, and is refused exactly where
// the whole decode refuses it.
TEST(IngestParts, ReadInPartsGivesWhatTheWholeDecodeGives)
{
    const char* payloads[] = {
        // Accepted.
        "{}",
        R"({"bookmarks":[]})",
        " \r\n\t{ \"bookmarks\" : [ ] } \n",
        R"({"bookmarks":null,"removals":null})",
        R"({"bookmarks":[{"id":"1"}]})",
        R"({"bookmarks":[{"id":"1"},{"id":"2"},{"id":"3"},{"id":"4"},{"id":"5"}],"removals":["9"]})",
        "{\n  \"bookmarks\" : [\n    { \"id\" : \"1\" } ,\n\t{\"id\":\"2\"}\r\n ,{\"id\":\"3\"}  ]  \n}",
        "\xef\xbb\xbf{\"bookmarks\":[{\"id\":\"bom\"}]}",
        // Brackets, braces, commas and quotes inside strings; escapes; unicode.
        R"({"bookmarks":[{"id":"1","text":"] }, {\"id\":\"x\"} [ ,"},{"id":"2","text":"\\\"]\\"}]})",
        R"({"bookmarks":[{"id":"a\"b\\c\/d\b\f\n\r\t\u00e9\ud83d\ude00","text":"cut \ud83d"}]})",
        "{\"bookmarks\":[{\"id\":\"caf\xc3\xa9\",\"text\":\"\xf0\x9f\x98\x80 \xe2\x82\xac\"}]}",
        // Nested arrays and objects inside a post, known and unknown.
        R"({"bookmarks":[{"id":"1","extra":{"a":[[{"b":"]"}],{}]},"media":[{"url":"u","x":[1,{"y":[]}]}],
            "quoted":{"id":"2","author":{"name":"Q"},"media":[{"url":"v"}]}},{"id":"2"}]})",
        // Other members before and after the list, the list not first.
        R"({"x":[{"id":"no"}],"removals":["a","b"],"bookmarks":[{"id":"1"},{"id":"2"}],"y":{"bookmarks":[]}})",
        // The last of a repeated key counts.
        R"({"bookmarks":[{"id":"first"}],"bookmarks":[{"id":"1"},{"id":"2"}]})",
        R"({"bookmarks":[{"id":"first"}],"bookmarks":null})",
        R"({"bookmarks":[{"id":7}],"bookmarks":[{"id":"1"}]})",
        R"({"bookmarks":null,"bookmarks":[{"id":"1"}]})",
        R"({"b\u006fokmarks":[{"id":"escaped key"}]})",
        // Ids with a NUL are left out, wherever they stand.
        R"({"bookmarks":[{"id":"a\u0000b"},{"id":"1"},{"id":"\u0000"},{"id":"\u0000"},{"id":"2"},{"id":"c\u0000"}],
            "removals":["x\u0000","y"]})",
        R"({"bookmarks":[{"id":"\u0000"},{"id":"\u0000"}]})",
        // Refused: not JSON, truncated, trailing garbage, the wrong type at the top or under a known key.
        "",
        "[]",
        R"([{"id":"1"}])",
        "null",
        R"("bookmarks")",
        R"({"bookmarks":[{"id":"1"}]} trailing)",
        R"({"bookmarks":[{"id":"1"}]}})",
        R"({"bookmarks":[{"id":"1"}]}{})",
        R"({"bookmarks":[{"id":"1"},{"id":"2"})",
        R"({"bookmarks":[{"id":"1"},{"id":"2")",
        R"({"bookmarks":[{"id":"1"},)",
        R"({"bookmarks":[{"id":"1"},]})",
        R"({"bookmarks":[{"id":"1"} {"id":"2"}]})",
        R"({"bookmarks":[{"id":"1","text":"unterminated]})",
        R"({"bookmarks":{"id":"1"}})",
        R"({"bookmarks":[{"id":"1"},null]})",
        R"({"bookmarks":[{"id":"1"},{"text":"no id"}]})",
        R"({"bookmarks":[{"id":"1"},{"id":"2","likes":"12"}]})",
        R"({"bookmarks":[{"id":"1"}],"bookmarks":[{"id":"2","partial":"yes"}]})",
        R"({"bookmarks":[{"id":"1"}],"removals":[1]})",
        "{\"bookmarks\":[{\"id\":\"1\",\"text\":\"\xff\"}]}",
        R"({"bookmarks":[{"id":"1"}],"x":01})",
    };
    QList<QByteArray> texts(std::begin(payloads), std::end(payloads));
    // Nesting inside a post at the deepest the whole text allows, and one level deeper.
    for (const int depth : {509, 510})
        texts.append(R"({"bookmarks":[{"id":"1"},{"id":"2","x":)" + QByteArray(depth, '[') + QByteArray(depth, ']')
                     + "}]}");
    for (const QByteArray& json : texts) {
        SCOPED_TRACE(json.left(200).toStdString());
        const std::optional<IngestPayload> whole = IngestPayload::decode(json);
        for (const qsizetype maxPosts : {1, 2, 3, 1000}) {
            SCOPED_TRACE(maxPosts);
            std::optional<IngestParts> parts = IngestParts::read(json);
            ASSERT_EQ(parts.has_value(), whole.has_value());
            if (!whole)
                continue;
            EXPECT_EQ(parts->removals(), whole->removals);
            EXPECT_EQ(parts->hasBookmarks(), whole->bookmarks.has_value());
            const QList<IngestBookmark> expected = whole->bookmarks.value_or(QList<IngestBookmark>());
            EXPECT_EQ(parts->postCount(), expected.size());
            EXPECT_EQ(drain(*parts, maxPosts), expected);
        }
    }
    // The table holds both answers of each kind: the deepest nesting taken, one level more refused.
    EXPECT_TRUE(IngestPayload::decode(texts[texts.size() - 2]));
    EXPECT_FALSE(IngestPayload::decode(texts.back()));
}

TEST(IngestParts, PartsAreAsLargeAsAskedUntilTheLast)
{
    QByteArray json = R"({"bookmarks":[)";
    for (int i = 0; i < 10; ++i)
        json += (i ? "," : "") + QByteArray(R"({"id":")") + QByteArray::number(i) + R"("})";
    json += "]}";
    std::optional<IngestParts> parts = IngestParts::read(json);
    ASSERT_TRUE(parts);
    QList<qsizetype> sizes;
    const QList<IngestBookmark> all = drain(*parts, 4, &sizes);
    EXPECT_EQ(sizes, (QList<qsizetype>{4, 4, 2}));
    ASSERT_EQ(all.size(), 10);
    EXPECT_EQ(all.back().id, QStringLiteral("9"));

    // Posts left out do not make a part short or empty.
    parts =
        IngestParts::read(R"({"bookmarks":[{"id":"\u0000"},{"id":"1"},{"id":"\u0000"},{"id":"\u0000"},{"id":"2"}]})");
    ASSERT_TRUE(parts);
    sizes.clear();
    drain(*parts, 1, &sizes);
    EXPECT_EQ(sizes, (QList<qsizetype>{1, 1}));
}

TEST(IngestParts, ADecodedPayloadIsOnePart)
{
    IngestPayload payload;
    payload.bookmarks = QList<IngestBookmark>(5);
    for (qsizetype i = 0; i < 5; ++i)
        (*payload.bookmarks)[i].id = QString::number(i);
    payload.removals = QList<QString>{QStringLiteral("r")};
    IngestParts parts = IngestParts::of(payload);
    EXPECT_EQ(parts.postCount(), 5);
    EXPECT_TRUE(parts.hasBookmarks());
    EXPECT_EQ(parts.removals(), payload.removals);
    EXPECT_EQ(parts.next(2), *payload.bookmarks);
    EXPECT_TRUE(parts.atEnd());

    IngestParts empty = IngestParts::of(IngestPayload{});
    EXPECT_TRUE(empty.atEnd());
    EXPECT_FALSE(empty.hasBookmarks());
    EXPECT_TRUE(empty.next(10).isEmpty());
}

// Texts longer than the steps a long string is read in come out whole and exact, whatever falls on a
// step's edge (a character of several bytes, an escape, a byte order mark at the start), read in parts
// or whole; the text handed back to the system as it is read changes nothing of the posts after it.
TEST(IngestParts, LongTextsReadInStepsComeOutExact)
{
    const qsizetype long1 = 9 * 1024 * 1024 + 3;
    struct Case {
        const char* name;
        QString text;
    };
    QString ascii(long1, u'a');
    QString wide;
    QString escaped;
    for (qsizetype i = 0; wide.size() < long1; ++i) {
        wide += (i % 7 == 0) ? QStringLiteral("\u00E9\u6F22\U0001F600") : QStringLiteral("word ");
        escaped += (i % 7 == 0) ? QStringLiteral("\u00E9\"\\\n") : QStringLiteral("word ");
    }
    const Case cases[] = {
        {"ASCII only", ascii},
        {"characters of 2 to 4 bytes in one long run", QStringLiteral("\uFEFF") + wide},
        {"escapes now and then", escaped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IngestBookmark first;
        first.id = QStringLiteral("1");
        first.text = c.text;
        IngestBookmark second;
        second.id = QStringLiteral("2");
        second.text = QStringLiteral("after");
        IngestPayload payload;
        payload.bookmarks = QList<IngestBookmark>{first, second};
        const QByteArray json = QJsonDocument(payload.toJson()).toJson(QJsonDocument::Compact);

        const std::optional<IngestPayload> whole = IngestPayload::decode(json);
        ASSERT_TRUE(whole);
        ASSERT_EQ(whole->bookmarks->size(), 2);
        EXPECT_TRUE(whole->bookmarks->at(0).text == c.text);
        std::optional<IngestParts> parts = IngestParts::read(json);
        ASSERT_TRUE(parts);
        const QList<IngestBookmark> posts = drain(*parts, 1);
        ASSERT_EQ(posts.size(), 2);
        EXPECT_TRUE(posts[0].text == c.text);
        EXPECT_EQ(posts[1].text, QStringLiteral("after"));
    }
}
