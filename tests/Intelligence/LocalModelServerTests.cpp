/*
 * Drives LocalModelServer against a fake llama-server program and checks when a child is launched,
 * adopted, refused, reused or ended. The fixture gives each test its own settings, model and
 * record folders and a port that was free a moment before; the server asks for its configuration
 * through a callback, so a test may change config after the server is made. FAKE_LLAMA_*
 * environment variables steer the child, which reports back through files in the records folder:
 * its arguments, and one line per launch. A typical test writes the model files, calls
 * ensureRunning on a worker thread and then counts the launches.
 */
#include "Intelligence/LocalModelServer.h"
#include "Platform/SettingsStore.h"
#include "support/FakeModelServer.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>

namespace tallowpin {
namespace {

using namespace tallowpin::test;

const QString guardPrefix = QStringLiteral("Tallowpin embedded server guard failed: ");

// A port nothing listens on right now.
quint16 freePort()
{
    // Port 0 lets the system pick an unused port. The probe closes when it goes out of scope,
    // which frees the port for the child.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Drops the empty piece after a final line end: "a\nb\n" splits into three pieces and gives two
// lines. Empty text splits into one empty piece and gives no lines, so a launch record without
// content counts as 0.
QStringList readLines(const QString& path)
{
    QString text = QString::fromUtf8(readFile(path));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The test thread changes config only while no call is running: a worker thread reads it through
// the callback.
class LocalModelServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settings.isValid() && models.isValid() && records.isValid());
        // Comes before anything reads a setting, so that each test starts from the defaults of an
        // empty store.
        SettingsStore::useDirectory(settings.path());
        config.port = freePort();
        config.folder = models.path();
        config.program = fakeLlamaServerPath();
        // 200 checks at 50 ms allow a child about 10 seconds to become healthy; tests about giving
        // up lower the number of checks.
        config.healthIntervalMs = 50;
        config.healthChecks = 200;
        qputenv("FAKE_LLAMA_ARGS_FILE", records.filePath("args.txt").toUtf8());
        qputenv("FAKE_LLAMA_LAUNCH_FILE", records.filePath("launches.txt").toUtf8());
        // The environment belongs to the whole process and is inherited by the children, so a mode
        // set elsewhere would change what this test's child does.
        qunsetenv("FAKE_LLAMA_MODE");
        qunsetenv("FAKE_LLAMA_HEALTHY_AFTER");
        server = std::make_unique<LocalModelServer>([this] { return config; });
    }

    // The server goes first, while the folders its child works in still exist; they are removed
    // later, with the fixture's members.
    void TearDown() override
    {
        server.reset();   // kills a child still running
        qunsetenv("FAKE_LLAMA_ARGS_FILE");
        qunsetenv("FAKE_LLAMA_LAUNCH_FILE");
        qunsetenv("FAKE_LLAMA_MODE");
        qunsetenv("FAKE_LLAMA_HEALTHY_AFTER");
    }

    // Writes the files that together count as a download. Passing false for the projector does not
    // delete one that is already there, so tests that loop over cases remove it themselves.
    void writeModel(const QByteArray& marker = "qwen3-vl:4b\n", bool projector = true)
    {
        ASSERT_TRUE(writeFile(models.filePath("model.gguf"), "GGUF weights"));
        if (projector) {
            ASSERT_TRUE(writeFile(models.filePath("mmproj.gguf"), "GGUF projector"));
        }
        ASSERT_TRUE(writeFile(models.filePath("model-id.txt"), marker));
    }

    // Counts what the children wrote, so a launch shows here once the child's own code has run,
    // which can be later than the start of the process.
    int launches() const { return int(readLines(records.filePath("launches.txt")).size()); }

    // Runs on a worker thread, as the callers do.
    bool ensureRunning()
    {
        // result() blocks the test thread until the worker is done, which also keeps config
        // unchanged during the call.
        return QtConcurrent::run([this] { return server->ensureRunning(); }).result();
    }
    bool isHealthy()
    {
        return QtConcurrent::run([this] { return server->isHealthy(); }).result();
    }

