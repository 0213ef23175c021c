// The sync endpoint: pings over new connections, and an ingest of 1,000 posts from its first byte to the
// decoded payload in the ingest handler; plus decoding and mapping alone.

#include "Models/IngestPayload.h"
#include "Sync/SyncServer.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tallowpin;

namespace {

using Clock = std::chrono::steady_clock;

// A batch like the extension sends: 1,000 posts of about 560 bytes each, with authors, media, links and
// now and then a quoted post.
QByteArray thousandPosts()
{
    static const QByteArray json = [] {
        static const char* const words[] = {"design", "light", "studio", "type", "colour", "print", "poster", "grid",
                                            "motion", "brand", "sketch", "paper", "ink", "form", "space", "detail"};
        QJsonArray bookmarks;
        for (int i = 0; i < 1000; ++i) {
            const QString id = QString::number(1790000000000000000LL + i * 7919LL);
            QString text;
            for (int w = 0; text.size() < 40 + (i % 5) * 10; ++w)
                text += QLatin1String(words[(i + w * 3) % 16]) + QLatin1Char(' ');
            QJsonObject author{{"id", QString::number(40000 + i % 97)},
                               {"name", QStringLiteral("Author %1").arg(i % 97)},
                               {"handle", QStringLiteral("author_%1").arg(i % 97)},
                               {"avatar", QStringLiteral("https://pbs.example/a/%1.jpg").arg(i % 97)}};
            QJsonArray media{QJsonObject{{"type", i % 4 == 0 ? "video" : "photo"},
                                         {"url", QStringLiteral("https://pbs.example/m/%1.jpg").arg(id)},
                                         {"width", 1200},
                                         {"height", 675 + i % 3}}};
            QJsonObject post{{"id", id},
                             {"url", QStringLiteral("https://x.com/author_%1/status/%2").arg(i % 97).arg(id)},
                             {"text", text.trimmed()},
                             {"lang", i % 9 == 0 ? "de" : "en"},
                             {"createdAt", "Wed Oct 10 20:19:24 +0000 2018"},
                             {"capturedAt", "2024-03-01T12:30:45.123Z"},
                             {"likes", i * 3},
                             {"reposts", i % 50},
                             {"replies", i % 20},
                             {"views", i * 101},
                             {"author", author},
                             {"media", media},
                             {"links", QJsonArray{}}};
            if (i % 3 == 0)
                post.insert("links", QJsonArray{QJsonObject{{"short", "https://t.co/abc"},
                                                            {"expanded", "https://example.com/"},
                                                            {"display", "example.com"}}});
            if (i % 10 == 0)
                post.insert("quoted", QJsonObject{{"id", "1700000000000000000"}, {"text", "quoted"}, {"author", author}});
            bookmarks.append(post);
        }
        return QJsonDocument(QJsonObject{{"bookmarks", bookmarks}}).toJson(QJsonDocument::Compact);
    }();
    return json;
}

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0 && errno != EINTR)
            return false;
        sent += std::max<ssize_t>(n, 0);
    }
    return true;
}

// Reads until the server closes; the number of bytes read.
qsizetype readToEnd(int fd)
{
    char chunk[4096];
    qsizetype total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0)
            total += n;
        else if (n == 0 || errno != EINTR)
            return total;
    }
}

void BM_PingsOverNewConnections(benchmark::State& state)
{
    SyncServer server(nullptr);
    server.start(0);
    const QByteArray request = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n\r\n";
    for (auto _ : state) {
        const int fd = connectTo(server.port());
        if (fd < 0 || !sendAll(fd, request) || readToEnd(fd) == 0) {
            state.SkipWithError("ping failed");
            break;
        }
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PingsOverNewConnections)->UseRealTime()->MinTime(2.0);

// From the first byte sent to the handler holding the decoded payload; the handler runs on this (the main)
// thread, which does nothing but run its event loop meanwhile.
void BM_IngestThousandPostsFirstByteToHandler(benchmark::State& state)
{
    const QByteArray body = thousandPosts();
    std::atomic<Clock::time_point::rep> handed{0};
    qsizetype posts = 0;
    SyncServer server([&](const IngestPayload& payload) {
        handed.store(Clock::now().time_since_epoch().count());
        posts = payload.bookmarks ? payload.bookmarks->size() : 0;
        return QtFuture::makeReadyFuture(SyncServer::IngestOutcome(IngestResult{int(posts), 0, 0}));
    });
    server.start(0);
    const QByteArray request = "POST /ingest HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;

    for (auto _ : state) {
        handed.store(0);
        std::atomic<Clock::time_point::rep> firstByte{0};
        std::atomic<bool> ok{false};
        std::thread client([&] {
            const int fd = connectTo(server.port());
            if (fd < 0)
                return;
            firstByte.store(Clock::now().time_since_epoch().count());
            ok = sendAll(fd, request) && readToEnd(fd) > 0;
            ::close(fd);
        });
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (handed.load() == 0 && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::yield();
        }
        // The reply goes out once the handler's answer reaches the endpoint's thread.
        client.join();
        if (!ok || handed.load() == 0 || posts != 1000) {
            state.SkipWithError("ingest failed");
            break;
        }
        state.SetIterationTime(double(handed.load() - firstByte.load()) / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * request.size());
    state.counters["payload_KB"] = double(body.size()) / 1024.0;
}
BENCHMARK(BM_IngestThousandPostsFirstByteToHandler)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DecodeThousandPosts(benchmark::State& state)
{
    const QByteArray body = thousandPosts();
    for (auto _ : state) {
        auto payload = IngestPayload::decode(body);
        if (!payload || payload->bookmarks->size() != 1000) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(payload);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_DecodeThousandPosts)->Unit(benchmark::kMillisecond);

void BM_MapThousandPosts(benchmark::State& state)
{
    const auto payload = IngestPayload::decode(thousandPosts());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        QList<Bookmark> bookmarks;
        bookmarks.reserve(payload->bookmarks->size());
        for (const IngestBookmark& b : *payload->bookmarks)
            bookmarks.append(b.toBookmark(now));
        benchmark::DoNotOptimize(bookmarks);
    }
}
BENCHMARK(BM_MapThousandPosts)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
