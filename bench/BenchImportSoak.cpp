// The long import: the built application is started in a home folder of its own, 50,000 posts are
// posted to its endpoint in payloads of 200 while the pipeline enriches what arrived, and the program
// reports whether the process survived the import and the time after it, and how many posts it stored.
// The same application under large bodies: its resident memory around 128 clients posting 2 MiB bodies
// for 30 s and around one body of the largest size taken, and how every request of the load was
// answered. Each benchmark starts an application of its own (a fresh process).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sqlite3.h>

#include "support/LoopbackClient.h"
#include "support/ProcessMemory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int postCount = 50000;
constexpr int payloadSize = 200;

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// One request on a connection of its own; the body of a 200 answer, or nothing.
std::optional<QByteArray> exchange(quint16 port, const QByteArray& request, int timeoutMs = 60000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return std::nullopt;
    socket.write(request);
    QDeadlineTimer deadline(timeoutMs);
    QByteArray received;
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        received += socket.readAll();
    }
    received += socket.readAll();
    const qsizetype split = received.indexOf("\r\n\r\n");
    if (split < 0 || !received.startsWith("HTTP/1.1 200 "))
        return std::nullopt;
    return received.mid(split + 4);
}

QByteArray request(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& body = {})
{
    QByteArray head = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    if (!body.isEmpty())
        head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return head + "\r\n" + body;
}

QByteArray payload(int from)
{
    QByteArray body = "{\"bookmarks\":[";
    for (int i = from; i < from + payloadSize; ++i) {
        const QByteArray id = "17" + QByteArray::number(i).rightJustified(17, '0');
        if (i != from)
            body += ',';
        body += R"({"id":")" + id + R"(","url":"https://x.com/someone/status/)" + id + R"(","text":"Imported post )"
            + QByteArray::number(i) + R"(","author":{"name":"Someone","handle":"someone"}})";
    }
    return body + "]}";
}

int storedPosts(const QString& databasePath)
{
    sqlite3* db = nullptr;
    int value = -1;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM bookmark", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// The built application, started in a home folder of its own with the endpoint on a free port, and
// ended (terminated, else killed) when this goes.
class RunningApp {
public:
    // False, with the benchmark skipped, when the application is not built or does not answer a ping.
    bool start(benchmark::State& state)
    {
        const QString binary =
            QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tallowpin"));
        if (!QFileInfo(binary).isExecutable()) {
            state.SkipWithError("the application is not built next to this program");
            return false;
        }
        port_ = freePort();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral(".cache")));
        const QString runtime = home_.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TALLOWPIN_PORT"), QString::number(port_));
        app_.setProcessEnvironment(environment);
        app_.setStandardOutputFile(QProcess::nullDevice());
        app_.setStandardErrorFile(QProcess::nullDevice());
        app_.start(binary, {});
        bool listening = false;
        for (QDeadlineTimer deadline(60000);
             !listening && !deadline.hasExpired() && app_.state() != QProcess::NotRunning;) {
            listening = bool(exchange(port_, request(port_, "GET", "/ping"), 1000));
            if (!listening)
                app_.waitForFinished(50);
        }
        if (!listening)
            state.SkipWithError("the application did not answer");
        return listening;
    }

    ~RunningApp()
    {
        if (app_.state() != QProcess::NotRunning) {
            app_.terminate();
            if (!app_.waitForFinished(20000)) {
                app_.kill();
                app_.waitForFinished(10000);
            }
        }
    }

    quint16 port() const { return port_; }
    qint64 pid() const { return app_.processId(); }
    bool running() { return app_.state() == QProcess::Running; }
    bool crashed() const { return app_.exitStatus() == QProcess::CrashExit; }
    QString databasePath() const { return home_.path() + QStringLiteral("/.local/share/Tallowpin/tallowpin.sqlite"); }
    void waitMs(int ms) { app_.waitForFinished(ms); }

private:
    QTemporaryDir home_{QDir::tempPath() + QStringLiteral("/tlp-soak-XXXXXX")};
    QProcess app_;
    quint16 port_ = 0;
};

void import50000(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto app = std::make_unique<RunningApp>();
        const bool listening = app->start(state);
        const quint16 port = app->port();
        state.ResumeTiming();

        int answered = 0;
        for (int from = 0; listening && from < postCount; from += payloadSize) {
            if (!exchange(port, request(port, "POST", "/ingest", payload(from))))
                break;
            answered += payloadSize;
        }

        state.PauseTiming();
        // The enrichment of the imported posts goes on after the last answer; the process must stay up
        // through it.
        bool alive = listening;
        for (int i = 0; alive && i < 50; ++i) {
            alive = app->running() && exchange(port, request(port, "GET", "/ping"));
            app->waitMs(200);
        }
        const int stored = storedPosts(app->databasePath());
        state.counters["survived"] = alive && answered == postCount ? 1 : 0;
        state.counters["answered"] = answered;
        state.counters["stored"] = stored;
        const bool crashed = !app->running() && app->crashed();
        app.reset();
        if (listening && (!alive || answered != postCount))
            state.SkipWithError(crashed ? "the application crashed during the import"
                                        : "the application stopped answering");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * postCount);
}
BENCHMARK(import50000)
    ->Name("Import/50000 posts in payloads of 200")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// ---- Large bodies: the application's memory, and whether every request is answered ----

