/*
 * Puts the server under load in two ways: a refused request with a huge body, and an ingest whose
 * decoding is held up. The first test measures the process's own peak memory while a second thread
 * sends; the second parks the decoder on a condition variable and checks that pings still get
 * through and that the waiting bodies are answered afterwards.
 */
#include "SyncServerFixture.h"

#include <QFile>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   5120 kB" loses its prefix and padding, and the first word left
        // is 5120.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the peak figure afresh from the current resident size.
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

}   // namespace

TEST_F(SyncServerTest, RefusedLargeRequestIsAnsweredWithoutKeepingItsBody)
{
    SyncLimits limits;
    limits.drainTimeout = std::chrono::milliseconds(60'000);   // the whole body is drained, never reset
    startServer(limits);
    if (!resetPeak())
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    const qint64 before = statusKiB("VmRSS");
    ASSERT_GT(before, 0);

    constexpr int chunks = 200;
    const QByteArray chunk(1024 * 1024, 'x');
    RawClient client(port);
    ASSERT_TRUE(client.send("POST /ingest HTTP/1.1\r\nOrigin: https://evil.example\r\nContent-Length: "
                            + QByteArray::number(qint64(chunks) * chunk.size()) + "\r\n\r\n"));
    std::atomic<int> sent{0};
    // Sending blocks whenever the socket buffers are full, so it runs beside the read on the main
    // thread; each thread uses its own direction of the one socket.
    std::thread sender([&] {
        for (int i = 0; i < chunks && client.send(chunk); ++i)
            ++sent;
    });
    const QByteArray reply = client.readAll(30'000);
    sender.join();
    EXPECT_EQ(reply, forbiddenReply);
    EXPECT_EQ(sent.load(), chunks);
    const qint64 peak = statusKiB("VmHWM");
    // The body is 200 MiB and the bound 20 MiB, so a server that kept it would go far past the
    // limit.
    EXPECT_LT(peak - before, 20 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(SyncServerTest, PingsAreAnsweredWhileAnIngestBodyDecodes)
{
    std::mutex mutex;
    std::condition_variable changed;
    int decoding = 0;
    bool release = false;
    decodeHook = [&] {
        std::unique_lock lock(mutex);
        ++decoding;
        changed.notify_all();
        // Waiting gives up the mutex, so decodes() can still lock it. Once release is set it stays
        // set, and the second body passes straight through.
        changed.wait(lock, [&] { return release; });
    };
    startServer();
    const auto decodes = [&] {
        std::lock_guard lock(mutex);
        return decoding;
    };

    RawClient first(port);
    ASSERT_TRUE(first.send(post("/ingest", R"({"removals":["1","2"]})")));
    RawClient second(port);
    ASSERT_TRUE(second.send(post("/ingest", "not json")));
    // The pings below prove something only once a body is held in the decoder.
    ASSERT_TRUE(waitUntil([&] { return decodes() == 1; }, 3000));

    server->setWantsSync(true);
    EXPECT_EQ(exchange("GET /ping HTTP/1.1\r\n\r\n"), pingReply(true));
    EXPECT_EQ(exchange("GET /ping HTTP/1.1\r\n\r\n"), pingReply(false));
    EXPECT_EQ(first.read(50), QByteArray());
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(decodes(), 1);   // one body at a time, in the order the requests completed

    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    EXPECT_EQ(first.readAll(), ingestReply(0, 0, 2));
    EXPECT_EQ(second.readAll(), badJsonReply);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(decodes(), 2);
}
