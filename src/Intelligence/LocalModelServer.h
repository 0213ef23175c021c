#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tallowpin {

class LoopbackHttp;

// Runs the user's llama-server program as a child of the application, so that the vision model in the
// vision model folder answers chat requests on the loopback address. It owns that folder's layout:
//
//   model.gguf     the language model's weights          written by the downloader
//   mmproj.gguf    the multimodal projector               written by the downloader
//   model-id.txt   the "visionModel" id of the two files; written last, it marks a complete download
//   server.log     the output of the latest launch        written here, emptied at each launch
//
// The program is taken only by absolute path ("llamaServerPath", else "llama-server" beside the
// application's executable) and run with an argument list. The child is started from one long-lived
// thread of this object and asked to die with it (PR_SET_PDEATHSIG), so a crash of the application
// never leaves a server running; `stop()` runs when the application quits.
//
// `ensureRunning()` and `isHealthy()` block while they talk to the server: call them from worker
// threads only. `stop()` and the folder functions may be called from any thread.
class LocalModelServer {
public:
    struct Config {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 11544;
        QString folder;    // the vision model folder
        QString program;   // the llama-server program; used only when it is an absolute path
        int healthTimeoutMs = 1500;
        int healthChecks = 120;       // at most this many checks while the child starts...
        int healthIntervalMs = 500;   // ...this far apart

        // The folder below, the port of "llamaServerPort" and the program of "llamaServerPath" (else
        // "llama-server" in the application's folder).
        static Config fromSettings();
    };

    // `config` is read at every call, so settings changes take effect at the next one. The health checks
    // go through `http` (not owned; null: a client of its own).
    explicit LocalModelServer(std::function<Config()> config, LoopbackHttp* http = nullptr);
    // Terminates the child and stops the thread.
    ~LocalModelServer();

    LocalModelServer(const LocalModelServer&) = delete;
    LocalModelServer& operator=(const LocalModelServer&) = delete;

    // The vision model folder: "Tallowpin/VisionModel" in the generic data location. Never created here.
    static QString folder();
    static QUrl modelURL();       // "model.gguf"
    static QUrl projectorURL();   // "mmproj.gguf"
    static QUrl markerURL();      // "model-id.txt"
    static QUrl logURL();         // "server.log"

    // Both model files exist and the marker, trimmed, equals the "visionModel" setting.
    static bool isModelDownloaded();
    static bool isModelDownloaded(const QString& folder);

    // The arguments the child is started with (14 items: model, projector, host, port, layers to
    // offload, context size, reasoning budget).
    static QStringList commandLine(const Config& config);
    // The program when it is an absolute path to an executable file; nothing otherwise.
    static std::optional<QString> resolvedProgram(const Config& config);

    // One GET of "/health": true exactly for a status-200 answer within the health timeout.
    bool isHealthy() const;
    // True when the server answers its health check, launching the child and waiting for it when needed.
    // Whatever answers on the port is adopted. Without the model or the program it logs the guard line
    // and returns false; a running child that is not healthy yet is polled, never launched twice.
    bool ensureRunning();
    // Asks the child, if any, to terminate (SIGTERM), without waiting for it.
    void stop();

private:
    class Worker;
    struct Child;

    QThread* thread_ = nullptr;
    Worker* worker_ = nullptr;
    std::function<Config()> config_;
    std::unique_ptr<LoopbackHttp> ownHttp_;
    LoopbackHttp* http_ = nullptr;
};

}   // namespace tallowpin
