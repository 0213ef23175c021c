// The long import: the built application is started in a home folder of its own, 50,000 posts are
// posted to its endpoint in payloads of 200 while the pipeline enriches what arrived, and the program
// reports whether the process survived the import and the time after it, and how many posts it stored.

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

#include <algorithm>
#include <optional>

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

void import50000(benchmark::State& state)
{
    const QString binary = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tallowpin"));
    if (!QFileInfo(binary).isExecutable()) {
        state.SkipWithError("the application is not built next to this program");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tlp-soak-XXXXXX"));
        const quint16 port = freePort();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TALLOWPIN_PORT"), QString::number(port));
        QProcess app;
        app.setProcessEnvironment(environment);
        app.setStandardOutputFile(QProcess::nullDevice());
        app.setStandardErrorFile(QProcess::nullDevice());
        app.start(binary, {});
        bool listening = false;
        for (QDeadlineTimer deadline(60000); !listening && !deadline.hasExpired() && app.state() != QProcess::NotRunning;) {
            listening = bool(exchange(port, request(port, "GET", "/ping"), 1000));
            if (!listening)
                app.waitForFinished(50);
        }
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
            alive = app.state() == QProcess::Running && exchange(port, request(port, "GET", "/ping"));
            app.waitForFinished(200);
        }
        const int stored = storedPosts(home.path() + QStringLiteral("/.local/share/Tallowpin/tallowpin.sqlite"));
        state.counters["survived"] = alive && answered == postCount ? 1 : 0;
        state.counters["answered"] = answered;
        state.counters["stored"] = stored;
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(20000)) {
                app.kill();
                app.waitForFinished(10000);
            }
        }
        if (!alive || answered != postCount)
            state.SkipWithError(app.exitStatus() == QProcess::CrashExit ? "the application crashed during the import"
                                                                        : "the application stopped answering");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * postCount);
}
BENCHMARK(import50000)->Name("Import/50000 posts in payloads of 200")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
