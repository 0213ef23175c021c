/*
 * Runs ModelDownloader against a local HTTP server that plays both download sources, and checks
 * the phases, the requests and the files left behind. The qwen3-vl ids lead straight to two files
 * whose sizes are asked for with HEAD; the llava ids go through a registry manifest that names the
 * blobs by digest and gives their sizes. A test sets up the answers and the options, makes a
 * downloader and waits until its run is over. Bytes arrive in a .part file that takes its final
 * name once checked, and the marker model-id.txt appears only when both files are in place.
 */
#include "Intelligence/LocalModelServer.h"
#include "Intelligence/ModelDownloader.h"
#include "Platform/SettingsKeys.h"
#include "Platform/SettingsStore.h"
#include "support/FakeModelServer.h"
#include "support/TestHttpServer.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>

namespace tallowpin {

// Readable phases in failure messages.
void PrintTo(const ModelDownloader::Phase& phase, std::ostream* out)
{
    *out << "phase(" << int(phase.kind) << ", " << phase.done << "/" << phase.total << ", "
         << phase.message.toStdString() << ")";
}

namespace {

using namespace tallowpin::test;
using Phase = ModelDownloader::Phase;

// The unit of the body sizes and also of the progress steps: within a file a phase is reported for
// each full mebibyte.
constexpr qint64 mib = 1024 * 1024;
// Where the id qwen3-vl:4b leads below the hub base that SetUp stores; a change to that mapping
// has to be made here as well.
const QString modelPath =
    QStringLiteral("/unsloth/Qwen3-VL-4B-Instruct-GGUF/resolve/main/Qwen3-VL-4B-Instruct-Q4_K_M.gguf");
const QString projectorPath = QStringLiteral("/unsloth/Qwen3-VL-4B-Instruct-GGUF/resolve/main/mmproj-F16.gguf");

// The bytes depend on the position and repeat after 251, a length that does not divide the usual
// block sizes, so a block lost, doubled or shifted changes the content. The seed sets files apart:
// 'm' starts with 109, 116, 123 and 'p' with 112, 119, 126.
QByteArray body(qint64 size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 % 251);
    return bytes;
}

// Gives the form isValidDigest accepts: the prefix and 64 lowercase hex digits, as toHex writes
// them.
QString digestOf(const QByteArray& bytes)
{
    return QStringLiteral("sha256:")
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The size is text placed without quotes, so that a test can send numbers the downloader must
// refuse, such as -1 or 1.5.
QByteArray layerJson(const QString& mediaType, const QString& digest, const QString& size)
{
    return QStringLiteral(R"({"mediaType":"%1","digest":"%2","size":%3})").arg(mediaType, digest, size).toUtf8();
}

// Keeps the layers in the given order, on which the tests about finding them rely.
QByteArray manifestJson(const QList<QByteArray>& layers)
{
    QByteArray json = R"({"schemaVersion":2,"layers":[)";
    json += layers.join(',');
    return json + "]}";
}

// Options are filled in by SetUp and adjusted by a test before makeDownloader is called. The
// callbacks among them capture the fixture, so freeBytes can still be changed between two runs of
// one downloader.
class ModelDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settings.isValid() && models.isValid());
        ASSERT_TRUE(server.isListening());
        SettingsStore::useDirectory(settings.path());
        // The hub base has no slash at its end and the registry base has one; the paths the tests
        // expect hold no doubled slash in either case.
        SettingsKeys::write(SettingsKeys::modelHubBase, server.url(QString()));
        SettingsKeys::write(SettingsKeys::modelRegistryBase, server.url(QStringLiteral("/")));
        SettingsKeys::write(SettingsKeys::visionModel, QStringLiteral("qwen3-vl:4b"));
        options.folder = models.filePath(QStringLiteral("VisionModel"));
        // The test server listens on loopback, which the default policy does not admit; without
        // this no request would be sent.
        options.policy = FetchPolicy::admittingLoopback();
        options.stopServer = [this] { ++serverStops; };
        options.availableBytes = [this](const QString&) { return freeBytes; };
    }

    std::unique_ptr<ModelDownloader> makeDownloader()
    {
        auto downloader = std::make_unique<ModelDownloader>(options);
        // Reads the phase at the moment of each signal, so phases holds them in the order they
        // were announced. The downloader is also the context object, so the connection ends with
        // it.
        QObject::connect(downloader.get(), &ModelDownloader::phaseChanged, downloader.get(),
                         [this, d = downloader.get()] { phases.append(d->phase()); });
        return downloader;
    }

    // Runs one download to its end.
    void runToEnd(ModelDownloader& downloader)
    {
        // Drops the phases of an earlier run, so that index 0 is the first phase of this one.
        phases.clear();
        downloader.start();
        // A failed ASSERT leaves this helper only; the test goes on, and its own checks then run
        // on an unfinished download.
        ASSERT_TRUE(waitUntil([&] { return !downloader.isRunning(); }, 20000));
    }

    QString file(const QString& name) const { return QDir(options.folder).filePath(name); }
    // A missing file and an empty one both give an empty array, so tests for absence use exists().
    QByteArray contents(const QString& name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(const QString& name) const { return QFileInfo::exists(file(name)); }

    // Without a method the body serves HEAD and GET alike, so the announced size agrees with what
    // is delivered.
    void serveHub(const QByteArray& model, const QByteArray& projector)
    {
        server.setBody(modelPath, model);
        server.setBody(projectorPath, projector);
    }

    // Each match adds 1. Requests made before the last resetCounters() are not included.
    int count(const QByteArray& method, const QString& path) const
    {
        int n = 0;
        for (const TestHttpServer::Request& request : server.requests())
            n += request.method == method && request.path == path;
        return n;
    }

    TempFolder settings;
    TempFolder models;
    TestHttpServer server;
    ModelDownloader::Options options;
    // Counts calls of the stopServer option, which stands in for a running embedded server.
    int serverStops = 0;
    // What the availableBytes option reports. Empty means the amount is unknown, and a run then
    // goes ahead.
    std::optional<qint64> freeBytes;
    QList<Phase> phases;
};

