/*
 * Starts llama-server as a child process on demand and polls its health address until it answers.
 * The checks run on the caller's thread, while the QProcess stays on one private thread that
 * callers reach through blocking queued calls. The two sides share a Child object, whose flag
 * tells the poll that the process has exited. A launch needs both model files, a marker that
 * matches the vision model setting and an absolute program path; without them a warning is logged
 * and nothing is started.
 */
#include "Intelligence/LocalModelServer.h"

#include "Intelligence/VisionSettings.h"
#include "Platform/LoopbackHttp.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tallowpin {

namespace {

// These names are used for the URLs, the download check and the command line alike, so changing
// one here changes the folder layout for all of them.
const QString modelFileName = QStringLiteral("model.gguf");
const QString projectorFileName = QStringLiteral("mmproj.gguf");
const QString markerFileName = QStringLiteral("model-id.txt");
const QString logFileName = QStringLiteral("server.log");

bool isFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

// The marker's text as written, or nothing when it cannot be read.
std::optional<QString> markerText(const QString& folder)
{
    // An empty marker gives an empty string, not nothing, so a caller can tell it from a missing
    // one.
    QFile file(QDir(folder).filePath(markerFileName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

}   // namespace

// What a poll needs to know about one launched child: whether it still runs. Set by the worker thread.
struct LocalModelServer::Child {
    // Starts as true because a Child is made after its process has started. It is atomic because
    // the worker thread writes it while a polling thread reads it.
    std::atomic<bool> running{true};
};

// Lives on the server's thread: the child is created, watched and terminated only there, so the thread
// that forked it lives as long as this object (the child's death signal is tied to that thread).
class LocalModelServer::Worker : public QObject {
public:
    ~Worker() override
    {
        // Only when the server object itself goes: the children go with it.
        for (QProcess* process : findChildren<QProcess*>()) {
            // The search also finds a child that `stop()` has asked to terminate but that has not
            // exited yet, since it still has this object as its parent.
            process->kill();
            process->waitForFinished(5000);
        }
    }

    // The child now running, launching one first when there is none (or it exited); nothing when a
    // launch failed.
    std::shared_ptr<Child> launchIfNeeded(const Config& config, const QString& program)
    {
        // A child that is still loading counts as running, so a second caller gets the same Child
        // to poll and no second process competes for the port.
        if (process_ && process_->state() != QProcess::NotRunning)
            return child_;

        auto* process = new QProcess(this);
        process->setProgram(program);
        process->setArguments(LocalModelServer::commandLine(config));
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardInputFile(QProcess::nullDevice());
        const QString log = QDir(config.folder).filePath(logFileName);
        QFile logFile(log);
        // This open tests whether the log can be written. QProcess would refuse to start with an
        // output file it cannot open, so an unwritable log falls back to the null device and the
        // launch goes on.
        if (logFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            logFile.close();
            process->setStandardOutputFile(log, QIODevice::Truncate);
        } else {
            process->setStandardOutputFile(QProcess::nullDevice());
        }
        // Taken before the fork. If the child then sees another parent id, the application has
        // already died and the death signal would not come.
        const pid_t parent = ::getpid();
        process->setChildProcessModifier([parent] {
            // Runs in the child between fork and exec: only async-signal-safe calls.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(1);   // the application died before the signal was armed
        });
        process->start();
        // Blocks the worker thread until the process has started or failed. On failure `process_`
        // and `child_` keep their former values.
        if (!process->waitForStarted()) {
            qWarning().noquote() << QStringLiteral("Tallowpin llama-server launch failed: ") + process->errorString();
            delete process;
            return nullptr;
        }

        auto child = std::make_shared<Child>();
        QObject::connect(process, &QProcess::finished, this, [child] { child->running.store(false); });
        // The process may have ended before the connection above was made; its `finished` signal
        // would then be missed, so the state is read once more.
        if (process->state() == QProcess::NotRunning)
            child->running.store(false);
        if (process_)
            process_->deleteLater();   // an exited child
        process_ = process;
        child_ = child;
        return child;
    }

    void stop()
    {
        if (!process_)
            return;
        QProcess* process = process_;
        // Forgotten before the process has exited, so that a launch right after this starts a new
        // child and does not return the one that is ending.
        process_ = nullptr;
        child_.reset();
        if (process->state() == QProcess::NotRunning) {
            delete process;
            return;
        }
        // Deleting a running QProcess would kill it and wait; it goes once it has exited.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->terminate();
    }

private:
    QPointer<QProcess> process_;
    std::shared_ptr<Child> child_;
};

// A chosen path wins even when it turns out to be unusable; there is no second try beside the
// application. With neither source the program stays empty, which `resolvedProgram` refuses.
LocalModelServer::Config LocalModelServer::Config::fromSettings()
{
    Config config;
    config.port = VisionSettings::llamaServerPort();
    config.folder = LocalModelServer::folder();
    const QString chosen = VisionSettings::llamaServerPath();
    if (!chosen.isEmpty()) {
        config.program = chosen;
    } else if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath();
        if (!beside.isEmpty())
            config.program = beside + QStringLiteral("/llama-server");
    }
    return config;
}

// `http_` is declared after `ownHttp_`, so the own client exists when its pointer is taken. The
// worker has no parent, as `moveToThread` requires.
LocalModelServer::LocalModelServer(std::function<Config()> config, LoopbackHttp* http)
    : config_(std::move(config)), ownHttp_(http ? nullptr : std::make_unique<LoopbackHttp>()),
      http_(http ? http : ownHttp_.get())
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("tallowpin.modelserver"));
    worker_ = new Worker;
    worker_->moveToThread(thread_);
    thread_->start();
}

