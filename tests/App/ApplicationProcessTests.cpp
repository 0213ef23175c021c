#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>

#include <sqlite3.h>

namespace tallowpin {
namespace {

using test::waitUntil;

// A loopback port that was free a moment ago.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

struct CurlResult {
    int exitCode = -1;
    QByteArray output;
};

CurlResult curl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/curl"), arguments);
    if (!process.waitForStarted())
        return {};
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000);
    return {process.exitCode(), process.readAllStandardOutput()};
}

int countRows(const QString& databasePath, const char* sql)
{
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

// The built application, started as a user would start it, in a home folder of its own.
// Enabled once start-up and ingest are wired into the state.
TEST(ApplicationProcessTest, DISABLED_ListensOnLoopbackAndStoresWhatIsPostedInTheHomeLibrary)
{
    const QString binary = qEnvironmentVariable("TALLOWPIN_BINARY_DIR") + QStringLiteral("/src/tallowpin");
    if (!QFileInfo(binary).isExecutable())
        GTEST_SKIP() << "the application is not built at " << binary.toStdString();
    if (!QFile::exists(QStringLiteral("/usr/bin/curl")))
        GTEST_SKIP() << "curl is not installed";

    test::TempFolder home;
    ASSERT_TRUE(home.isValid());
    const quint16 port = freePort();
    ASSERT_NE(port, 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.remove(QString::fromLatin1(variable));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TALLOWPIN_SYNC_PORT"), QString::number(port));
    // The run is ended from outside; leak reports of a killed process say nothing.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));

    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(binary, {});
    ASSERT_TRUE(app.waitForStarted());

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    CurlResult ping;
    ASSERT_TRUE(waitUntil(
        [&] {
            ping = curl({QStringLiteral("-s"), base + QStringLiteral("/ping")});
            return ping.exitCode == 0 || app.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_EQ(app.state(), QProcess::Running) << "the application ended early";
    EXPECT_EQ(ping.output, QByteArray(R"({"ok":true,"app":"Tallowpin","wantsSync":false})"));

    // Loopback only: no other address of this machine answers on the port.
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        QTcpSocket socket;
        socket.connectToHost(address, port);
        EXPECT_FALSE(socket.waitForConnected(2000)) << address.toString().toStdString();
    }

    QFile payload(home.filePath(QStringLiteral("payload.json")));
    ASSERT_TRUE(payload.open(QIODevice::WriteOnly));
    payload.write(R"({"bookmarks":[{"id":"1850000000000000001","url":"https://x.com/someone/status/1850000000000000001",)"
                  R"("text":"Saved from the browser","author":{"name":"Someone","handle":"someone"}},)"
                  R"({"id":"1850000000000000002","text":"Another one"}]})");
    payload.close();
    const CurlResult posted = curl({QStringLiteral("-s"), QStringLiteral("-H"),
                                    QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
                                    QLatin1Char('@') + payload.fileName(), base + QStringLiteral("/ingest")});
    EXPECT_EQ(posted.exitCode, 0);
    EXPECT_EQ(posted.output, QByteArray(R"({"ok":true,"inserted":2,"updated":0,"removed":0})"));

    const QString database = home.path() + QStringLiteral("/.local/share/Tallowpin/tallowpin.sqlite");
    ASSERT_TRUE(QFileInfo::exists(database));
    EXPECT_EQ(countRows(database, "SELECT COUNT(*) FROM bookmark"), 2);
    EXPECT_EQ(countRows(database, "SELECT COUNT(*) FROM bookmark WHERE text = 'Saved from the browser'"), 1);

    app.terminate();
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished(5000);
    }
}

} // namespace
} // namespace tallowpin