// ---- the direct path ----

TEST_F(ModelDownloaderTest, DirectRunFetchesBothFilesWithProgressPerMebibyteAndASecondRunFetchesNothing)
{
    // Two and a half mebibytes, so that each file ends between two progress steps.
    const QByteArray model = body(5 * mib / 2, 'm');
    const QByteArray projector = body(5 * mib / 2, 'p');
    serveHub(model, projector);
    auto downloader = makeDownloader();
    EXPECT_EQ(downloader->phase(), Phase::idle());

    runToEnd(*downloader);
    const qint64 total = 5 * mib;
    const qint64 half = 5 * mib / 2;
    // The steps are counted within each file and its end is reported too. The first file gives 1,
    // 2 and 2.5 MiB; the second adds its own 1, 2 and 2.5 to the 2.5 already done, which gives
    // 3.5, 4.5 and 5.
    EXPECT_EQ(phases,
              (QList<Phase>{Phase::fetchingManifest(), Phase::downloading(0, total), Phase::downloading(mib, total),
                            Phase::downloading(2 * mib, total), Phase::downloading(half, total),
                            Phase::downloading(half + mib, total), Phase::downloading(half + 2 * mib, total),
                            Phase::downloading(total, total), Phase::completed()}));
    QList<QByteArray> order;
    for (const TestHttpServer::Request& request : server.requests())
        order.append(request.method + ' ' + request.path.toUtf8());
    // Both sizes are asked for before the first body, because the total has to be known when the
    // first downloading phase is reported.
    EXPECT_EQ(order,
              (QList<QByteArray>{"HEAD " + modelPath.toUtf8(), "HEAD " + projectorPath.toUtf8(),
                                 "GET " + modelPath.toUtf8(), "GET " + projectorPath.toUtf8()}));
    EXPECT_EQ(contents(QStringLiteral("model.gguf")), model);
    EXPECT_EQ(contents(QStringLiteral("mmproj.gguf")), projector);
    EXPECT_EQ(contents(QStringLiteral("model-id.txt")), "qwen3-vl:4b");
    EXPECT_FALSE(exists(QStringLiteral("model.gguf.part")) || exists(QStringLiteral("mmproj.gguf.part")));
    EXPECT_TRUE(LocalModelServer::isModelDownloaded(options.folder));

    // Both files are in place with the announced sizes: only the sizes are asked for.
    server.resetCounters();
    runToEnd(*downloader);
    // A file that is skipped moves the progress by its whole size at once: 0, 2.5 and then 5 MiB.
    EXPECT_EQ(phases,
              (QList<Phase>{Phase::fetchingManifest(), Phase::downloading(0, total), Phase::downloading(half, total),
                            Phase::downloading(total, total), Phase::completed()}));
    EXPECT_EQ(server.totalRequests(), 2);
    EXPECT_EQ(count("HEAD", modelPath) + count("HEAD", projectorPath), 2);
}

