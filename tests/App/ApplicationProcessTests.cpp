#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>

#include <sqlite3.h>

#include <algorithm>
#include <optional>

namespace tallowpin {
namespace {

// A loopback port that was free a moment ago.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Ends the application however the test ends.
struct ProcessGuard {
    QProcess& process;
    ~ProcessGuard()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

// Waits until something accepts connections on 127.0.0.1 at `port`, the process ends, or the time
// runs out. Between attempts it waits on the process, so an early end is seen at once.
bool waitForListener(QProcess& process, quint16 port, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(500)) {
            socket.abort();
            return true;
        }
        process.waitForFinished(50);
    }
    return false;
}

struct HttpReply {
    QByteArray head;
    QByteArray body;
};

// Sends one request on a connection of its own and reads until the server closes it.
std::optional<HttpReply> exchange(quint16 port, const QByteArray& request, int timeoutMs = 20000)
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
    if (split < 0)
        return std::nullopt;
    return HttpReply{received.left(split), received.mid(split + 4)};
}

QByteArray hostHeader(quint16 port)
{
    return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
}

// Reads one whole number from a library opened read-only.
int readNumber(const QString& databasePath, const char* sql)
{
    sqlite3* db = nullptr;
    int value = -1;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// The environment of an application started as a user would start it, in a home folder of its own,
// with its endpoint moved to `port`.
QProcessEnvironment applicationEnvironment(const test::TempFolder& home, quint16 port)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral(".local/state")));
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TALLOWPIN_PORT"), QString::number(port));
    // The run is ended from outside; leak reports of a killed process say nothing.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return environment;
}

// The built application; the test programs are built next to it, and depend on it.
QString applicationBinary()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tallowpin"));
}

// Starts the application in `home` and waits until its endpoint listens on `port`.
::testing::AssertionResult startApplication(QProcess& app, const test::TempFolder& home, quint16 port)
{
    const QString binary = applicationBinary();
    if (!QFileInfo(binary).isExecutable())
        return ::testing::AssertionFailure() << "the application is not built at " << binary.toStdString();
    if (!home.isValid() || port == 0)
        return ::testing::AssertionFailure() << "no home folder or no free port";
    app.setProcessEnvironment(applicationEnvironment(home, port));
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.start(binary, {});
    if (!app.waitForStarted(20000))
        return ::testing::AssertionFailure() << "the application did not start";
    if (!waitForListener(app, port, 60000))
        return ::testing::AssertionFailure() << "the endpoint did not listen on " << port;
    return ::testing::AssertionSuccess();
}

std::optional<HttpReply> postIngest(quint16 port, const QByteArray& payload)
{
    return exchange(port,
                    "POST /ingest HTTP/1.1\r\n" + hostHeader(port) + "Content-Type: application/json\r\n"
                        + "Content-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n" + payload);
}

bool answersPing(quint16 port)
{
    const std::optional<HttpReply> ping = exchange(port, "GET /ping HTTP/1.1\r\n" + hostHeader(port) + "\r\n");
    return ping && ping->head.startsWith("HTTP/1.1 200 OK\r\n");
}

