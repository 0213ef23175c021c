// The sync endpoint: pings over new connections, and an ingest of 1,000 posts from its first byte to the
// decoded payload in the ingest handler; plus decoding and mapping alone; and how a well-behaved client
// fares while hostile peers flood the endpoint with pings or hold connections with heads that never end.

#include "Models/IngestPayload.h"
#include "Sync/SyncServer.h"
#include "support/BenchMain.h"
#include "support/LoopbackClient.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tallowpin;
using namespace tallowpin::bench;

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

// Hostile peers on a thread of their own: `count` connections at once, each reopened as soon as the server
// closes it. A flooder sends a ping, reads the reply and closes; a slow head sends the first line of a
// request and then one more header line every second, never the blank line.
class Abusers {
public:
    enum class Kind { pingFlood, slowHead };

    Abusers(quint16 port, int count, Kind kind) : port_(port), count_(count), kind_(kind)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Abusers()
    {
        stop_.store(true);
        thread_.join();
    }
    Abusers(const Abusers&) = delete;
    Abusers& operator=(const Abusers&) = delete;

    // Connections the server closed on them so far.
    long closed() const { return closed_.load(); }

private:
    struct Peer {
        int fd = -1;
        Clock::time_point lastSend;
    };

    int open()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval timeout{0, 200'000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const QByteArray first = kind_ == Kind::pingFlood ? QByteArray("GET /ping HTTP/1.1\r\n\r\n")
                                                          : QByteArray("GET /ping HTTP/1.1\r\n");
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::send(fd, first.constData(), size_t(first.size()), MSG_NOSIGNAL) != first.size()) {
            ::close(fd);
            return -1;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return fd;
    }

    void run()
    {
        std::vector<Peer> peers(static_cast<size_t>(count_));
        std::vector<pollfd> fds(peers.size());
        while (!stop_.load()) {
            const auto now = Clock::now();
            for (size_t i = 0; i < peers.size(); ++i) {
                Peer& peer = peers[i];
                if (peer.fd < 0) {
                    peer.fd = open();
                    peer.lastSend = now;
                } else if (kind_ == Kind::slowHead && now - peer.lastSend > std::chrono::seconds(1)) {
                    ::send(peer.fd, "X-Pad: a\r\n", 10, MSG_NOSIGNAL);
                    peer.lastSend = now;
                }
                fds[i] = pollfd{peer.fd, POLLIN, 0};
            }
            if (::poll(fds.data(), nfds_t(fds.size()), 10) <= 0)
                continue;
            for (size_t i = 0; i < peers.size(); ++i) {
                if (peers[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char chunk[4096];
                ssize_t n;
                while ((n = ::recv(peers[i].fd, chunk, sizeof chunk, 0)) > 0) {
                }
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    ::close(peers[i].fd);
                    peers[i].fd = -1;
                    ++closed_;
                }
            }
        }
        for (const Peer& peer : peers)
            if (peer.fd >= 0)
                ::close(peer.fd);
    }

    quint16 port_;
    int count_;
    Kind kind_;
    std::atomic<bool> stop_{false};
    std::atomic<long> closed_{0};
    std::thread thread_;
};

// One ping from a well-behaved client: whether the whole reply arrived within `limit`.
bool pingAnsweredWithin(quint16 port, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval sendTimeout{time_t(limit.count() / 1000), suseconds_t((limit.count() % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray request = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n";
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && sendAll(fd, request)) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                break;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            reply.append(chunk, n);
        }
    }
    ::close(fd);
    return reply.startsWith("HTTP/1.1 200 OK") && reply.endsWith("}") && Clock::now() <= deadline;
}

// 100 pings of a well-behaved client, one after another, while the abusers are at work; the goal is at
// least 95 answered within 1 s.
void pingsUnderAbuse(benchmark::State& state, Abusers::Kind kind)
{
    SyncServer server(nullptr);
    server.start(0);
    const int abusers = int(state.range(0));
    int answered = 0;
    long closed = 0;
    for (auto _ : state) {
        Abusers peers(server.port(), abusers, kind);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));   // let them take their places
        answered = 0;
        for (int i = 0; i < 100; ++i) {
            if (pingAnsweredWithin(server.port(), std::chrono::milliseconds(1000)))
                ++answered;
        }
        closed = peers.closed();
    }
    state.counters["answered_within_1s_of_100"] = answered;
    state.counters["abuser_connections_closed"] = double(closed);
}

void BM_PingsDuringAPingFlood(benchmark::State& state)
{
    pingsUnderAbuse(state, Abusers::Kind::pingFlood);
}
BENCHMARK(BM_PingsDuringAPingFlood)->Arg(500)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PingsDuringSlowHeads(benchmark::State& state)
{
    pingsUnderAbuse(state, Abusers::Kind::slowHead);
}
BENCHMARK(BM_PingsDuringSlowHeads)->Arg(200)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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