// With no announced size there is nothing to hold the file on disk against, so it is not trusted
// to be complete. The projector, still announced with 2000 bytes, is kept.
TEST_F(ModelDownloaderTest, AFileWhoseSizeIsNotAnnouncedIsFetchedAgain)
{
    const QByteArray model = body(3000, 'm');
    serveHub(model, body(2000, 'p'));
    auto downloader = makeDownloader();
    runToEnd(*downloader);
    ASSERT_EQ(downloader->phase(), Phase::completed());

    TestHttpServer::Response unsized;
    unsized.omitLength = true;
    // Replaces the answer to HEAD alone; GET still delivers the body set by serveHub.
    server.setResponse("HEAD", modelPath, unsized);
    server.resetCounters();
    runToEnd(*downloader);
    EXPECT_EQ(downloader->phase(), Phase::completed());
    EXPECT_EQ(count("GET", modelPath), 1);
    EXPECT_EQ(count("GET", projectorPath), 0);
    // The unannounced file counts as 0 in the total.
    EXPECT_EQ(phases.value(1), Phase::downloading(0, 2000));
    EXPECT_EQ(contents(QStringLiteral("model.gguf")), model);
}

TEST_F(ModelDownloaderTest, AProjectorAnswering404KeepsTheModelAndTheNextRunFetchesOnlyTheProjector)
{
    const QByteArray model = body(3 * mib / 2, 'm');
    const QByteArray projector = body(4000, 'p');
    server.setBody(modelPath, model);
    // HEAD announces the projector but no answer is set for GET, which therefore gets 404. That
    // way the failure comes after the model file has arrived, not while the sizes are collected.
    server.setResponse("HEAD", projectorPath, TestHttpServer::Response{200, projector, {}, 0, false, -1, 0});
    auto downloader = makeDownloader();
    runToEnd(*downloader);
    EXPECT_EQ(downloader->phase(), Phase::failed(QStringLiteral("Download server returned an error")));
    EXPECT_EQ(contents(QStringLiteral("model.gguf")), model);
    // The marker would declare the pair complete, so it must be absent while the projector is
    // missing.
    EXPECT_FALSE(exists(QStringLiteral("model-id.txt")));
    EXPECT_FALSE(exists(QStringLiteral("mmproj.gguf")));

    server.setBody(projectorPath, projector);
    server.resetCounters();
    runToEnd(*downloader);
    EXPECT_EQ(downloader->phase(), Phase::completed());
    // The model on disk has the announced size, so the second run skips it.
    EXPECT_EQ(count("GET", modelPath), 0);
    EXPECT_EQ(count("GET", projectorPath), 1);
    EXPECT_EQ(contents(QStringLiteral("mmproj.gguf")), projector);
}

TEST_F(ModelDownloaderTest, ABodyCutShortWithoutATransportErrorFailsAndMarksNothing)
{
    const QByteArray model = body(5 * mib / 2, 'm');
    // HEAD announces 2.5 MiB while GET delivers 1 MiB and 17 bytes. The transfer itself looks
    // successful, so only the comparison with the announced size reveals the gap.
    server.setResponse("HEAD", modelPath, TestHttpServer::Response{200, model, {}, 0, false, -1, 0});
    TestHttpServer::Response cut;
    cut.body = model.left(mib + 17);
    cut.omitLength = true;   // the connection just ends, as if the body were complete
    server.setResponse("GET", modelPath, cut);
    server.setBody(projectorPath, body(100, 'p'));
    auto downloader = makeDownloader();
    runToEnd(*downloader);
    EXPECT_EQ(downloader->phase(), Phase::failed(QStringLiteral("Download incomplete")));
    EXPECT_FALSE(exists(QStringLiteral("model.gguf")));
    EXPECT_FALSE(exists(QStringLiteral("model-id.txt")));
    // What did arrive stays under the part name: 1048576 + 17 = 1048593 bytes.
    EXPECT_EQ(QFileInfo(file(QStringLiteral("model.gguf.part"))).size(), mib + 17);
}

