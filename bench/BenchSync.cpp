// The sync endpoint: pings over new connections, and an ingest of 1,000 posts from its first byte to the
// decoded payload in the ingest handler; plus decoding and mapping alone; how a well-behaved client fares
// while other local programs flood the endpoint with pings, hold connections with heads or bodies that
// never end, or ingest 64 batches at once; and the resident memory during a flood and during one body of
// the largest size taken. Each memory figure wants a process of its own: run it alone with
// --benchmark_filter (it refuses to run after another benchmark).

#include "Models/IngestPayload.h"
#include "Sync/SyncServer.h"
#include "support/BenchMain.h"
#include "support/LoopbackClient.h"
#include "support/ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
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
        static const char* const words[] = {"design", "light", "studio", "type",  "colour", "print",
                                            "poster", "grid",  "motion", "brand", "sketch", "paper",
                                            "ink",    "form",  "space",  "detail"};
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
                post.insert("links",
                            QJsonArray{QJsonObject{{"short", "https://t.co/abc"},
                                                   {"expanded", "https://example.com/"},
                                                   {"display", "example.com"}}});
            if (i % 10 == 0)
                post.insert("quoted",
                            QJsonObject{{"id", "1700000000000000000"}, {"text", "quoted"}, {"author", author}});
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
    const QByteArray request =
        "GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n\r\n";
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

