#pragma once

#include "Platform/VisionPick.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace tallowpin {

class InProcessEngine;
class LocalModelServer;
class LoopbackHttp;

// The one entry through which the application uses a local vision-language model. Before every request
// it chooses a backend anew from the settings: the in-process engine, an external model server with an
// Ollama-style API ("visionExternalBase") or the embedded llama-server child ("llamaServerPort"). Every
// server must be on the loopback address; nothing is ever sent elsewhere.
//
// `pick`, `resolve`, `externalReachable` and `statusDescription` block while they talk to the servers:
// call them from worker threads. The main thread uses `statusDescriptionAsync`. The application makes
// one backend at start-up (Services::vision); every call may come from any thread.
class VisionBackend {
public:
    using Pick = VisionPick;

    // One row of the model catalogue shown in the settings.
    struct ModelOption {
        QString id;       // the value stored in "visionModel"
        QString label;    // the short name in the model picker
        QString detail;   // one line beside the label
        double downloadGB = 0;

        bool operator==(const ModelOption&) const = default;
    };

    // The chosen backend.
    struct Flavor {
        enum class Kind { ollama, openAI, mlx };
        Kind kind = Kind::mlx;
        QUrl base;   // the server's address; empty for the in-process engine

        bool operator==(const Flavor&) const = default;
    };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Requests go through `http` to the external server and to `server`, the embedded llama-server
    // child; `engine` is the in-process model. None is owned; each must outlive the backend. `clock`
    // times the reachability cache (empty: the steady clock).
    VisionBackend(LoopbackHttp& http, InProcessEngine& engine, LocalModelServer& server, Clock clock = {});
    ~VisionBackend();

    VisionBackend(const VisionBackend&) = delete;
    VisionBackend& operator=(const VisionBackend&) = delete;

    // The fixed catalogue: fast 2B, balanced 4B (recommended), max 8B.
    static const QList<ModelOption>& modelOptions();

    // Asks the chosen backend which of `options` fits the post described by `prompt` and, when given,
    // the image at `imagePath`. Nothing when no backend is available or the request fails in any way.
    std::optional<Pick> pick(const QStringList& options, const QString& prompt,
                             const std::optional<QString>& imagePath);

    // The backend for the next request (may start the embedded server); nothing when none is available.
    std::optional<Flavor> resolve();
    // Whether the external server answers its model list with a model whose name begins with the
    // "visionModel" setting. Answers from a cache for 60 s after each probe, failed probes included.
    bool externalReachable();
    // The one-line status shown in the settings; never starts the embedded server. With the model
    // downloaded but no llama-server program to run it (none chosen by absolute path, none beside the
    // application, or not an executable file): "llama-server not found".
    QString statusDescription();
    // The same on a worker thread.
    QFuture<QString> statusDescriptionAsync();

    // The prompt sent to the servers: `prompt`, " Pick exactly one of these categories: ", the options
    // joined with ", ", and ".".
    static QString fullPrompt(const QStringList& options, const QString& prompt);
    // The JSON schema of the verdict, its category limited to `options`.
    static QJsonObject enumSchema(const QStringList& options);
    // The image, orientation applied, scaled to at most `maxDimension` pixels on its longer side, as a
    // quality-80 JPEG in standard Base64; nothing when it cannot be read.
    static std::optional<QString> downsampledJPEGBase64(const QString& path, int maxDimension);

    // The chat request of the external server for `model`, with the image when one is given.
    static QJsonObject ollamaRequest(const QString& model, const QStringList& options, const QString& fullPrompt,
                                     const std::optional<QString>& imageBase64);
    // The chat-completions request of the embedded server, with the image when one is given.
    static QJsonObject openAIRequest(const QStringList& options, const QString& fullPrompt,
                                     const std::optional<QString>& imageBase64);
    // Strict readings of the servers' replies: the message text must be exactly one verdict object.
    static std::optional<Pick> readOllamaReply(const QByteArray& body);
    static std::optional<Pick> readOpenAIReply(const QByteArray& body);

    // The model name to ask the external server for: the listed name that matched "visionModel" at the
    // last probe (for example "qwen3-vl:4b-instruct-q4_K_M"), else the setting itself.
    QString externalModelName();

    static constexpr int probeTimeoutMs = 1500;
    static constexpr int externalChatTimeoutMs = 180000;
    static constexpr int embeddedChatTimeoutMs = 120000;
    static constexpr int imageMaxDimension = 1120;
    static constexpr std::chrono::seconds reachabilityLifetime{60};

private:
    struct Probe {
        bool reachable = false;
        QString modelName;   // the listed name that matched, when reachable
        std::chrono::steady_clock::time_point time;
    };

    std::chrono::steady_clock::time_point now() const;
    std::optional<QByteArray> post(const QUrl& url, const QJsonObject& body, int timeoutMs);

    LoopbackHttp& http_;
    InProcessEngine& engine_;
    LocalModelServer& server_;
    Clock clock_;
    // The result of the last probe of the external server, guarded by its own lock; the lock is never
    // held across a request.
    std::mutex probeLock_;
    std::optional<Probe> probe_;
};

}   // namespace tallowpin