TEST_F(ModelDownloaderTest, ARunForAnotherModelRemovesTheOldMarkerBeforeItReplacesAFile)
{
    serveHub(body(1000, 'm'), body(1000, 'p'));
    auto downloader = makeDownloader();
    runToEnd(*downloader);
    ASSERT_TRUE(LocalModelServer::isModelDownloaded(options.folder));

    // The 8B model: its model file arrives, its projector fails.
    SettingsKeys::write(SettingsKeys::visionModel, QStringLiteral("qwen3-vl:8b"));
    // The path for the 8B id, which differs from modelPath, so both models can be served side by
    // side.
    const QString model8 =
        QStringLiteral("/unsloth/Qwen3-VL-8B-Instruct-GGUF/resolve/main/Qwen3-VL-8B-Instruct-Q4_K_M.gguf");
    server.setBody(model8, body(1500, 'M'));
    server.setBody(QStringLiteral("/unsloth/Qwen3-VL-8B-Instruct-GGUF/resolve/main/mmproj-F16.gguf"), {}, 500);
    runToEnd(*downloader);
    ASSERT_EQ(downloader->phase().kind, Phase::Kind::failed);

    // The folder now holds the 8B model file beside the 4B projector. Had the 4B marker survived,
    // choosing 4B again would make this mixed pair count as downloaded.
    SettingsKeys::write(SettingsKeys::visionModel, QStringLiteral("qwen3-vl:4b"));
    EXPECT_FALSE(exists(QStringLiteral("model-id.txt")));
    EXPECT_FALSE(LocalModelServer::isModelDownloaded(options.folder));
}

TEST_F(ModelDownloaderTest, TooLittleFreeSpaceFailsBeforeAnyByteIsWritten)
{
    serveHub(body(3 * mib, 'm'), body(mib, 'p'));
    // The files need 3 + 1 = 4 MiB. One byte less is refused, and below exactly 4 MiB is enough,
    // so the limit itself is allowed.
    freeBytes = 4 * mib - 1;
    auto downloader = makeDownloader();
    runToEnd(*downloader);
    ASSERT_EQ(downloader->phase().kind, Phase::Kind::failed);
    // The message names the needed amount first; what follows the leading 4 is left open here.
    EXPECT_TRUE(downloader->phase().message.startsWith(QStringLiteral("Not enough free disk space: 4")))
        << downloader->phase().message.toStdString();
    EXPECT_EQ(count("GET", modelPath) + count("GET", projectorPath), 0);
    // Not even an empty part file may be left, so the check has to come before a file is opened.
    EXPECT_TRUE(QDir(options.folder).entryList(QDir::Files).isEmpty());

    freeBytes = 4 * mib;
    runToEnd(*downloader);
    EXPECT_EQ(downloader->phase(), Phase::completed());
}

TEST_F(ModelDownloaderTest, AStalledBodyFailsAfterTheInactivityLimit)
{
    // HEAD answers normally, so the limit runs out while waiting for the body of the model file,
    // after a short 300 ms.
    options.inactivityMs = 300;
    server.setResponse("HEAD", modelPath, TestHttpServer::Response{200, body(100, 'm'), {}, 0, false, -1, 0});
    TestHttpServer::Response stalled;
    stalled.hang = true;
    server.setResponse("GET", modelPath, stalled);
    auto downloader = makeDownloader();
    runToEnd(*downloader);
    EXPECT_EQ(downloader->phase(), Phase::failed(QStringLiteral("The request timed out.")));
    EXPECT_FALSE(exists(QStringLiteral("model.gguf")));
}

TEST_F(ModelDownloaderTest, AnAddressOutsideThePolicyIsNeverRequested)
{
    options.policy = FetchPolicy();   // public hosts only
    serveHub(body(10, 'm'), body(10, 'p'));
    auto downloader = makeDownloader();
    runToEnd(*downloader);
    EXPECT_EQ(downloader->phase().kind, Phase::Kind::failed);
    // The policy is applied before the first HEAD, so the server sees no request at all, although
    // it could have answered.
    EXPECT_EQ(server.totalRequests(), 0);
}

// ---- the registry path ----