// A body of posts as the extension sends them, of about `bytes`; `pool` picks its ids, so that bodies of
// one pool bring the same posts again (merged after the first time), as a sync does.
QByteArray postsBody(int pool, qsizetype bytes)
{
    static const char* const words[] = {"design", "light", "studio", "type", "colour", "print", "poster", "grid"};
    QByteArray body = "{\"bookmarks\":[";
    for (int i = 0; body.size() < bytes - 600; ++i) {
        const QByteArray id =
            "18" + QByteArray::number(pool).rightJustified(3, '0') + QByteArray::number(i).rightJustified(14, '0');
        QByteArray text;
        for (int w = 0; text.size() < 60 + (i % 7) * 20; ++w)
            text += QByteArray(words[(i + w) % 8]) + ' ';
        if (i)
            body += ',';
        body += R"({"id":")" + id + R"(","url":"https://x.com/author_)" + QByteArray::number(i % 97) + "/status/" + id
            + R"(","text":")" + text.trimmed() + R"(","lang":"en","createdAt":"Wed Oct 10 20:19:24 +0000 2018",)"
            + R"("capturedAt":"2024-03-01T12:30:45.123Z","likes":)" + QByteArray::number(i % 5000)
            + R"(,"reposts":3,"replies":1,"author":{"id":")" + QByteArray::number(i % 97) + R"(","name":"Author )"
            + QByteArray::number(i % 97) + R"(","handle":"author_)" + QByteArray::number(i % 97) + R"("}})";
    }
    return body + "]}";
}

// How the requests of a load were answered.
struct Tally {
    std::atomic<long> sent{0};
    std::atomic<long> ok{0};
    std::atomic<long> tooLarge{0};
    std::atomic<long> busy{0};
    std::atomic<long> timedOut{0};
    std::atomic<long> other{0};
    std::atomic<long> unanswered{0};        // no reply at all
    std::atomic<long> cutWhileSending{0};   // the connection broke while the body was being sent
    std::atomic<long> notConnected{0};

    void publish(benchmark::State& state) const
    {
        state.counters["requests"] = double(sent.load());
        state.counters["answered_200"] = double(ok.load());
        state.counters["answered_413"] = double(tooLarge.load());
        state.counters["answered_503"] = double(busy.load());
        state.counters["answered_408"] = double(timedOut.load());
        state.counters["answered_other"] = double(other.load());
        state.counters["unanswered"] = double(unanswered.load());
        state.counters["cut_while_sending"] = double(cutWhileSending.load());
        state.counters["not_connected"] = double(notConnected.load());
    }
};

