// Text recognition of a screenshot-sized image, one worker and two at once, and the frame sampling of
// a short remote clip served over loopback.
#include "Intelligence/VisionAnalyzer.h"
#include "Media/VideoFiles.h"
#include "Platform/FfmpegTool.h"
#include "Platform/TesseractTextRecognizer.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPainter>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

using namespace tallowpin;

namespace {

// Every caller gets the same picture: 1280 × 800 with eight lines of dark text on a near-white
// ground. Drawing the text needs fonts, so the QGuiApplication in main has to exist before the
// first call.
QImage screenshot()
{
    // Built on the first call only. C++ runs the initialiser of a local static once even when two
    // benchmark threads arrive together, and the QImage copies handed out share its pixels.
    static const QImage image = [] {
        QImage out(1280, 800, QImage::Format_RGB32);
        out.fill(QColor(250, 250, 250));
        QPainter painter(&out);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(22);
        painter.setFont(font);
        painter.setPen(QColor(30, 30, 30));
        const QStringList lines{
            QStringLiteral("Release notes for the spring update"),
            QStringLiteral("Faster search across every saved post"),
            QStringLiteral("Boards can now be exported as folders"),
            QStringLiteral("Thumbnails load in the background"),
            QStringLiteral("Fixed a crash when importing large files"),
            QStringLiteral("Dark mode follows the desktop palette"),
            QStringLiteral("Keyboard shortcuts for the media viewer"),
            QStringLiteral("Version 2026.4 is available today"),
        };
        // Baselines lie 70 pixels apart, from 120 for the first line to 120 + 7 × 70 = 610 for the
        // eighth, well inside the height of 800.
        for (qsizetype i = 0; i < lines.size(); ++i)
            painter.drawText(80, 120 + int(i) * 70, lines.at(i));
        return out;
    }();
    return image;
}

void BM_OcrScreenshot(benchmark::State& state)
{
    // One recognizer serves both threads of the two-worker run, so that run measures concurrent
    // calls on a shared instance.
    static TesseractTextRecognizer recognizer;
    const QImage image = screenshot();
    // Warm-up outside the timing: the first call on a thread loads the model.
    const std::optional<QStringList> lines = recognizer.recognize(image, std::nullopt);
    // The eight here must match the number of strings drawn in screenshot(); change both together.
    // A missing result and a wrong line count both end the run before anything is timed.
    if (!lines || lines->size() != 8) {
        state.SkipWithError("the screenshot did not read as eight lines");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(recognizer.recognize(image, std::nullopt));
    // The library adds up the items of the threads, so the two-worker rate is the throughput of
    // both together.
    state.SetItemsProcessed(state.iterations());
}
// Wall time makes the rates of one and two workers comparable.
BENCHMARK(BM_OcrScreenshot)->Threads(1)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Answers every request with the same file, on a thread of its own.
class ClipServer : public QObject {
public:
    explicit ClipServer(QByteArray body) : body_(std::move(body)) {}

    // Moves this object to its own thread and returns once the server listens there. Call it once,
    // from the thread that created the object, since moveToThread can only push an object away
    // from the current thread. A port of 0 means that listening failed.
    quint16 start()
    {
        thread_.start();
        moveToThread(&thread_);
        quint16 port = 0;
        // The blocking call keeps this frame, and with it port, alive while the lambda writes to
        // it. Called from thread_ itself it would deadlock.
        QMetaObject::invokeMethod(
            this,
            [this, &port] {
                // Created inside the lambda because a QObject and its parent must live in the same
                // thread.
                server_ = new QTcpServer(this);
                connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
                // Port 0 lets the system choose a free one, which serverPort() then reports.
                port = server_->listen(QHostAddress::LocalHost, 0) ? server_->serverPort() : 0;
            },
            Qt::BlockingQueuedConnection);
        return port;
    }

    // Must run before the object is destroyed, because destroying a QThread that is still running
    // aborts the program. The server goes first, on its own thread and while the event loop can
    // still run the call; its remaining sockets are its children and go with it. Only then is the
    // loop told to quit.
    void stop()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                delete server_;
                server_ = nullptr;
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

private:
    void accept()
    {
        // One newConnection signal may stand for several waiting connections, so the loop drains
        // them until it gets null.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            // Each connection has its own buffer, owned by the lambda and released with the
            // socket's connection.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // TCP keeps no message borders: a request can arrive in pieces, or several in one
                // read. Each blank line ends one request and earns one reply; after "GET
                // …\r\n\r\nGE" one reply is written and "GE" waits for the rest.
                while (buffer->contains("\r\n\r\n")) {
                    buffer->remove(0, buffer->indexOf("\r\n\r\n") + 4);
                    // The connection stays open after a reply, so Content-Length is what tells the
                    // client where the clip ends.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: "
                                  + QByteArray::number(body_.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body_);
                }
            });
            // The socket is itself sending this signal, so its deletion has to wait for the event
            // loop.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QByteArray body_;
    QThread thread_;
    // Created, used and deleted on thread_ only; null before start() and after stop().
    QTcpServer* server_ = nullptr;
};

// Returns the bytes of a six-second test clip, 6 × 30 = 180 frames, or an empty array on failure.
// The file is read into memory because the temporary folder disappears on return.
QByteArray makeClip()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("clip.mp4"));
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    // The faststart flag puts the index of the MP4 ahead of its media data.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=1280x720:rate=30:duration=6"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"),
                  QStringLiteral("5"), QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("-y"),
                  out});
    // The wait also returns false when ffmpeg cannot be started, so a machine without it ends up
    // here too.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BM_ProbeAndTwoFrames(benchmark::State& state)
{
    const QByteArray clip = makeClip();
    if (clip.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    ClipServer server(clip);
    const quint16 port = server.start();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/clip.mp4").arg(port));
    const FfmpegTool ffmpeg;
    VideoFiles::Options options;
    options.policy = FetchPolicy::admittingLoopback();   // the bench's own server
    for (auto _ : state) {
        // The whole road of a post's video: one guarded download, then the probe and two frames.
        VideoFiles videos(options);
        const std::optional<QString> local = videos.file(url);
        // A failed download becomes an empty list, so it meets the same size check as a failed
        // sampling.
        const QList<QImage> frames =
            local ? VisionAnalyzer::sampleFrames(ffmpeg, *local, 2, QDeadlineTimer(25000)) : QList<QImage>();
        // Leaves the loop with break and not return, so that server.stop() below still runs.
        if (frames.size() != 2) {
            state.SkipWithError("the clip did not give two frames");
            break;
        }
    }
    server.stop();
}
// CPU time would cover the benchmark thread alone and miss the waiting for the server's thread.
BENCHMARK(BM_ProbeAndTwoFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this has to
    // come first; no display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