TEST(ModelDownloaderNames, TheIdSplitsAtTheFirstColon)
{
    // registryName only splits and fills in defaults; isValidRegistryName judges the result. An
    // empty id falls back to the name qwen3-vl, and a missing tag to latest. "a:b:c" keeps "b:c"
    // as its tag and is refused for the colon in it, while one slash in the name is accepted and
    // two are not.
    const struct {
        const char* id;
        const char* name;
        const char* tag;
        bool valid;
    } cases[] = {
        {"llava", "llava", "latest", true},
        {"llava:13b", "llava", "13b", true},
        {"qwen3-vl:4b", "qwen3-vl", "4b", true},
        {":7b", "7b", "latest", true},   // empty pieces are dropped
        {"", "qwen3-vl", "latest", true},
        {"a:b:c", "a", "b:c", false},
        {"library/llava:v1.6", "library/llava", "v1.6", true},
        {"a/b/c", "a/b/c", "latest", false},
        {"../x", "../x", "latest", false},
        {"a?b", "a?b", "latest", false},
        {"Llava", "Llava", "latest", false},
        {"llava:13b#x", "llava", "13b#x", false},
    };
    for (const auto& c : cases) {
        const ModelDownloader::RegistryName name = ModelDownloader::registryName(QString::fromUtf8(c.id));
        EXPECT_EQ(name.name, QString::fromUtf8(c.name)) << c.id;
        EXPECT_EQ(name.tag, QString::fromUtf8(c.tag)) << c.id;
        EXPECT_EQ(ModelDownloader::isValidRegistryName(name), c.valid) << c.id;
    }
    // A digest becomes part of a request path, so just one form passes: sha256 with exactly 64
    // lowercase hex digits.
    EXPECT_TRUE(ModelDownloader::isValidDigest(QStringLiteral("sha256:") + QString(64, QLatin1Char('a'))));
    EXPECT_FALSE(ModelDownloader::isValidDigest(QStringLiteral("sha256:") + QString(63, QLatin1Char('a'))));
    EXPECT_FALSE(ModelDownloader::isValidDigest(QStringLiteral("sha256:") + QString(64, QLatin1Char('A'))));
    EXPECT_FALSE(ModelDownloader::isValidDigest(QStringLiteral("md5:") + QString(32, QLatin1Char('a'))));
}

// Repeats the fixture with an id that has no direct address, which sends the downloader to the
// registry.
class ModelRegistryTest : public ModelDownloaderTest {
protected:
    void SetUp() override
    {
        // The base comes first: it stores qwen3-vl:4b as the model and would overwrite the id set
        // here.
        ModelDownloaderTest::SetUp();
        SettingsKeys::write(SettingsKeys::visionModel, QStringLiteral("llava:13b"));
    }

    // A name without a namespace is looked up under library/, and the digest stands in the path
    // with its sha256: prefix.
    QString blob(const QString& digest) const { return QStringLiteral("/v2/library/llava/blobs/") + digest; }
    const QString manifestPath = QStringLiteral("/v2/library/llava/manifests/13b");
    const QByteArray model = body(3 * mib / 2, 'm');
    const QByteArray projector = body(2000, 'p');
};

TEST_F(ModelRegistryTest, LayersAreFoundInAnyOrderAndEachBlobIsFetchedByItsDigest)
{
    const QString other = digestOf("other");
    // The projector is listed before the model, the license belongs to neither, and a second model
    // layer follows. The first layer of each kind counts, so the digest of "other" must not be
    // requested.
    server.setBody(manifestPath,
                   manifestJson({
                       layerJson(QStringLiteral("application/vnd.ollama.image.projector"), digestOf(projector),
                                 QString::number(projector.size())),
                       layerJson(QStringLiteral("application/vnd.ollama.image.license"), other, QStringLiteral("5")),
                       layerJson(QStringLiteral("application/vnd.ollama.image.model"), digestOf(model),
                                 QString::number(model.size())),
                       layerJson(QStringLiteral("application/vnd.ollama.image.model"), other, QStringLiteral("5")),
                   }));
    server.setBody(blob(digestOf(model)), model);
    server.setBody(blob(digestOf(projector)), projector);
    auto downloader = makeDownloader();
    runToEnd(*downloader);
    EXPECT_EQ(downloader->phase(), Phase::completed());
    const QList<TestHttpServer::Request> requests = server.requests();
    // One manifest and two blobs, with no HEAD, since the manifest already gives the sizes. The
    // model is fetched first although it is listed after the projector.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].path, manifestPath);
    EXPECT_EQ(requests[0].headers.value("accept"), "application/vnd.docker.distribution.manifest.v2+json");
    EXPECT_EQ(requests[1].path, blob(digestOf(model)));
    EXPECT_EQ(requests[2].path, blob(digestOf(projector)));
    EXPECT_EQ(contents(QStringLiteral("model.gguf")), model);
    EXPECT_EQ(contents(QStringLiteral("mmproj.gguf")), projector);
    EXPECT_EQ(contents(QStringLiteral("model-id.txt")), "llava:13b");
    // The total comes from the sizes in the manifest: 1572864 + 2000 = 1574864 bytes.
    EXPECT_EQ(phases.value(1), Phase::downloading(0, model.size() + projector.size()));
}

