#include "SyncServerFixture.h"

using namespace tallowpin;
using namespace tallowpin::test;

// A body at or above the parted size reaches the handler, checked whole, to be read in parts; a smaller one
// decoded whole. The reply is byte for byte the one the whole payload gets, and a body that does not decode
// never reaches the handler.
TEST_F(SyncServerTest, LargeBodiesReachThePartedHandlerInParts)
{
    SyncLimits limits;
    limits.partedBodyBytes = 80;
    takeParts = true;
    startServer(limits);

    struct Case {
        const char* name;
        QByteArray body;
        QByteArray reply;
        QList<qsizetype> parts;   // empty: the body is decoded whole
    };
    const Case cases[] = {
        {"small", R"({"bookmarks":[{"id":"1"},{"id":"2"}],"removals":["x"]})", ingestReply(2, 0, 1), {}},
        {"large",
         R"({"bookmarks":[{"id":"1","text":"]},{"},{"id":"2"},{"id":"3","x":[{"y":"\""}]},{"id":"4"},{"id":"5"}],)"
         R"("removals":["x","y"]})",
         ingestReply(5, 0, 2),
         {2, 2, 1}},
        {"large, no posts",
         R"({"removals":["a1","b2","c3","d4","e5","f6","g7","h8","i9","j10","k11","l12","m13","n14","o15","p16","q17"]})",
         ingestReply(0, 0, 17),
         {}},
        {"large, not JSON",
         R"({"bookmarks":[{"id":"1","text":"long enough to be taken in parts"},{"id":"2"},{"id":"3"})",
         badJsonReply,
         {}},
        {"large, last post without id",
         R"({"bookmarks":[{"id":"1","text":"long enough to be taken in parts"},{"id":"2"},{"text":"none"}]})",
         badJsonReply,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.body.size() >= limits.partedBodyBytes, QByteArrayView(c.name).startsWith("large"));
        received.clear();
        partSizes.clear();
        EXPECT_EQ(exchange(post("/ingest", c.body)), c.reply);
        const std::optional<IngestPayload> whole = IngestPayload::decode(c.body);
        if (!whole) {
            EXPECT_TRUE(received.isEmpty());
            EXPECT_TRUE(partSizes.isEmpty());
            continue;
        }
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received[0], *whole);
        if (c.body.size() >= limits.partedBodyBytes)
            EXPECT_EQ(partSizes, QList<QList<qsizetype>>{c.parts});
        else
            EXPECT_TRUE(partSizes.isEmpty());
    }
}

// A handler that takes a large body whole, however it was handed over, gets the payload the whole body
// decodes to.
TEST_F(SyncServerTest, LargeBodiesGoWholeToAHandlerThatTakesThemWhole)
{
    SyncLimits limits;
    limits.partedBodyBytes = 10;
    startServer(limits);
    const QByteArray body = R"({"bookmarks":[{"id":"1"},{"id":"2"},{"id":"3"}]})";
    EXPECT_EQ(exchange(post("/ingest", body)), ingestReply(3, 0, 0));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0], IngestPayload::decode(body));
    EXPECT_TRUE(partSizes.isEmpty());
}