// From the first byte sent to the handler holding the decoded payload; the handler runs on the endpoint's
// thread, while this (the main) thread does nothing but run its event loop.
void BM_IngestThousandPostsFirstByteToHandler(benchmark::State& state)
{
    const QByteArray body = thousandPosts();
    std::atomic<Clock::time_point::rep> handed{0};
    std::atomic<qsizetype> posts{0};
    SyncServer server([&](std::shared_ptr<IngestParts> parts) {
        posts = parts->postCount();
        handed.store(Clock::now().time_since_epoch().count());
        return QtFuture::makeReadyFuture(SyncServer::IngestOutcome(IngestResult{int(posts.load()), 0, 0}));
    });
    server.start(0);
    const QByteArray request = "POST /ingest HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
        + body;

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

// Misbehaving local peers on a thread of their own: `count` connections at once, each reopened as soon as
// the server closes it. A flooder sends a ping, reads the reply and closes; a slow head sends the first line
// of a request and then one more header line every second, never the blank line; a slow body sends a whole
// head announcing 1,000,000 bytes and then one byte a second; an ingester sends a batch of 1,000 posts
// and reads the reply.
class Abusers {
public:
    enum class Kind { pingFlood, slowHead, slowBody, ingest };

    Abusers(quint16 port, int count, Kind kind) : port_(port), count_(count), kind_(kind)
    {
        switch (kind_) {
        case Kind::pingFlood:
            first_ = "GET /ping HTTP/1.1\r\n\r\n";
            break;
        case Kind::slowHead:
            first_ = "GET /ping HTTP/1.1\r\n";
            break;
        case Kind::slowBody:
            first_ = "POST /ingest HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n{";
            break;
        case Kind::ingest:
            first_ = "POST /ingest HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: "
                + QByteArray::number(thousandPosts().size()) + "\r\n\r\n" + thousandPosts();
            break;
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Abusers()
    {
        stop_.store(true);
        thread_.join();
    }
    Abusers(const Abusers&) = delete;
    Abusers& operator=(const Abusers&) = delete;

    // Connections the server closed on them so far; of those, the ones closed without any reply, and the
    // ones answered 503.
    long closed() const { return closed_.load(); }
    long silent() const { return silent_.load(); }
    long busy() const { return busy_.load(); }

private:
    struct Peer {
        int fd = -1;
        Clock::time_point lastSend;
        QByteArray start;   // the first bytes of the reply
    };

    int open()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval timeout{kind_ == Kind::ingest ? 2 : 0, kind_ == Kind::ingest ? 0 : 200'000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !sendAll(fd, first_)) {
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
                    peer.start.clear();
                } else if (kind_ == Kind::slowHead && now - peer.lastSend > std::chrono::seconds(1)) {
                    ::send(peer.fd, "X-Pad: a\r\n", 10, MSG_NOSIGNAL);
                    peer.lastSend = now;
                } else if (kind_ == Kind::slowBody && now - peer.lastSend > std::chrono::seconds(1)) {
                    ::send(peer.fd, " ", 1, MSG_NOSIGNAL);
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
                    if (peers[i].start.size() < 16)
                        peers[i].start.append(chunk, std::min<ssize_t>(n, 16));
                }
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    ::close(peers[i].fd);
                    peers[i].fd = -1;
                    ++closed_;
                    if (peers[i].start.isEmpty())
                        ++silent_;
                    else if (peers[i].start.startsWith("HTTP/1.1 503"))
                        ++busy_;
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
    QByteArray first_;
    std::atomic<bool> stop_{false};
    std::atomic<long> closed_{0};
    std::atomic<long> silent_{0};
    std::atomic<long> busy_{0};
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

// Runs the main thread's event loop (where the ingest handler runs) until `done`, or for at most `limit`.
void pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// An ingest handler that takes as long as a store merge of a batch would (`delay`) before it answers.
SyncServer::IngestHandler slowStore(std::chrono::milliseconds delay)
{
    return [delay](std::shared_ptr<IngestParts> parts) {
        auto promise = std::make_shared<QPromise<SyncServer::IngestOutcome>>();
        promise->start();
        const int posts = int(parts->postCount());
        QTimer::singleShot(delay, [promise, posts] {
            promise->addResult(SyncServer::IngestOutcome(IngestResult{posts, 0, 0}));
            promise->finish();
        });
        return promise->future();
    };
}

// 100 pings of a well-behaved client, one after another on a thread of their own, while the abusers are at
// work; the goal is at least 95 answered within 1 s. Ingests take 100 ms each in the handler.
void pingsUnderAbuse(benchmark::State& state, Abusers::Kind kind)
{
    SyncServer server(slowStore(std::chrono::milliseconds(100)));
    server.start(0);
    const int abusers = int(state.range(0));
    int answered = 0;
    long closed = 0;
    long silent = 0;
    long busy = 0;
    for (auto _ : state) {
        Abusers peers(server.port(), abusers, kind);
        pumpUntil([] { return false; }, std::chrono::milliseconds(kind == Abusers::Kind::slowBody ? 3000 : 1000));
        std::atomic<int> count{0};
        std::atomic<bool> done{false};
        std::thread pinger([&] {
            for (int i = 0; i < 100; ++i) {
                if (pingAnsweredWithin(server.port(), std::chrono::milliseconds(1000)))
                    ++count;
            }
            done = true;
        });
        pumpUntil([&] { return done.load(); }, std::chrono::seconds(200));
        pinger.join();
        answered = count.load();
        closed = peers.closed();
        silent = peers.silent();
        busy = peers.busy();
    }
    state.counters["answered_within_1s_of_100"] = answered;
    state.counters["abuser_connections_closed"] = double(closed);
    state.counters["closed_without_reply"] = double(silent);
    state.counters["answered_busy"] = double(busy);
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

void BM_PingsDuringSlowBodies(benchmark::State& state)
{
    pingsUnderAbuse(state, Abusers::Kind::slowBody);
}
BENCHMARK(BM_PingsDuringSlowBodies)->Arg(200)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PingsDuringConcurrentIngests(benchmark::State& state)
{
    pingsUnderAbuse(state, Abusers::Kind::ingest);
}
BENCHMARK(BM_PingsDuringConcurrentIngests)
    ->Arg(64)
    ->Arg(80)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A memory figure is only the endpoint's when nothing ran before it in this process.
bool aloneInProcess(benchmark::State& state)
{
    static int runs = 0;
    if (++runs == 1)
        return true;
    state.SkipWithError("run this one alone, with --benchmark_filter, in a process of its own");
    return false;
}

// Lets the process settle for a second, then notes its resident size and starts the peak afresh from there;
// -1, with the benchmark skipped, when the peak cannot be reset.
double settleAndStartPeak(benchmark::State& state)
{
    pumpUntil([] { return false; }, std::chrono::milliseconds(1000));
    const double resident = residentMiB();
    if (!resetPeakResident()) {
        state.SkipWithError("the peak resident size cannot be reset here");
        return -1;
    }
    return resident;
}

// Resident memory before, at its peak during and 10 s after a 10 s flood of 500 ping connections.
void BM_MemoryAroundAPingFlood(benchmark::State& state)
{
    if (!aloneInProcess(state))
        return;
    SyncServer server(nullptr);
    server.start(0);
    for (auto _ : state) {
        const double before = settleAndStartPeak(state);
        if (before < 0)
            return;
        long closed = 0;
        {
            Abusers flood(server.port(), 500, Abusers::Kind::pingFlood);
            pumpUntil([] { return false; }, std::chrono::seconds(10));
            closed = flood.closed();
        }
        const double peak = peakResidentMiB();
        pumpUntil([] { return false; }, std::chrono::seconds(10));
        state.counters["before_MiB"] = before;
        state.counters["peak_MiB"] = peak;
        state.counters["after_10s_MiB"] = residentMiB();
        state.counters["flood_replies"] = double(closed);
    }
}
BENCHMARK(BM_MemoryAroundAPingFlood)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One post of the largest body, as the extension would send it; `i` makes its id and its text vary.
QByteArray postJson(qint64 i)
{
    static const char* const words[] = {"design", "light", "studio", "type", "colour", "print", "poster", "grid"};
    const QByteArray id = QByteArray::number(1790000000000000000LL + i);
    const QByteArray author = QByteArray::number(i % 997);
    QByteArray text;
    for (int w = 0; text.size() < 60 + (i % 7) * 20; ++w)
        text += QByteArray(words[(i + w) % 8]) + ' ';
    return R"({"id":")" + id + R"(","url":"https://x.com/author_)" + author + "/status/" + id + R"(","text":")"
        + text.trimmed()
        + R"(","lang":"en","createdAt":"Wed Oct 10 20:19:24 +0000 2018","capturedAt":"2024-03-01T12:30:45.123Z","likes":)"
        + QByteArray::number(i % 5000) + R"(,"reposts":3,"replies":1,"author":{"id":")" + author
        + R"(","name":"Author )" + author + R"(","handle":"author_)" + author + R"(","avatar":"https://pbs.example/a/)"
        + author + R"(.jpg"},"media":[{"type":"photo","url":"https://pbs.example/m/)" + id
        + R"(.jpg","width":1200,"height":675}],"links":[]})";
}