// The built application, started as a user would start it, in a home folder of its own, with its
// endpoint moved to a free port.
TEST(ApplicationProcessTest, ListensOnLoopbackAndStoresWhatIsPostedInTheHomeLibrary)
{
    test::TempFolder home;
    const quint16 port = freePort();
    QProcess app;
    ProcessGuard guard{app};
    ASSERT_TRUE(startApplication(app, home, port));
    ASSERT_EQ(app.state(), QProcess::Running) << "the application ended early";

    const std::optional<HttpReply> ping = exchange(port, "GET /ping HTTP/1.1\r\n" + hostHeader(port) + "\r\n");
    ASSERT_TRUE(ping);
    EXPECT_TRUE(ping->head.startsWith("HTTP/1.1 200 OK\r\n")) << ping->head.toStdString();
    EXPECT_EQ(ping->body, QByteArray(R"({"ok":true,"app":"Tallowpin","wantsSync":false})"));

    // Loopback only: no other address of this machine answers on the port.
    QList<QHostAddress> others = {QHostAddress(QHostAddress::LocalHostIPv6)};
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol)
            others.append(address);
    }
    for (const QHostAddress& address : others) {
        QTcpSocket socket;
        socket.connectToHost(address, port);
        EXPECT_FALSE(socket.waitForConnected(1000)) << address.toString().toStdString();
    }

    const QByteArray payload =
        R"({"bookmarks":[{"id":"1850000000000000001","url":"https://x.com/someone/status/1850000000000000001",)"
        R"("text":"Saved from the browser","author":{"name":"Someone","handle":"someone"}},)"
        R"({"id":"1850000000000000002","text":"Another one"}]})";
    const std::optional<HttpReply> posted = postIngest(port, payload);
    ASSERT_TRUE(posted);
    EXPECT_TRUE(posted->head.startsWith("HTTP/1.1 200 OK\r\n")) << posted->head.toStdString();
    EXPECT_EQ(posted->body, QByteArray(R"({"ok":true,"inserted":2,"updated":0,"removed":0})"));

    // The answer comes after the posts are stored, in the home folder's library.
    const QString database = home.path() + QStringLiteral("/.local/share/Tallowpin/tallowpin.sqlite");
    ASSERT_TRUE(QFileInfo::exists(database));
    EXPECT_EQ(readNumber(database, "SELECT COUNT(*) FROM bookmark"), 2);
    EXPECT_EQ(readNumber(database,
                         "SELECT COUNT(*) FROM bookmark WHERE id = '1850000000000000001'"
                         " AND text = 'Saved from the browser' AND author_handle = 'someone'"
                         " AND url = 'https://x.com/someone/status/1850000000000000001'"),
              1);
    EXPECT_EQ(readNumber(database, "SELECT COUNT(*) FROM bookmark WHERE id = '1850000000000000002'"), 1);
    EXPECT_EQ(app.state(), QProcess::Running);
}

// A first sync of a large bookmark list: thousands of posts in payloads of 200, while the pipeline
// enriches what arrived and answers the main thread after every post. The application stays up
// through the import and after it, and every post it answered for is in the library.
TEST(ApplicationProcessTest, SurvivesALargeImportAndStoresEveryAnsweredPost)
{
    constexpr int posts = 3000;
    constexpr int batch = 200;
    test::TempFolder home;
    const quint16 port = freePort();
    QProcess app;
    ProcessGuard guard{app};
    ASSERT_TRUE(startApplication(app, home, port));

    int answered = 0;
    for (int from = 0; from < posts; from += batch) {
        QByteArray payload = "{\"bookmarks\":[";
        for (int i = from; i < from + batch; ++i) {
            const QByteArray id = "19" + QByteArray::number(i).rightJustified(17, '0');
            if (i != from)
                payload += ',';
            payload += R"({"id":")" + id + R"(","url":"https://x.com/someone/status/)" + id
                + R"(","text":"Imported post )" + QByteArray::number(i)
                + R"(","author":{"name":"Someone","handle":"someone"}})";
        }
        payload += "]}";
        const std::optional<HttpReply> posted = postIngest(port, payload);
        ASSERT_TRUE(posted) << "no answer for the payload from post " << from
                            << (app.state() == QProcess::Running ? "" : " (the application ended)");
        ASSERT_TRUE(posted->head.startsWith("HTTP/1.1 200 OK\r\n")) << posted->head.toStdString();
        EXPECT_EQ(posted->body,
                  R"({"ok":true,"inserted":)" + QByteArray::number(batch) + R"(,"updated":0,"removed":0})");
        answered += batch;
    }

    // The enrichment of the imported posts goes on after the last answer; the application keeps
    // answering while it does.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(app.state(), QProcess::Running) << "the application ended after the import";
        ASSERT_TRUE(answersPing(port));
        app.waitForFinished(100);
    }
    const QString database = home.path() + QStringLiteral("/.local/share/Tallowpin/tallowpin.sqlite");
    EXPECT_EQ(readNumber(database, "SELECT COUNT(*) FROM bookmark WHERE id LIKE '19%'"), answered);
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_TRUE(answersPing(port));
}

}   // namespace
}   // namespace tallowpin
