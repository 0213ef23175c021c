#pragma once

#include "Platform/FetchPolicy.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tallowpin {

// Fetches the two model files of the embedded model server (LocalModelServer) for the model chosen in
// "visionModel" into the vision model folder, and tells the settings window what it is doing through
// `phase`. One object on the main thread; every step of a download runs there too and gives the thread
// back while it waits for the network.
//
// The three catalogue models come from fixed paths on the model hub ("modelHubBase"); any other id is
// looked up in the model registry ("modelRegistryBase") by name and tag. Each body streams through a
// 1 MiB buffer into "<file>.part", which is moved into place only when it has the announced length (and,
// from the registry, the layer's sha256 digest); the marker "model-id.txt" is written last, so a run that
// stops early never makes a model count as downloaded. A file already in place with the expected size
// is kept without being fetched again.
class ModelDownloader : public QObject {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { idle, fetchingManifest, downloading, failed, completed };
        Kind kind = Kind::idle;
        qint64 done = 0;    // downloading: bytes present or written so far
        qint64 total = 0;   // downloading: bytes expected in all
        QString message;    // failed: what went wrong

        static Phase idle() { return {}; }
        static Phase fetchingManifest() { return {Kind::fetchingManifest, 0, 0, {}}; }
        static Phase downloading(qint64 done, qint64 total) { return {Kind::downloading, done, total, {}}; }
        static Phase failed(const QString& message) { return {Kind::failed, 0, 0, message}; }
        static Phase completed() { return {Kind::completed, 0, 0, {}}; }

        bool operator==(const Phase&) const = default;
    };

    struct Options {
        QString folder;                 // the vision model folder; empty: LocalModelServer::folder()
        FetchPolicy policy;             // which addresses the hub, the registry and redirects may be
        int requestTimeoutMs = 60000;   // size requests and the manifest: no answer for this long fails
        int inactivityMs = 60000;       // a body: no byte for this long fails the run
        // Ends the embedded server's child (the application's: its LocalModelServer::stop()); empty:
        // there is no child to end.
        std::function<void()> stopServer;
        // Free bytes on the folder's volume; empty: QStorageInfo. Nothing when unknown.
        std::function<std::optional<qint64>(const QString& folder)> availableBytes;
    };

    // One file of a catalogue model: where it lies on the hub and the file it becomes.
    struct Source {
        QString url;
        QString destination;

        bool operator==(const Source&) const = default;
    };

    // A model id's name and tag in the registry.
    struct RegistryName {
        QString name;
        QString tag;

        bool operator==(const RegistryName&) const = default;
    };

    struct Layer {
        QString mediaType;
        QString digest;
        qint64 size = 0;
    };

    // The registry's manifest: its layers, in order.
    struct Manifest {
        QList<Layer> layers;

        // Nothing (with the reason in `error`) when a member is missing or of the wrong type.
        static std::optional<Manifest> decode(const QByteArray& json, QString* error = nullptr);
    };

    // The phase starts as completed when the chosen model is downloaded, idle otherwise.
    ModelDownloader() : ModelDownloader(Options{}) {}
    explicit ModelDownloader(Options options, QObject* parent = nullptr);
    ~ModelDownloader() override;

    const Phase& phase() const { return phase_; }
    bool isRunning() const { return run_ != nullptr; }
    QString folder() const { return folder_; }

    // Begins a run unless one is running.
    void start();
    // Abandons the running download; a failed or running phase becomes idle.
    void cancel();
    // For a newly chosen model: stops the embedded server, abandons the download and reports whether the
    // new model is present.
    void refreshForModelChange();
    // Abandons the download, stops the embedded server and removes the vision model folder.
    void deleteModel();

    // The two files of a catalogue id on the hub at `hubBase` (model file, then projector); nothing for
    // any other id.
    static std::optional<QList<Source>> directSources(const QString& modelId, const QString& hubBase,
                                                      const QString& folder);
    // The id split at its first ":" (empty pieces dropped): name (default "qwen3-vl"), tag (default
    // "latest").
    static RegistryName registryName(const QString& modelId);
    // Whether a name and tag may go into a request path: lower-case letters, digits, ".", "_" and "-",
    // starting with a letter or digit; the name may hold one "/" between two such pieces.
    static bool isValidRegistryName(const RegistryName& name);
    // "sha256:" followed by 64 lower-case hexadecimal digits.
    static bool isValidDigest(const QString& digest);

signals:
    void phaseChanged();
    void runningChanged();

private:
    class Run;
    friend class Run;

    QNetworkAccessManager& network();
    void stopServer();
    void setPhase(const Phase& phase);
    void abandonRun();
    void finishRun(quint64 generation, const std::optional<Phase>& phase);
    bool isCurrent(quint64 generation) const { return run_ && generation == generation_; }

    Options options_;
    QString folder_;
    Phase phase_;
    QNetworkAccessManager* network_ = nullptr;   // every request of every run
    std::unique_ptr<Run> run_;
    quint64 generation_ = 0;
};

}   // namespace tallowpin