// One request on a connection of its own, sent whole before its answer is read, as a plain client does;
// the answer's first line decides how it counts. The status, or 0 without an answer.
int post(quint16 port, const QByteArray& head, const QByteArray& body, Tally& tally)
{
    using tallowpin::bench::connectTo;
    using tallowpin::bench::readAll;
    using tallowpin::bench::sendAll;
    const int fd = connectTo(port);
    if (fd < 0) {
        ++tally.notConnected;
        return 0;
    }
    const timeval limit{120, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ++tally.sent;
    if (!sendAll(fd, head) || !sendAll(fd, body))
        ++tally.cutWhileSending;
    const QByteArray reply = readAll(fd);
    ::close(fd);
    const int status = reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
    switch (status) {
    case 0:
        ++tally.unanswered;
        break;
    case 200:
        ++tally.ok;
        break;
    case 408:
        ++tally.timedOut;
        break;
    case 413:
        ++tally.tooLarge;
        break;
    case 503:
        ++tally.busy;
        break;
    default:
        ++tally.other;
        break;
    }
    return status;
}

QByteArray ingestHead(quint16 port, qint64 length)
{
    return "POST /ingest HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// The application's resident size, sampled every 20 ms while it lives, with its highest value.
class ResidentSampler {
public:
    explicit ResidentSampler(qint64 pid) : pid_(pid), thread_([this] { run(); }) {}
    ~ResidentSampler()
    {
        stop_ = true;
        thread_.join();
    }
    // The highest value since the last restart, the kernel's own peak included.
    double peak() const { return std::max(peak_.load(), tallowpin::bench::peakResidentMiB(pid_)); }
    void restart()
    {
        tallowpin::bench::resetPeakResident(pid_);
        peak_ = tallowpin::bench::residentMiB(pid_);
    }

private:
    void run()
    {
        while (!stop_) {
            const double now = tallowpin::bench::residentMiB(pid_);
            if (now > peak_)
                peak_ = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    qint64 pid_;
    std::atomic<bool> stop_{false};
    std::atomic<double> peak_{0};
    std::thread thread_;
};

// The resident size `seconds` after `since`, waited for.
double residentAfter(const RunningApp& app, std::chrono::steady_clock::time_point since, int seconds)
{
    std::this_thread::sleep_until(since + std::chrono::seconds(seconds));
    return tallowpin::bench::residentMiB(app.pid());
}

// The application settles after its start (a few seconds idle), then notes its resident size.
double settled(RunningApp& app)
{
    app.waitMs(5000);
    return tallowpin::bench::residentMiB(app.pid());
}

// The load: 128 clients, each posting one of `bodies` (client c the c-th, round) again and again for 30 s,
// waiting a second after a 503 as Retry-After asks.
void runLoad(quint16 port, const std::vector<QByteArray>& bodies, Tally& tally)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::thread> threads;
    for (size_t c = 0; c < 128; ++c) {
        threads.emplace_back([&, c] {
            const QByteArray& body = bodies[c % bodies.size()];
            const QByteArray head = ingestHead(port, body.size());
            while (std::chrono::steady_clock::now() < end) {
                if (post(port, head, body, tally) == 503)
                    std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

// The load above with bodies of 2 MiB (about 3,600 posts each, from 8 pools of ids, so that the posts come
// again and are merged, as a sync brings them); the application's resident size before, at its peak, and
// 1, 5 and 10 s after the last answer; and how every request was answered.
void BM_AppMemoryAroundConcurrentLargeBodies(benchmark::State& state)
{
    std::vector<QByteArray> bodies;
    for (int pool = 0; pool < 8; ++pool)
        bodies.push_back(postsBody(pool, 2 * 1024 * 1024));
    for (auto _ : state) {
        RunningApp app;
        if (!app.start(state))
            return;
        const quint16 port = app.port();
        const double before = settled(app);
        ResidentSampler sampler(app.pid());
        sampler.restart();
        Tally tally;
        runLoad(port, bodies, tally);
        const auto loadEnded = std::chrono::steady_clock::now();
        const double peak = sampler.peak();
        state.counters["before_MiB"] = before;
        state.counters["peak_MiB"] = peak;
        state.counters["after_1s_MiB"] = residentAfter(app, loadEnded, 1);
        state.counters["after_5s_MiB"] = residentAfter(app, loadEnded, 5);
        state.counters["after_10s_MiB"] = residentAfter(app, loadEnded, 10);
        state.counters["stored"] = storedPosts(app.databasePath());
        tally.publish(state);
        if (!app.running())
            state.SkipWithError("the application stopped during the load");
    }
}
BENCHMARK(BM_AppMemoryAroundConcurrentLargeBodies)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// One ingest body of exactly the largest size taken, 256 MiB, holding one post whose text fills it; the
// application's resident size before, at its peak up to the answer and within 5 s after it, and 10 s
// after the answer. With `afterLoad` the 128
// clients of the benchmark above run for 30 s first, and "before" is the size 10 s after them.
void BM_AppMemoryAroundTheLargestBody(benchmark::State& state)
{
    const bool afterLoad = state.range(0) != 0;
    constexpr qint64 cap = 256LL * 1024 * 1024;
    const QByteArray opening = R"({"bookmarks":[{"id":"1900000000000000001","text":")";
    const QByteArray closing = R"("}]})";
    QByteArray body;
    body.reserve(cap);
    body += opening;
    static const char* const words[] = {"design ", "light ", "studio ", "type ", "colour ", "print "};
    for (int w = 0; body.size() + 8 + closing.size() < cap; ++w)
        body += words[w % 6];
    body += QByteArray(cap - closing.size() - body.size(), 'x');
    body += closing;
    const std::vector<QByteArray> load{postsBody(0, 2 * 1024 * 1024)};
    for (auto _ : state) {
        RunningApp app;
        if (!app.start(state))
            return;
        const quint16 port = app.port();
        double before = settled(app);
        Tally tally;
        if (afterLoad) {
            runLoad(port, load, tally);
            state.counters["fresh_before_MiB"] = before;
            before = residentAfter(app, std::chrono::steady_clock::now(), 10);
        }
        ResidentSampler sampler(app.pid());
        sampler.restart();
        Tally large;
        const int status = post(port, ingestHead(port, body.size()), body, large);
        const auto answered = std::chrono::steady_clock::now();
        // Up to the answer: the endpoint and the store; after it, what the application does with the post
        // (the list's reload shows it, the pipeline enriches it).
        state.counters["peak_to_answer_MiB"] = sampler.peak();
        state.counters["at_answer_MiB"] = tallowpin::bench::residentMiB(app.pid());
        std::this_thread::sleep_until(answered + std::chrono::seconds(5));
        const double peak = sampler.peak();
        state.counters["body_MiB"] = double(cap) / (1024.0 * 1024.0);
        state.counters["before_MiB"] = before;
        state.counters["peak_MiB"] = peak;
        state.counters["after_10s_MiB"] = residentAfter(app, answered, 10);
        state.counters["status"] = status;
        if (afterLoad)
            tally.publish(state);
        if (status != 200)
            state.SkipWithError("the largest body was not taken");
    }
}
BENCHMARK(BM_AppMemoryAroundTheLargestBody)
    ->ArgName("afterLoad")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
