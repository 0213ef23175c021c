/*
 * Runs the real curl program against the server, to check that an ordinary HTTP client understands
 * its replies. The requests go from ping to ingest to a failing store, and the last one reuses the
 * payload file and arguments built for the first ingest. Without curl at its fixed path the test
 * is skipped.
 */
#include "SyncServerFixture.h"

#include <QFile>
#include <QProcess>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// Runs curl with `arguments` and returns what it wrote; the event loop keeps running meanwhile.
QByteArray curl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/curl"), arguments);
    EXPECT_TRUE(process.waitForStarted());
    // Polling through waitUntil instead of blocking in waitForFinished lets handlers on the main
    // thread run, and an ingest is not answered until they have.
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return process.readAllStandardOutput();
}

}   // namespace

TEST_F(SyncServerTest, CurlPingsAndIngests)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/curl")))
        GTEST_SKIP() << "curl is not installed";
    startServer();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    server->setWantsSync(true);
    EXPECT_EQ(curl({QStringLiteral("-s"), base + QStringLiteral("/ping")}),
              QByteArray(R"({"ok":true,"app":"Tallowpin","wantsSync":true})"));
    EXPECT_EQ(curl({QStringLiteral("-s"), base + QStringLiteral("/ping")}),
              QByteArray(R"({"ok":true,"app":"Tallowpin","wantsSync":false})"));

    TempFolder folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("payload.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"bookmarks":[{"id":"1","text":"Hello from curl","createdAt":"Wed Oct 10 20:19:24 +0000 2018"},)"
               R"({"id":"2"}],"removals":["3"]})");
    // Closing flushes the buffered payload to the file before curl opens it.
    file.close();
    const QStringList postArguments{QStringLiteral("-s"),
                                    QStringLiteral("-H"),
                                    QStringLiteral("Content-Type: application/json"),
                                    QStringLiteral("--data-binary"),
                                    QLatin1Char('@') + file.fileName(),
                                    base + QStringLiteral("/ingest")};
    // The payload has two bookmarks and one removal, which gives inserted 2 and removed 1.
    EXPECT_EQ(curl(postArguments), QByteArray(R"({"ok":true,"inserted":2,"updated":0,"removed":1})"));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].bookmarks->at(0).toBookmark().text, QStringLiteral("Hello from curl"));

    // The whole reply as curl sees it, headers included.
    const QByteArray withHeaders = curl({QStringLiteral("-s"), QStringLiteral("-i"), base + QStringLiteral("/ping")});
    EXPECT_EQ(withHeaders, pingReply(false));

    // A store failure reaches curl as 500.
    deferReplies = true;
    // The curl helper returns only after the process exits, but here the reply is held back until
    // finish() is called, so the process is started by hand.
    QProcess process;
    // mid(1) drops the -s that is already in the list, and -w appends a space and the status,
    // hence the trailing 500.
    process.start(QStringLiteral("/usr/bin/curl"),
                  QStringList{QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral(" %{http_code}")}
                      + postArguments.mid(1));
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 1; }, 20000));
    finish(pending[0], std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray(R"({"ok":false,"error":"store failed"} 500)"));
}