TEST_F(ModelRegistryTest, AnIdWithoutATagAsksForLatest)
{
    // The name stays llava; the missing tag shows up as the last part of the manifest path.
    SettingsKeys::write(SettingsKeys::visionModel, QStringLiteral("llava"));
    auto downloader = makeDownloader();
    runToEnd(*downloader);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, QStringLiteral("/v2/library/llava/manifests/latest"));
    EXPECT_EQ(downloader->phase().kind, Phase::Kind::failed);   // the 404 body is not a manifest
}

TEST_F(ModelRegistryTest, ErrorsOfTheRegistryAndOfTheBlobsGiveTheirMessages)
{
    const QString modelDigest = digestOf(model);
    const QString projectorDigest = digestOf(projector);
    // The short media types show that a layer is not recognized by its full type name.
    const QByteArray both = manifestJson({
        layerJson(QStringLiteral("x.model"), modelDigest, QString::number(model.size())),
        layerJson(QStringLiteral("x.projector"), projectorDigest, QString::number(projector.size())),
    });
    // A blob answering 404 leaves its part file, while one with the wrong digest has it removed,
    // so that altered bytes do not stay behind. The altered body is as long as the real one, so a
    // size check alone would let it through. left(16) keeps "sha256:" and nine hex digits for the
    // message.
    const struct {
        const char* what;
        QByteArray manifest;
        QByteArray modelBody;
        int modelStatus;
        QString message;
        bool partLeft;
    } cases[] = {
        {"no projector layer", manifestJson({layerJson(QStringLiteral("x.model"), modelDigest, QStringLiteral("1"))}),
         model, 200, QStringLiteral("Model layers not found in registry manifest"), false},
        {"blob 404", both, {}, 404, QStringLiteral("Registry returned an error for ") + modelDigest.left(16), true},
        {"altered blob", both, body(model.size(), 'x'), 200,
         QStringLiteral("Downloaded file does not match its digest"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A part file left by the case before would spoil the check for partLeft.
        QDir(options.folder).removeRecursively();
        server.setBody(manifestPath, c.manifest);
        server.setBody(blob(modelDigest), c.modelBody, c.modelStatus);
        server.setBody(blob(projectorDigest), projector);
        auto downloader = makeDownloader();
        runToEnd(*downloader);
        EXPECT_EQ(downloader->phase(), Phase::failed(c.message));
        EXPECT_FALSE(exists(QStringLiteral("model.gguf")));
        EXPECT_EQ(exists(QStringLiteral("model.gguf.part")), c.partLeft);
        EXPECT_FALSE(exists(QStringLiteral("model-id.txt")));
    }
}

TEST_F(ModelRegistryTest, NamesDigestsAndSizesThatCannotFormARequestTouchNothing)
{
    const QString good = digestOf(model);
    // This is 2 to the power of 62. One such size fits into qint64, but the sum of two is 2 to the
    // power of 63, one more than its maximum, so the total has to be checked as well as each size.
    const QString big = QString::number(std::numeric_limits<qint64>::max() / 2 + 1);
    // The first three ids are refused before a request is formed. The others get their manifest,
    // and its content is refused before a blob is asked for: a wrong kind of digest, a digest
    // holding a path, a negative size, a total that is too large, a fraction, and layers that are
    // no list.
    const struct {
        const char* id;
        QByteArray manifest;
        int requests;   // the manifest's only, or none at all
    } cases[] = {
        {"../x", {}, 0},
        {"a?b", {}, 0},
        {"llava:../../etc", {}, 0},
        {"llava:13b",
         manifestJson({layerJson(QStringLiteral("x.model"), QStringLiteral("md5:0123"), QStringLiteral("1")),
                       layerJson(QStringLiteral("x.projector"), good, QStringLiteral("1"))}),
         1},
        {"llava:13b",
         manifestJson({layerJson(QStringLiteral("x.model"), QStringLiteral("sha256:../../x"), QStringLiteral("1")),
                       layerJson(QStringLiteral("x.projector"), good, QStringLiteral("1"))}),
         1},
        {"llava:13b",
         manifestJson({layerJson(QStringLiteral("x.model"), good, QStringLiteral("-1")),
                       layerJson(QStringLiteral("x.projector"), good, QStringLiteral("1"))}),
         1},
        {"llava:13b",
         manifestJson(
             {layerJson(QStringLiteral("x.model"), good, big), layerJson(QStringLiteral("x.projector"), good, big)}),
         1},
        {"llava:13b",
         manifestJson({layerJson(QStringLiteral("x.model"), good, QStringLiteral("1.5")),
                       layerJson(QStringLiteral("x.projector"), good, QStringLiteral("1"))}),
         1},
        {"llava:13b", R"({"layers":{}})", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.manifest.toStdString());
        SettingsKeys::write(SettingsKeys::visionModel, QString::fromUtf8(c.id));
        server.setBody(manifestPath, c.manifest);
        server.resetCounters();
        auto downloader = makeDownloader();
        runToEnd(*downloader);
        EXPECT_EQ(downloader->phase().kind, Phase::Kind::failed);
        EXPECT_FALSE(downloader->phase().message.isEmpty());
        EXPECT_EQ(server.totalRequests(), c.requests);
        // The folder is not created until the names, digests and sizes have been accepted.
        EXPECT_FALSE(QFileInfo::exists(options.folder));
    }
}

// ---- phases ----

TEST_F(ModelDownloaderTest, TheInitialPhaseFollowsTheFilesAndTheMarker)
{
    // The phase is worked out when a downloader is made, so each step makes a new one. The
    // one-byte files are enough: it is their presence and the marker's id that count, not their
    // sizes.
    ASSERT_TRUE(QDir().mkpath(options.folder));
    ASSERT_TRUE(writeFile(file(QStringLiteral("model.gguf")), "m"));
    ASSERT_TRUE(writeFile(file(QStringLiteral("mmproj.gguf")), "p"));
    EXPECT_EQ(makeDownloader()->phase(), Phase::idle());
    ASSERT_TRUE(writeFile(file(QStringLiteral("model-id.txt")), "qwen3-vl:8b"));
    EXPECT_EQ(makeDownloader()->phase(), Phase::idle());
    ASSERT_TRUE(writeFile(file(QStringLiteral("model-id.txt")), "qwen3-vl:4b"));
    EXPECT_EQ(makeDownloader()->phase(), Phase::completed());
}

TEST_F(ModelDownloaderTest, StartTwiceMakesOneRun)
{
    serveHub(body(100, 'm'), body(100, 'p'));
    auto downloader = makeDownloader();
    QList<bool> running;
    QObject::connect(downloader.get(), &ModelDownloader::runningChanged, downloader.get(),
                     [&] { running.append(downloader->isRunning()); });
    downloader->start();
    downloader->start();
    ASSERT_TRUE(waitUntil([&] { return !downloader->isRunning(); }));
    // The handler asks isRunning() during the signal, so the state has to be updated before the
    // signal is sent. A second run would add two more entries.
    EXPECT_EQ(running, (QList<bool>{true, false}));
    EXPECT_EQ(count("HEAD", modelPath), 1);
    EXPECT_EQ(count("GET", modelPath), 1);
    EXPECT_EQ(downloader->phase(), Phase::completed());
}

TEST_F(ModelDownloaderTest, CancelMidTransferIsIdleAtOnceAndStaysIdleAndANewRunStartsClean)
{
    const QByteArray model = body(4 * mib, 'm');
    TestHttpServer::Response slow;
    slow.body = model;
    // 4 MiB in pieces of 256 KiB make 16 pieces, about 320 ms at 20 ms each. The first mebibyte is
    // through after four of them, which leaves time to cancel in the middle.
    slow.chunkBytes = 256 * 1024;
    slow.chunkMs = 20;
    server.setResponse(modelPath, slow);
    server.setBody(projectorPath, body(100, 'p'));
    auto downloader = makeDownloader();
    downloader->start();
    ASSERT_TRUE(waitUntil(
        [&] { return downloader->phase().kind == Phase::Kind::downloading && downloader->phase().done >= mib; }));
    downloader->cancel();
    // Checked without waiting in between: the state must be right as soon as cancel() returns.
    EXPECT_EQ(downloader->phase(), Phase::idle());
    EXPECT_FALSE(downloader->isRunning());
    // The condition stays false, so this waits the full 400 ms, longer than the rest of the
    // transfer would take. A late reply from the cancelled run would show up as a changed phase or
    // a file.
    waitUntil([] { return false; }, 400);
    EXPECT_EQ(downloader->phase(), Phase::idle());
    EXPECT_FALSE(exists(QStringLiteral("model-id.txt")));
    // Cancelling removes the part file, unlike a body that was cut short, whose part file stays.
    EXPECT_FALSE(exists(QStringLiteral("model.gguf.part")));
    EXPECT_FALSE(exists(QStringLiteral("model.gguf")));

    // A run begun right after the cancellation writes the same part file undisturbed.
    downloader->start();
    // Cancels before the run has received anything; what it leaves pending must not disturb the
    // run that follows.
    downloader->cancel();
    server.setBody(modelPath, model);
    runToEnd(*downloader);
    EXPECT_EQ(downloader->phase(), Phase::completed());
    EXPECT_EQ(contents(QStringLiteral("model.gguf")), model);
}

TEST_F(ModelDownloaderTest, CancelKeepsCompletedAndClearsFailed)
{
    serveHub(body(100, 'm'), body(100, 'p'));
    auto downloader = makeDownloader();
    runToEnd(*downloader);
    ASSERT_EQ(downloader->phase(), Phase::completed());
    // No run is active here, so cancel() has nothing to end, and a finished download must not be
    // reported as idle.
    downloader->cancel();
    EXPECT_EQ(downloader->phase(), Phase::completed());

    // The size differs from the 100 bytes on disk and the status is an error, so the run cannot
    // end by skipping the file it already has.
    server.setBody(modelPath, body(200, 'm'), 500);
    runToEnd(*downloader);
    ASSERT_EQ(downloader->phase().kind, Phase::Kind::failed);
    downloader->cancel();
    EXPECT_EQ(downloader->phase(), Phase::idle());
}

TEST_F(ModelDownloaderTest, DeleteModelDuringARunCancelsItAndRemovesTheFolder)
{
    TestHttpServer::Response slow;
    slow.body = body(4 * mib, 'm');
    slow.chunkBytes = 256 * 1024;
    slow.chunkMs = 20;
    server.setResponse(modelPath, slow);
    server.setBody(projectorPath, body(100, 'p'));
    ASSERT_TRUE(QDir().mkpath(options.folder));
    // A file the downloader did not write shows that the whole folder goes, not just the
    // downloaded files.
    ASSERT_TRUE(writeFile(file(QStringLiteral("server.log")), "old"));
    auto downloader = makeDownloader();
    downloader->start();
    ASSERT_TRUE(waitUntil([&] { return downloader->phase().done >= mib; }));
    downloader->deleteModel();
    EXPECT_EQ(downloader->phase(), Phase::idle());
    EXPECT_FALSE(downloader->isRunning());
    // The server is stopped as part of the deletion, since it works with files in this folder.
    EXPECT_EQ(serverStops, 1);
    // Gives late replies of the cancelled run time to arrive; one that still wrote would bring the
    // folder back.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(QFileInfo::exists(options.folder));
    EXPECT_FALSE(LocalModelServer::isModelDownloaded(options.folder));
    EXPECT_EQ(downloader->phase(), Phase::idle());
}

// The embedded server is the fake program, so that a model change can be seen to end it.
TEST_F(ModelDownloaderTest, AModelChangeStopsTheServerAndReportsWhatIsPresent)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    LocalModelServer::Config config;
    config.port = probe.serverPort();
    // Frees the port for the child, which has to listen on it itself.
    probe.close();
    config.folder = options.folder;
    config.program = fakeLlamaServerPath();
    config.healthIntervalMs = 50;
    config.healthChecks = 200;
    // Reads config by reference, so config is declared first and outlives the server.
    LocalModelServer embedded([&] { return config; });
    // Replaces the counting callback and must be set before makeDownloader() uses the options.
    options.stopServer = [&] { embedded.stop(); };

    serveHub(body(100, 'm'), body(100, 'p'));
    auto downloader = makeDownloader();
    runToEnd(*downloader);
    ASSERT_EQ(downloader->phase(), Phase::completed());
    ASSERT_TRUE(QtConcurrent::run([&] { return embedded.ensureRunning(); }).result());

    SettingsKeys::write(SettingsKeys::visionModel, QStringLiteral("qwen3-vl:8b"));
    // Called after the setting is written, because it compares the marker with the model chosen
    // now. The files on disk still belong to 4B, hence idle.
    downloader->refreshForModelChange();
    EXPECT_EQ(downloader->phase(), Phase::idle());
    // The child needs a moment to end, so its health is polled, on a worker thread as in
    // production use.
    EXPECT_TRUE(waitUntil([&] { return !QtConcurrent::run([&] { return embedded.isHealthy(); }).result(); }));

    SettingsKeys::write(SettingsKeys::visionModel, QStringLiteral("qwen3-vl:4b"));
    // Going back finds the files and the marker untouched: a model change deletes nothing, and
    // completed is reported without a new download.
    downloader->refreshForModelChange();
    EXPECT_EQ(downloader->phase(), Phase::completed());
}

}   // namespace
}   // namespace tallowpin