// Resident memory before, at its peak during and 10 s after one ingest body of exactly the largest size taken
// (256 MiB of posts). The client makes the body as it sends it, so that the figures hold the endpoint's
// copies only; the handler notes the resident size when the payload reaches it, then takes its posts in
// parts as the application does.
void BM_MemoryAroundTheLargestBody(benchmark::State& state)
{
    if (!aloneInProcess(state))
        return;
    constexpr qint64 cap = 256LL * 1024 * 1024;
    // How many posts fit, with "]}" and padding to the exact size.
    const QByteArray opening = R"({"bookmarks":[)";
    qint64 posts = 0;
    qint64 size = opening.size() + 2;
    for (;; ++posts) {
        const qint64 next = postJson(posts).size() + (posts ? 1 : 0);
        if (size + next > cap)
            break;
        size += next;
    }
    const qint64 padding = cap - size;

    std::atomic<double> atHandler{0};
    std::atomic<double> atDecode{0};
    std::atomic<double> peakAtDecode{0};
    std::atomic<double> peakAtHandler{0};
    std::atomic<qint64> handedPosts{0};
    // As the application takes it: part after part, each mapped to the stored records as a merge would,
    // and dropped before the next.
    SyncServer server([&](std::shared_ptr<IngestParts> parts) {
        atHandler = residentMiB();
        peakAtHandler = peakResidentMiB();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        qint64 taken = 0;
        while (!parts->atEnd()) {
            QList<Bookmark> records;
            for (const IngestBookmark& post : parts->next(4000))
                records.append(post.toBookmark(now));
            taken += records.size();
            benchmark::DoNotOptimize(records);
        }
        handedPosts = taken;
        return QtFuture::makeReadyFuture(SyncServer::IngestOutcome(IngestResult{int(taken), 0, 0}));
    });
    // The whole body has arrived and nothing of it is decoded yet: what the endpoint holds of it.
    server.setIngestDecodeHook([&] {
        atDecode = residentMiB();
        peakAtDecode = peakResidentMiB();
    });
    server.start(0);
    for (auto _ : state) {
        const double before = settleAndStartPeak(state);
        if (before < 0)
            return;
        std::atomic<bool> done{false};
        QByteArray reply;
        std::thread client([&] {
            const int fd = connectTo(server.port());
            bool ok = fd >= 0
                && sendAll(fd,
                           "POST /ingest HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: "
                               + QByteArray::number(cap) + "\r\n\r\n" + opening);
            QByteArray chunk;
            for (qint64 i = 0; ok && i < posts; ++i) {
                if (i)
                    chunk += ',';
                chunk += postJson(i);
                if (chunk.size() > 1024 * 1024 || i + 1 == posts) {
                    ok = sendAll(fd, chunk);
                    chunk.clear();
                }
            }
            if (ok)
                ok = sendAll(fd, "]}" + QByteArray(padding, ' '));
            if (ok)
                reply = readAll(fd);
            if (fd >= 0)
                ::close(fd);
            done = true;
        });
        pumpUntil([&] { return done.load(); }, std::chrono::seconds(300));
        client.join();
        const double peak = peakResidentMiB();
        if (!reply.startsWith("HTTP/1.1 200 OK") || handedPosts.load() != posts) {
            state.SkipWithError("the largest body was not taken");
            return;
        }
        pumpUntil([] { return false; }, std::chrono::seconds(10));
        state.counters["body_MiB"] = double(cap) / (1024.0 * 1024.0);
        state.counters["posts"] = double(posts);
        state.counters["before_MiB"] = before;
        state.counters["at_decode_MiB"] = atDecode.load();
        state.counters["at_handler_MiB"] = atHandler.load();
        state.counters["peak_at_decode_MiB"] = peakAtDecode.load();
        state.counters["peak_at_handler_MiB"] = peakAtHandler.load();
        state.counters["peak_MiB"] = peak;
        state.counters["after_10s_MiB"] = residentMiB();
    }
}
BENCHMARK(BM_MemoryAroundTheLargestBody)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