// The worker is deleted on its own thread, where its processes live, and before the event loop
// quits, since the call needs that loop. Running this destructor on `thread_` itself would
// deadlock.
LocalModelServer::~LocalModelServer()
{
    QMetaObject::invokeMethod(
        worker_, [worker = worker_] { delete worker; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
}

// On Linux this is usually ~/.local/share/Tallowpin/VisionModel, unless XDG_DATA_HOME names
// another base.
QString LocalModelServer::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Tallowpin/VisionModel");
}

QUrl LocalModelServer::modelURL()
{
    return QUrl::fromLocalFile(QDir(folder()).filePath(modelFileName));
}

QUrl LocalModelServer::projectorURL()
{
    return QUrl::fromLocalFile(QDir(folder()).filePath(projectorFileName));
}

QUrl LocalModelServer::markerURL()
{
    return QUrl::fromLocalFile(QDir(folder()).filePath(markerFileName));
}

QUrl LocalModelServer::logURL()
{
    return QUrl::fromLocalFile(QDir(folder()).filePath(logFileName));
}

bool LocalModelServer::isModelDownloaded()
{
    return isModelDownloaded(folder());
}

bool LocalModelServer::isModelDownloaded(const QString& folder)
{
    const QDir dir(folder);
    if (!isFile(dir.filePath(modelFileName)) || !isFile(dir.filePath(projectorFileName)))
        return false;
    // Changing the setting makes this false although the files are still there, because the marker
    // then names another model.
    const std::optional<QString> marker = markerText(folder);
    return marker && marker->trimmed() == VisionSettings::visionModel();
}

// Each path is an item of its own, so a folder with spaces needs no quoting.
QStringList LocalModelServer::commandLine(const Config& config)
{
    const QDir dir(config.folder);
    return {QStringLiteral("-m"),
            dir.filePath(modelFileName),
            QStringLiteral("--mmproj"),
            dir.filePath(projectorFileName),
            QStringLiteral("--host"),
            config.host,
            QStringLiteral("--port"),
            QString::number(config.port),
            QStringLiteral("-ngl"),
            QStringLiteral("99"),
            QStringLiteral("--ctx-size"),
            QStringLiteral("4096"),
            QStringLiteral("--reasoning-budget"),
            QStringLiteral("0")};
}

// A bare name such as "llama-server" is refused, so neither PATH nor the working directory decides
// what is run.
std::optional<QString> LocalModelServer::resolvedProgram(const Config& config)
{
    const QFileInfo info(config.program);
    if (config.program.isEmpty() || !info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return std::nullopt;
    return info.absoluteFilePath();
}

bool LocalModelServer::isHealthy() const
{
    const Config config = config_();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(config.host);
    url.setPort(config.port);
    url.setPath(QStringLiteral("/health"));
    return http_->get(url, config.healthTimeoutMs).result().has_value();
}

bool LocalModelServer::ensureRunning()
{
    // Comes before the checks of the files, so a server that already answers is enough even
    // without a downloaded model.
    if (isHealthy())
        return true;

    const Config config = config_();
    const bool downloaded = isModelDownloaded(config.folder);
    const std::optional<QString> program = resolvedProgram(config);
    if (!downloaded || !program) {
        const std::optional<QString> marker = markerText(config.folder);
        qWarning().noquote() << QStringLiteral("Tallowpin embedded server guard failed: downloaded=")
                + (downloaded ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" binary=")
                + program.value_or(QStringLiteral("nil")) + QStringLiteral(" marker=")
                + marker.value_or(QStringLiteral("nil")) + QStringLiteral(" expected=") + VisionSettings::visionModel();
        return false;
    }

    // The call blocks until the lambda has run, which keeps the captured references valid.
    // Launches asked for by several threads queue up on the worker thread and run one by one.
    std::shared_ptr<Child> child;
    QMetaObject::invokeMethod(
        worker_, [&] { child = worker_->launchIfNeeded(config, *program); }, Qt::BlockingQueuedConnection);
    if (!child)
        return false;

    // With the defaults, 120 pauses of 500 ms make 60 s, plus the time of the checks: up to 240 s
    // if each one uses its full 1500 ms.
    for (int check = 0; check < config.healthChecks; ++check) {
        if (isHealthy())
            return true;
        // Ends the wait early when the child exits, also after `stop()`, because the `finished`
        // handler holds its own reference to the Child.
        if (!child->running.load())
            return false;
        // A negative interval would turn into a huge unsigned pause.
        QThread::msleep(static_cast<unsigned long>(std::max(0, config.healthIntervalMs)));
    }
    return false;
}

void LocalModelServer::stop()
{
    // A blocking queued call from the worker's own thread would wait for itself forever, so the
    // worker is called directly there.
    if (QThread::currentThread() == thread_) {
        worker_->stop();
        return;
    }
    QMetaObject::invokeMethod(
        worker_, [worker = worker_] { worker->stop(); }, Qt::BlockingQueuedConnection);
}

}   // namespace tallowpin