    TempFolder settings;
    TempFolder models;
    TempFolder records;
    LocalModelServer::Config config;
    std::unique_ptr<LocalModelServer> server;
};

// The folder has spaces in its name to show that each path stays one argument, without quotes,
// since the list is not read by a shell.
TEST_F(LocalModelServerTest, CommandLineIsTheFourteenArguments)
{
    LocalModelServer::Config spaced;
    spaced.folder = QStringLiteral("/home/a user/Vision Model");
    spaced.port = 11544;
    const QStringList expected{"-m",
                               "/home/a user/Vision Model/model.gguf",
                               "--mmproj",
                               "/home/a user/Vision Model/mmproj.gguf",
                               "--host",
                               "127.0.0.1",
                               "--port",
                               "11544",
                               "-ngl",
                               "99",
                               "--ctx-size",
                               "4096",
                               "--reasoning-budget",
                               "0"};
    EXPECT_EQ(LocalModelServer::commandLine(spaced), expected);
}

// The marker is trimmed and then compared, case included, with the "visionModel" setting, or with
// qwen3-vl:4b where that is not set.
TEST_F(LocalModelServerTest, TheModelCountsAsDownloadedOnlyWithBothFilesAndTheMarker)
{
    const struct {
        const char* name;
        QByteArray marker;   // empty: no marker file
        bool projector;
        std::optional<QString> chosen;   // "visionModel"
        bool downloaded;
    } cases[] = {
        {"the default with a line end", "qwen3-vl:4b\n", true, std::nullopt, true},
        {"white space around the id", "  qwen3-vl:4b \r\n", true, std::nullopt, true},
        {"another id", "qwen3-vl:2b-instruct", true, std::nullopt, false},
        {"the chosen model", "qwen3-vl:8b", true, QString("qwen3-vl:8b"), true},
        {"case matters", "Qwen3-VL:4B", true, std::nullopt, false},
        {"no projector", "qwen3-vl:4b", false, std::nullopt, false},
        {"no marker", "", true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty folder: a projector left by the case before would make
        // "no projector" pass as downloaded.
        QDir(models.path()).removeRecursively();
        QDir().mkpath(models.path());
        SettingsStore::remove("visionModel");
        if (c.chosen)
            SettingsStore::setText("visionModel", *c.chosen);
        writeModel(c.marker, c.projector);
        // writeModel has just written an empty marker; this case needs the file to be absent.
        if (c.marker.isEmpty())
            QFile::remove(models.filePath("model-id.txt"));
        EXPECT_EQ(LocalModelServer::isModelDownloaded(models.path()), c.downloaded) << c.name;
    }
}

// The line reports the download and the program separately, so a missing program still shows
// downloaded=true. An empty path, a relative path and a folder (which can carry execute permission
// too) each count as no program and print nil.
TEST_F(LocalModelServerTest, TheGuardLogsWhatIsMissingAndLaunchesNothing)
{
    const QString fake = fakeLlamaServerPath();
    const struct {
        const char* name;
        QByteArray marker;
        bool projector;
        QString program;
        QString line;
    } cases[] = {
        {"another model's marker", "qwen3-vl:2b-instruct", true, fake,
         "downloaded=false binary=" + fake + " marker=qwen3-vl:2b-instruct expected=qwen3-vl:4b"},
        {"no program", "qwen3-vl:4b", true, QString(),
         "downloaded=true binary=nil marker=qwen3-vl:4b expected=qwen3-vl:4b"},
        {"a program by relative path", "qwen3-vl:4b", true, QStringLiteral("llama-server"),
         "downloaded=true binary=nil marker=qwen3-vl:4b expected=qwen3-vl:4b"},
        {"a program that is no executable file", "qwen3-vl:4b", true, models.path(),
         "downloaded=true binary=nil marker=qwen3-vl:4b expected=qwen3-vl:4b"},
        {"no projector", "qwen3-vl:4b", false, fake,
         "downloaded=false binary=" + fake + " marker=qwen3-vl:4b expected=qwen3-vl:4b"},
    };
    for (const auto& c : cases) {
        // writeModel leaves an existing projector alone, so the last case needs it gone
        // beforehand.
        QFile::remove(models.filePath("mmproj.gguf"));
        writeModel(c.marker, c.projector);
        config.program = c.program;
        LogCapture log;
        EXPECT_FALSE(ensureRunning()) << c.name;
        EXPECT_EQ(log.linesStartingWith(guardPrefix), QStringList{guardPrefix + c.line}) << c.name;
    }
    EXPECT_EQ(launches(), 0);
    // The guard decides before the log file is opened, so a refused launch leaves no trace in the
    // model folder.
    EXPECT_FALSE(QFile::exists(models.filePath("server.log")));
}

// The port is asked before the guard looks at files: the model folder is empty, yet the call
// succeeds after a single health request. The config still names the fake program, so a launch
// would have been counted.
TEST_F(LocalModelServerTest, AdoptsAHealthyServerOnThePortWithoutLaunching)
{
    TestHttpServer running;
    running.setBody("/health", R"({"status":"ok"})");
    config.port = running.port();   // no model files, no program needed

    EXPECT_TRUE(ensureRunning());
    EXPECT_EQ(running.requestCount("/health"), 1);
    EXPECT_EQ(launches(), 0);
    EXPECT_TRUE(QDir(models.path()).isEmpty());
}

TEST_F(LocalModelServerTest, LaunchesTheChildAndWaitsUntilItIsHealthy)
{
    writeModel();
    // Holds back the healthy answer, so that one check right after the launch is not enough.
    qputenv("FAKE_LLAMA_HEALTHY_AFTER", "300");

    EXPECT_TRUE(ensureRunning());

    EXPECT_EQ(launches(), 1);
    // The child records one argument per line, which makes its view comparable with the list that
    // was built.
    EXPECT_EQ(readLines(records.filePath("args.txt")), LocalModelServer::commandLine(config));
    EXPECT_TRUE(QFile::exists(models.filePath("server.log")));
    EXPECT_TRUE(isHealthy());
    // A healthy child is asked first and reused.
    EXPECT_TRUE(ensureRunning());
    EXPECT_EQ(launches(), 1);
}

TEST_F(LocalModelServerTest, AChildThatExitsWhileStartingEndsTheCallWithItsOutputInTheLog)
{
    writeModel();
    // Text from an earlier launch shows that a new launch starts the log over instead of appending
    // to it.
    ASSERT_TRUE(writeFile(models.filePath("server.log"), "output of an earlier launch\n"));
    qputenv("FAKE_LLAMA_MODE", "exit-early");
    QElapsedTimer clock;
    clock.start();

    EXPECT_FALSE(ensureRunning());

    EXPECT_LT(clock.elapsed(), 5000);   // far below the 200 checks it was allowed
    const QString log = QString::fromUtf8(readFile(models.filePath("server.log")));
    EXPECT_TRUE(log.contains("fake llama-server: loading model")) << log.toStdString();
    EXPECT_TRUE(log.contains("fake llama-server: failed to load model")) << log.toStdString();
    EXPECT_FALSE(log.contains("earlier launch"));
    // The next call launches anew.
    EXPECT_FALSE(ensureRunning());
    // A child that has exited is not held on to, so each of the two calls made its own.
    EXPECT_EQ(launches(), 2);
}

TEST_F(LocalModelServerTest, AChildThatNeverAnswersIsPolledAgainNotLaunchedTwice)
{
    writeModel();
    qputenv("FAKE_LLAMA_MODE", "never-healthy");
    // Four checks at 50 ms end the first call after roughly 200 ms. It returns false but leaves
    // the child running, and the second call waits on that same child.
    config.healthChecks = 4;

    EXPECT_FALSE(ensureRunning());
    // The child records its launch once it runs, which a busy machine may put off past the checks
    // of the first call: the second call is made on a child that has started.
    ASSERT_TRUE(waitUntil([this] { return launches() > 0; }, 20000));
    EXPECT_FALSE(ensureRunning());

    EXPECT_EQ(launches(), 1);
}

// The delay keeps the first call waiting while the second comes in. The port is not healthy yet at
// that moment, so a call that looked at health alone would launch a second child.
TEST_F(LocalModelServerTest, TwoCallsAtOnceLaunchOneChild)
{
    writeModel();
    qputenv("FAKE_LLAMA_HEALTHY_AFTER", "400");

    QFuture<bool> first = QtConcurrent::run([this] { return server->ensureRunning(); });
    QFuture<bool> second = QtConcurrent::run([this] { return server->ensureRunning(); });

    EXPECT_TRUE(first.result());
    EXPECT_TRUE(second.result());
    EXPECT_EQ(launches(), 1);
}

TEST_F(LocalModelServerTest, AfterStopTheNextCallLaunchesANewChild)
{
    server->stop();   // nothing to stop yet
    writeModel();
    ASSERT_TRUE(ensureRunning());

    server->stop();
    // The port may answer for a moment after stop(). Without this wait the next call could adopt
    // the ending server, and the count would stay at 1.
    ASSERT_TRUE(waitUntil([this] { return !isHealthy(); }));
    server->stop();   // a second stop does nothing

    EXPECT_TRUE(ensureRunning());
    EXPECT_EQ(launches(), 2);
}

// Whether a process runs (a zombie that nobody reaped counts as gone).
bool isAlive(qint64 pid)
{
    // The file reads like "42 (llama-server) S 1 ...", with the state two characters after the
    // closing bracket. The name may hold brackets itself, hence the search for the last one. A
    // file that cannot be opened means the process is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) != "Z";
}

// std::_Exit runs neither destructors nor TearDown, so server.reset() cannot be what ends the
// child here. Exit code 7 tells that the child was healthy before the copy died; 8 would fail the
// test.
TEST_F(LocalModelServerTest, TheChildDiesWhenTheApplicationDiesWithoutStopping)
{
    writeModel();
    // The copy runs this body again up to the statement: it keeps the parent's file.
    if (!qEnvironmentVariableIsSet("TLP_CRASH_LAUNCH_FILE"))
        qputenv("TLP_CRASH_LAUNCH_FILE", records.filePath("crash-launches.txt").toUtf8());
    const QString launchFile = qEnvironmentVariable("TLP_CRASH_LAUNCH_FILE");
    // In this style the test program is executed anew and runs SetUp again, so the copy has its
    // own folders and port. The environment variable is what lets it write its launch where the
    // parent reads it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    // The statement runs in a fresh copy of this test program, which then ends abruptly, as in a crash.
    EXPECT_EXIT(
        {
            qputenv("FAKE_LLAMA_LAUNCH_FILE", qgetenv("TLP_CRASH_LAUNCH_FILE"));
            std::_Exit(server->ensureRunning() ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");

    // A later repetition in this process would otherwise keep the path of a folder that has been
    // removed.
    qunsetenv("TLP_CRASH_LAUNCH_FILE");
    const QStringList pids = readLines(launchFile);
    ASSERT_EQ(pids.size(), 1);
    const qint64 pid = pids.first().toLongLong();
    // The child ends some time after its parent, so its state is polled for up to 10 seconds.
    EXPECT_TRUE(waitUntil([pid] { return !isAlive(pid); }, 10000));
}

TEST_F(LocalModelServerTest, ALogThatCannotBeWrittenDoesNotStopTheLaunch)
{
    writeModel();
    // Opening a folder for writing fails whatever the user's rights are, which file permissions
    // alone would not ensure for root.
    ASSERT_TRUE(QDir(models.path()).mkdir("server.log"));   // a folder where the log should be

    EXPECT_TRUE(ensureRunning());
    EXPECT_EQ(launches(), 1);
}

TEST_F(LocalModelServerTest, AProgramThatCannotStartIsLogged)
{
    writeModel();
    // The file exists and is executable, so it passes the guard; the start itself fails because
    // the interpreter in its first line does not exist.
    const QString broken = records.filePath("llama-server");
    ASSERT_TRUE(writeFile(broken, "#!/nonexistent/interpreter\n"));
    ASSERT_TRUE(QFile::setPermissions(broken, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    config.program = broken;
    LogCapture log;

    EXPECT_FALSE(ensureRunning());

    const QStringList lines = log.linesStartingWith("Tallowpin llama-server launch failed: ");
    ASSERT_EQ(lines.size(), 1);
    // Some reason must follow the prefix; its wording comes from the system and is not compared.
    EXPECT_GT(lines.first().size(), QString("Tallowpin llama-server launch failed: ").size());
}

// writeModel and the log checks spell these file names out by hand, so renaming one means changing
// it there too.
TEST_F(LocalModelServerTest, TheFolderIsTheVisionModelFolderOfTheLibrary)
{
    EXPECT_TRUE(LocalModelServer::folder().endsWith("/Tallowpin/VisionModel"));
    EXPECT_EQ(LocalModelServer::modelURL().toLocalFile(), LocalModelServer::folder() + "/model.gguf");
    EXPECT_EQ(LocalModelServer::projectorURL().toLocalFile(), LocalModelServer::folder() + "/mmproj.gguf");
    EXPECT_EQ(LocalModelServer::markerURL().toLocalFile(), LocalModelServer::folder() + "/model-id.txt");
    EXPECT_EQ(LocalModelServer::logURL().toLocalFile(), LocalModelServer::folder() + "/server.log");
}

TEST_F(LocalModelServerTest, SettingsChooseThePortAndTheProgram)
{
    LocalModelServer::Config defaults = LocalModelServer::Config::fromSettings();
    EXPECT_EQ(defaults.port, 11544);
    EXPECT_EQ(defaults.host, "127.0.0.1");
    EXPECT_EQ(defaults.program, QCoreApplication::applicationDirPath() + "/llama-server");
    EXPECT_EQ(defaults.folder, LocalModelServer::folder());

    SettingsStore::setInteger("llamaServerPort", 12001);
    SettingsStore::setText("llamaServerPath", "/opt/llama/bin/llama-server");
    LocalModelServer::Config chosen = LocalModelServer::Config::fromSettings();
    EXPECT_EQ(chosen.port, 12001);
    EXPECT_EQ(chosen.program, "/opt/llama/bin/llama-server");

    // 70000 is above the highest port, 65535. Cut to 16 bits it would become 4464; the default is
    // expected instead.
    SettingsStore::setInteger("llamaServerPort", 70000);
    EXPECT_EQ(LocalModelServer::Config::fromSettings().port, 11544);
}

}   // namespace
}   // namespace tallowpin
