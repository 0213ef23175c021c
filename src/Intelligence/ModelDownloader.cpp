/*
 * Downloads the two files of the chosen vision model and then writes the marker that declares them
 * complete. A Run carries one download through a chain of callbacks: listed models get their sizes
 * from HEAD requests, others from a registry manifest, and both ways meet in `sizesKnown`, which
 * checks the disk space before the transfers. Each file grows as a ".part" file and is renamed
 * once it is whole. The owner holds at most one run and numbers them, so a run that was given up
 * can no longer change the phase.
 */
#include "Intelligence/ModelDownloader.h"

#include "Intelligence/LocalModelServer.h"
#include "Intelligence/VisionSettings.h"
#include "Platform/SettingsKeys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTimer>

#include <limits>

namespace tallowpin {

namespace {

// The size of one write to the part file, and so also the step in which progress is reported
// during a transfer.
constexpr qint64 bufferBytes = 1024 * 1024;
// Enough for "sha256:" (7 characters) and the first 9 hex digits in an error message.
constexpr qsizetype digestShown = 16;

// Asks the registry for the manifest format whose "layers" list `Manifest::decode` reads.
const char* const manifestAccept = "application/vnd.docker.distribution.manifest.v2+json";

// A model whose two files are fetched from the hub by fixed paths, without a manifest and so
// without a digest.
struct HubFiles {
    const char* id;
    const char* model;
    const char* projector;
};

// Ids are compared exactly: "qwen3-vl:4b" is found here, while "qwen3-vl" or "qwen3-vl:2b" goes to
// the registry.
constexpr HubFiles hubFiles[] = {
    {"qwen3-vl:2b-instruct", "/unsloth/Qwen3-VL-2B-Instruct-GGUF/resolve/main/Qwen3-VL-2B-Instruct-Q4_K_M.gguf",
     "/unsloth/Qwen3-VL-2B-Instruct-GGUF/resolve/main/mmproj-F16.gguf"},
    {"qwen3-vl:4b", "/unsloth/Qwen3-VL-4B-Instruct-GGUF/resolve/main/Qwen3-VL-4B-Instruct-Q4_K_M.gguf",
     "/unsloth/Qwen3-VL-4B-Instruct-GGUF/resolve/main/mmproj-F16.gguf"},
    {"qwen3-vl:8b", "/unsloth/Qwen3-VL-8B-Instruct-GGUF/resolve/main/Qwen3-VL-8B-Instruct-Q4_K_M.gguf",
     "/unsloth/Qwen3-VL-8B-Instruct-GGUF/resolve/main/mmproj-F16.gguf"},
};

// Takes the name out of the server's own URL, so the layout is defined in one place even when the
// downloader works in another folder.
QString fileNameOf(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

// The folder's files, named as the embedded server reads them.
QString modelPath(const QString& folder)
{
    return QDir(folder).filePath(fileNameOf(LocalModelServer::modelURL()));
}
QString projectorPath(const QString& folder)
{
    return QDir(folder).filePath(fileNameOf(LocalModelServer::projectorURL()));
}
QString markerPath(const QString& folder)
{
    return QDir(folder).filePath(fileNameOf(LocalModelServer::markerURL()));
}

// `path` must begin with a slash. All slashes at the end of the base are dropped, so "base//" and
// "/v2" give "base/v2".
QString joined(const QString& base, const QString& path)
{
    QString trimmed = base.trimmed();
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed + path;
}

QString tooLarge()
{
    return QStringLiteral("The announced sizes of the model files are too large");
}

bool endsWith(const QString& mediaType, const char* ending)
{
    return mediaType.endsWith(QLatin1String(ending));
}

// A JSON number that is a whole 64-bit integer.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // `toInteger` returns this default for a number that is not whole, such as 1.5. The smallest
    // 64-bit value is also a legal number, so the double is compared as well: 1.5 differs from it
    // and is refused, while a real minimum passes.
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 whole = value.toInteger(sentinel);
    if (whole == sentinel && value.toDouble() != double(sentinel))
        return std::nullopt;
    return whole;
}

}   // namespace

// ---- manifest and names ----

std::optional<ModelDownloader::Manifest> ModelDownloader::Manifest::decode(const QByteArray& json, QString* error)
{
    // Lets each failure store its text and return nothing in one step; `error` may be null.
    const auto failWith = [error](const QString& text) -> std::optional<Manifest> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError)
        return failWith(QStringLiteral("The registry manifest is not JSON: ") + parse.errorString());
    if (!document.isObject())
        return failWith(QStringLiteral("The registry manifest is not a JSON object"));
    const QJsonValue layers = document.object().value(QLatin1String("layers"));
    if (!layers.isArray())
        return failWith(QStringLiteral("The registry manifest has no list of layers"));
    Manifest manifest;
    const QJsonArray array = layers.toArray();
    // One unreadable layer rejects the whole manifest, even if it is not one of the two needed.
    // Positions in the message count from 1. The digest's form and the sign of the size are not
    // judged here but in `manifestArrived`, for the two chosen layers.
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject layer = array.at(i).toObject();
        const QJsonValue mediaType = layer.value(QLatin1String("mediaType"));
        const QJsonValue digest = layer.value(QLatin1String("digest"));
        const std::optional<qint64> size = wholeNumber(layer.value(QLatin1String("size")));
        if (!array.at(i).isObject() || !mediaType.isString() || !digest.isString() || !size)
            return failWith(QStringLiteral("The registry manifest has an unreadable layer at position %1").arg(i + 1));
        manifest.layers.append(Layer{mediaType.toString(), digest.toString(), *size});
    }
    return manifest;
}

// Nothing means that the id is not listed and the registry has to be asked. The model comes before
// the projector, and the transfers keep that order.
std::optional<QList<ModelDownloader::Source>>
ModelDownloader::directSources(const QString& modelId, const QString& hubBase, const QString& folder)
{
    for (const HubFiles& files : hubFiles) {
        if (modelId != QLatin1String(files.id))
            continue;
        return QList<Source>{
            {joined(hubBase, QLatin1String(files.model)), modelPath(folder)},
            {joined(hubBase, QLatin1String(files.projector)), projectorPath(folder)},
        };
    }
    return std::nullopt;
}

// Splits at the first colon and drops empty pieces: "qwen3-vl:4b" gives that name and tag,
// "qwen3-vl" gets the tag "latest", and an empty id becomes "qwen3-vl" with "latest". Because
// empty pieces are dropped, ":4b" gives the name "4b", not a tag. In "a:b:c" the tag is "b:c",
// which `isValidRegistryName` refuses.
ModelDownloader::RegistryName ModelDownloader::registryName(const QString& modelId)
{
    const qsizetype colon = modelId.indexOf(QLatin1Char(':'));
    QStringList pieces;
    if (colon < 0)
        pieces << modelId;
    else
        pieces << modelId.left(colon) << modelId.mid(colon + 1);
    pieces.removeAll(QString());
    return {pieces.value(0, QStringLiteral("qwen3-vl")), pieces.value(1, QStringLiteral("latest"))};
}

// Name and tag become parts of an address. The name may have two pieces at most, and each piece
// begins with a lower-case letter or a digit, so ".." cannot be one of them.
bool ModelDownloader::isValidRegistryName(const RegistryName& name)
{
    static const QRegularExpression piece(QStringLiteral("^[a-z0-9][a-z0-9._-]*$"));
    static const QRegularExpression path(QStringLiteral("^[a-z0-9][a-z0-9._-]*(/[a-z0-9][a-z0-9._-]*)?$"));
    return path.match(name.name).hasMatch() && piece.match(name.tag).hasMatch();
}

// Upper-case hex digits are refused because the digest is later compared as text with the
// lower-case hex of the computed hash.
bool ModelDownloader::isValidDigest(const QString& digest)
{
    static const QRegularExpression pattern(QStringLiteral("^sha256:[0-9a-f]{64}$"));
    return pattern.match(digest).hasMatch();
}

// ---- one run ----

// One download, from the first size request to the marker. It lives on the main thread; the owner
// destroys it when it ends or is abandoned, and it changes the owner's phase only while it is the
// owner's current run.
class ModelDownloader::Run : public QObject {
public:
    Run(ModelDownloader& owner, quint64 generation) : owner_(owner), generation_(generation)
    {
        idle_.setSingleShot(true);
        // The flag is set before the abort, because aborting makes the reply emit `finished` and
        // that handler reads the flag to name the cause.
        QObject::connect(&idle_, &QTimer::timeout, this, [this] {
            timedOut_ = true;
            if (reply_)
                reply_->abort();
        });
    }

    ~Run() override { close(false); }

    void begin()
    {
        report(Phase::fetchingManifest());
        const QString id = VisionSettings::visionModel();
        const QString hub = SettingsKeys::readTextOr(SettingsKeys::modelHubBase);
        if (const std::optional<QList<Source>> sources = directSources(id, hub, owner_.folder_)) {
            // The length stays -1 until `headNext` has asked for it, and the empty digest means
            // that the content is not hashed.
            for (const Source& source : *sources)
                items_.append(Item{QUrl(source.url), source.destination, -1, {}, QString()});
            // Each of the two has already failed the run when it returns false, so nothing is left
            // to do but return.
            if (!allowed() || !createFolder())
                return;
            headNext(0);
            return;
        }
        const RegistryName name = registryName(id);
        if (!isValidRegistryName(name)) {
            fail(QStringLiteral("Model name cannot be looked up in the registry: ") + id);
            return;
        }
        // For "qwen3-vl:latest" the manifest is at "/v2/library/qwen3-vl/manifests/latest" below
        // the base, and the blobs share the part up to the name.
        registryBase_ = joined(SettingsKeys::readTextOr(SettingsKeys::modelRegistryBase),
                               QStringLiteral("/v2/library/") + name.name);
        const QUrl manifest(registryBase_ + QStringLiteral("/manifests/") + name.tag);
        if (!allowed(manifest))
            return;
        QNetworkRequest request(manifest);
        request.setRawHeader("Accept", manifestAccept);
        send(request, "GET", owner_.options_.requestTimeoutMs,
             [this] { QObject::connect(reply_, &QNetworkReply::finished, this, [this] { manifestArrived(); }); });
    }

    // Stops the network wait and closes the part file; `removePart` also deletes it (a cancellation).
    void close(bool removePart)
    {
        // Set first, so that an address check still under way finds the run closed and sends
        // nothing. Calling this again does no harm: the destructor does so after a normal end.
        closed_ = true;
        idle_.stop();
        if (reply_) {
            // The reply is forgotten and disconnected before the abort, since `abort` emits
            // `finished` at once and would otherwise run the handlers of a closed run.
            QNetworkReply* reply = reply_;
            reply_ = nullptr;
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
        if (part_.isOpen())
            part_.close();
        // Without `removePart` an unfinished part file stays on disk; the next transfer to the
        // same destination empties it. The name is empty until the first transfer begins.
        if (removePart && !part_.fileName().isEmpty())
            QFile::remove(part_.fileName());
    }

private:
    struct Item {
        QUrl url;
        QString destination;
        qint64 expected = -1;   // the announced length; -1 when none was announced
        QString digest;         // registry layers: the content's sha256 digest
        QString errorText;      // what a non-200 answer reports
    };

    void report(const Phase& phase)
    {
        if (owner_.isCurrent(generation_))
            owner_.setPhase(phase);
    }

    // The owner lets go of the run with `deleteLater`, so the object outlives this call and the
    // callers can unwind. They must return at once and start nothing new.
    void fail(const QString& message)
    {
        close(false);
        owner_.finishRun(generation_, Phase::failed(message));
    }

    // A first check of the address alone, which answers at once. `send` asks the policy again,
    // then with the host name looked up.
    bool allowed(const QUrl& url)
    {
        if (url.isValid() && owner_.options_.policy.allowsUrl(url))
            return true;
        fail(QStringLiteral("Download address is not allowed: ") + url.toString());
        return false;
    }

    // Checks all items before the folder is made, so a refused projector address does not show up
    // only after the large model file was fetched.
    bool allowed()
    {
        for (const Item& item : std::as_const(items_)) {
            if (!allowed(item.url))
                return false;
        }
        return true;
    }

    bool createFolder()
    {
        if (QDir().mkpath(owner_.folder_))
            return true;
        fail(QStringLiteral("Could not create the folder ") + owner_.folder_);
        return false;
    }

    // Sends a request once its address passed the fetch policy (its host name looked up), then runs
    // `started` to connect to the reply in `reply_`. Redirects are checked hop by hop the same way; no
    // byte for `timeoutMs` ends the request. A refused address fails the run without a request.
    void send(const QNetworkRequest& base, const QByteArray& verb, int timeoutMs, std::function<void()> started)
    {
        const QUrl url = base.url();
        // The answer may arrive in a later turn of the event loop, when the run may have been
        // closed, hence the test of `closed_` first.
        owner_.options_.policy.check(
            url, this, [this, base, verb, timeoutMs, url, started = std::move(started)](bool allowed) {
                if (closed_)
                    return;
                if (!allowed) {
                    fail(QStringLiteral("Download address is not allowed: ") + url.toString());
                    return;
                }
                QNetworkRequest request(base);
                // With this policy Qt holds each redirect until `redirectAllowed` is emitted,
                // which leaves time to check the target.
                request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                     QNetworkRequest::UserVerifiedRedirectPolicy);
                // Both belong to one request; a value left from an earlier one would be reported
                // as the failure of this one.
                timedOut_ = false;
                refusedRedirect_.clear();
                reply_ = verb == "HEAD" ? owner_.network().head(request) : owner_.network().get(request);
                QNetworkReply* reply = reply_;
                QObject::connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& target) {
                    // A redirect target may be relative, so it is resolved against the address
                    // that sent it.
                    const QUrl from = reply->url();
                    const QUrl to = from.resolved(target);
                    // The run may be destroyed or have moved on to another reply before the answer
                    // comes; the guarded pointer and the comparison with `reply_` catch both
                    // cases.
                    owner_.options_.policy.checkRedirect(from, to, reply,
                                                         [self = QPointer<Run>(this), reply, to](bool hopAllowed) {
                                                             Run* const run = self.data();
                                                             if (!run || reply != run->reply_)
                                                                 return;   // given up meanwhile
                                                             if (hopAllowed) {
                                                                 emit reply->redirectAllowed();
                                                                 return;
                                                             }
                                                             // Stored before the abort, for the same reason as
                                                             // the timeout flag: `transportError` reads it while
                                                             // `finished` is handled.
                                                             run->refusedRedirect_ = to.toString();
                                                             reply->abort();
                                                         });
                });
                // An interval of 0 would fire at once, so at least 1 ms is used.
                idleMs_ = std::max(1, timeoutMs);
                // Each sign of progress restarts the timer, so the limit applies to silence and
                // not to the length of a download. The timer also runs while a redirect is being
                // checked.
                QObject::connect(reply, &QNetworkReply::downloadProgress, this, [this] { idle_.start(idleMs_); });
                idle_.start(idleMs_);
                started();
            });
    }

    // A transport failure of the finished reply, if any; an HTTP answer of any status is none.
    std::optional<QString> transportError(QNetworkReply* reply) const
    {
        // The two causes that end in our own abort come first, because the reply itself would only
        // report a cancelled operation. A connection lost after the headers has a status and
        // passes here; `transferred` looks at the reply's error for that case.
        if (timedOut_)
            return QStringLiteral("The request timed out.");
        if (!refusedRedirect_.isEmpty())
            return QStringLiteral("Download was redirected to an address that is not allowed: ") + refusedRedirect_;
        if (status(reply) > 0)
            return std::nullopt;
        if (reply->error() != QNetworkReply::NoError)
            return reply->errorString();
        return std::nullopt;
    }

    // Gives 0 when no HTTP answer came, because the missing attribute converts to 0.
    static int status(QNetworkReply* reply)
    {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // Ends the wait for the current request and clears `reply_` for the next one. The reply is
    // deleted later, so the caller can still read its headers, body and error in this turn.
    QNetworkReply* takeReply()
    {
        idle_.stop();
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        reply->deleteLater();
        return reply;
    }

    // ---- sizes ----

    void headNext(qsizetype index)
    {
        // The requests run one after another; once the index has passed the last item, all lengths
        // have been asked for.
        if (index == items_.size()) {
            sizesKnown();
            return;
        }
        send(QNetworkRequest(items_[index].url), "HEAD", owner_.options_.requestTimeoutMs, [this, index] {
            QObject::connect(reply_, &QNetworkReply::finished, this, [this, index] {
                QNetworkReply* reply = takeReply();
                if (const std::optional<QString> error = transportError(reply)) {
                    fail(*error);
                    return;
                }
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                // An answer without a length is no failure: -1 switches off the length checks for
                // this file. The status is not judged here; the later GET reports one other than
                // 200 with `errorText`.
                items_[index].expected = length.isValid() ? length.toLongLong() : -1;
                items_[index].errorText = QStringLiteral("Download server returned an error");
                headNext(index + 1);
            });
        });
    }

    void manifestArrived()
    {
        QNetworkReply* reply = takeReply();
        if (const std::optional<QString> error = transportError(reply)) {
            fail(*error);
            return;
        }
        QString problem;
        const std::optional<Manifest> manifest = Manifest::decode(reply->readAll(), &problem);
        if (!manifest) {
            fail(problem);
            return;
        }
        // The first layer of each kind wins. The pointers lead into `manifest`, which must
        // therefore stay alive and unchanged until the items are built.
        const Layer* model = nullptr;
        const Layer* projector = nullptr;
        for (const Layer& layer : manifest->layers) {
            if (!model && endsWith(layer.mediaType, ".model"))
                model = &layer;
            if (!projector && endsWith(layer.mediaType, ".projector"))
                projector = &layer;
        }
        if (!model || !projector) {
            fail(QStringLiteral("Model layers not found in registry manifest"));
            return;
        }
        for (const Layer* layer : {model, projector}) {
            if (!isValidDigest(layer->digest)) {
                // The text comes from the server and can have any length, so the message shows at
                // most 80 characters of it.
                fail(QStringLiteral("Registry manifest names a digest that is not sha256: ") + layer->digest.left(80));
                return;
            }
            // A negative size would later be taken for "no length announced" and switch off the
            // length checks.
            if (layer->size < 0) {
                fail(QStringLiteral("Registry manifest gives a negative size"));
                return;
            }
        }
        if (qint64 sum = 0; __builtin_add_overflow(model->size, projector->size, &sum)) {
            fail(tooLarge());
            return;
        }
        const auto blob = [this](const Layer& layer, const QString& destination) {
            return Item{QUrl(registryBase_ + QStringLiteral("/blobs/") + layer.digest), destination, layer.size,
                        layer.digest,
                        QStringLiteral("Registry returned an error for ") + layer.digest.left(digestShown)};
        };
        // The manifest has already given sizes and digests, so this way skips the HEAD requests
        // and goes straight to `sizesKnown`.
        items_ = {blob(*model, modelPath(owner_.folder_)), blob(*projector, projectorPath(owner_.folder_))};
        if (!allowed() || !createFolder())
            return;
        sizesKnown();
    }

    // ---- transfers ----

    static bool isInPlace(const Item& item)
    {
        // The length decides, so a second run after a failure can skip a file that was finished
        // before. A file without an announced length is fetched again.
        const QFileInfo info(item.destination);
        return item.expected >= 0 && info.isFile() && info.size() == item.expected;
    }

    void sizesKnown()
    {
        // Only files still to be fetched need room. With a model of 2000 bytes in place and a
        // projector of 800 bytes to fetch, the total is 2800 but `missing` is 800.
        qint64 missing = 0;
        for (const Item& item : std::as_const(items_)) {
            // An unknown length counts as 0, so the total and the space check cover just the
            // announced lengths.
            const qint64 length = std::max<qint64>(0, item.expected);
            if (__builtin_add_overflow(total_, length, &total_)) {
                fail(tooLarge());
                return;
            }
            if (!isInPlace(item))
                missing += length;   // cannot overflow: at most the total
        }
        report(Phase::downloading(0, total_));
        // The option replaces the question to the file system when it is set. QStorageInfo needs
        // an existing folder, which `createFolder` has made by now.
        const std::optional<qint64> available = owner_.options_.availableBytes
            ? owner_.options_.availableBytes(owner_.folder_)
            : [this]() -> std::optional<qint64> {
            const QStorageInfo storage(owner_.folder_);
            if (!storage.isValid() || !storage.isReady())
                return std::nullopt;
            return storage.bytesAvailable();
        }();
        // When the free space is unknown or negative, the check is skipped and the download goes
        // ahead.
        if (available && *available >= 0 && *available < missing) {
            const QLocale locale;
            fail(QStringLiteral("Not enough free disk space: %1 needed, %2 available")
                     .arg(locale.formattedDataSize(missing), locale.formattedDataSize(*available)));
            return;
        }
        next(0);
    }

    void next(qsizetype index)
    {
        for (; index < items_.size(); ++index) {
            const Item& item = items_[index];
            if (!isInPlace(item)) {
                transfer(index);
                return;
            }
            // Files already in place count as done, so progress begins at their size and can reach
            // the total. `isInPlace` has ensured that the length is not -1 here.
            done_ += item.expected;
            report(Phase::downloading(done_, total_));
        }
        // The marker goes last: only now does the folder hold both files of this model.
        QSaveFile marker(markerPath(owner_.folder_));
        // QSaveFile writes to a temporary file and renames it on `commit`, so a half-written
        // marker does not appear.
        if (marker.open(QIODevice::WriteOnly)) {
            marker.write(VisionSettings::visionModel().toUtf8());
            marker.commit();
        }
        close(false);
        owner_.finishRun(generation_, Phase::completed());
    }

    void transfer(qsizetype index)
    {
        const Item& item = items_[index];
        // The part file lies beside its destination, so the final rename stays within one folder.
        // Opening it with Truncate means that a transfer begins at the first byte and does not
        // resume.
        part_.setFileName(item.destination + QStringLiteral(".part"));
        if (!part_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail(QStringLiteral("Could not write ") + part_.fileName() + QStringLiteral(": ") + part_.errorString());
            return;
        }
        buffer_ = QByteArray();
        buffer_.reserve(bufferBytes);
        // Length and hash start anew for each file, whereas `done_` runs on across both.
        written_ = 0;
        hash_.reset();
        send(QNetworkRequest(item.url), "GET", owner_.options_.inactivityMs, [this, index] {
            // The network stack reads no further ahead than this, so one turn of the event loop handles
            // at most a few buffers, and a stopped transfer stops its connection.
            reply_->setReadBufferSize(2 * bufferBytes);
            QObject::connect(reply_, &QNetworkReply::readyRead, this, [this, index] { take(index); });
            QObject::connect(reply_, &QNetworkReply::finished, this, [this, index] { transferred(index); });
        });
    }

    // Moves what arrived into the buffer, writing each full buffer to the part file.
    bool take(qsizetype index)
    {
        if (!reply_)
            return false;
        // The error body must still be read: the read buffer is limited, and unread bytes would
        // keep the reply from finishing.
        if (status(reply_) != 200) {
            reply_->readAll();   // the body of an error answer is of no use
            return true;
        }
        const Item& item = items_[index];
        while (reply_->bytesAvailable() > 0) {
            // Reads at most what still fits, so the buffer reaches its limit exactly and the test
            // for a full buffer holds. With 1,000,000 bytes in it, at most 48,576 more are read.
            const QByteArray chunk = reply_->read(bufferBytes - buffer_.size());
            if (!item.digest.isEmpty())
                hash_.addData(chunk);
            buffer_.append(chunk);
            // Bytes already written and those still in the buffer count together, so a file that
            // is too long is stopped before the excess reaches the disk.
            if (item.expected >= 0 && written_ + buffer_.size() > item.expected) {
                fail(QStringLiteral("Downloaded file is larger than announced"));
                return false;
            }
            if (buffer_.size() == bufferBytes && !flush())
                return false;
        }
        return true;
    }

    bool flush()
    {
        if (buffer_.isEmpty())
            return true;
        // A short write counts as a failure, for example on a full disk.
        if (part_.write(buffer_) != buffer_.size()) {
            fail(QStringLiteral("Could not write ") + part_.fileName() + QStringLiteral(": ") + part_.errorString());
            return false;
        }
        written_ += buffer_.size();
        done_ += buffer_.size();
        // Unlike `clear()`, this keeps the reserved memory for the next round.
        buffer_.resize(0);
        report(Phase::downloading(done_, total_));
        return true;
    }

    void transferred(qsizetype index)
    {
        const Item item = items_[index];
        // Read before `takeReply` clears `reply_`.
        const int answer = status(reply_);
        // Data may still be unread when `finished` arrives, and `take` needs `reply_`, so this
        // comes before `takeReply`. If `take` returns false, it has already failed the run.
        if (answer == 200 && reply_->error() == QNetworkReply::NoError && !timedOut_ && !take(index))
            return;
        QNetworkReply* reply = takeReply();
        if (const std::optional<QString> error = transportError(reply)) {
            fail(*error);
            return;
        }
        if (answer != 200) {
            fail(item.errorText);
            return;
        }
        // Catches a connection that broke after a 200 answer, which `transportError` lets pass.
        if (reply->error() != QNetworkReply::NoError) {
            fail(reply->errorString());
            return;
        }
        // Writes the last, partly filled buffer; without it the length check below would miss
        // those bytes.
        if (!flush())
            return;
        part_.close();
        if (item.expected >= 0 && written_ != item.expected) {
            fail(QStringLiteral("Download incomplete"));
            return;
        }
        // Applies to registry files. The hash was built from the chunks as they arrived, so the
        // file is not read again. A part file that does not match is deleted, unlike after the
        // other failures.
        if (!item.digest.isEmpty()
            && QStringLiteral("sha256:") + QString::fromLatin1(hash_.result().toHex()) != item.digest) {
            QFile::remove(part_.fileName());
            fail(QStringLiteral("Downloaded file does not match its digest"));
            return;
        }
        // From here the folder no longer holds the files the marker names.
        if (!markerRemoved_) {
            QFile::remove(markerPath(owner_.folder_));
            markerRemoved_ = true;
        }
        // `QFile::rename` does not replace an existing file, so the old one must go first.
        QFile::remove(item.destination);
        if (!QFile::rename(part_.fileName(), item.destination)) {
            fail(QStringLiteral("Could not move the downloaded file into place: ") + item.destination);
            return;
        }
        report(Phase::downloading(done_, total_));
        next(index + 1);
    }

    ModelDownloader& owner_;
    // The owner compares this with its own count to tell whether the run is still the current one.
    const quint64 generation_;
    QList<Item> items_;
    QString registryBase_;
    // The sum of the announced lengths, including files already in place.
    qint64 total_ = 0;
    // Bytes of skipped files plus bytes written to part files; what still waits in `buffer_` is
    // not included.
    qint64 done_ = 0;

    // The one request under way; null between requests and after `close`.
    QNetworkReply* reply_ = nullptr;
    QTimer idle_;
    int idleMs_ = 0;
    bool timedOut_ = false;
    QString refusedRedirect_;
    bool closed_ = false;   // no request is sent any more

    QFile part_;
    QByteArray buffer_;
    // Bytes of the current file that have left the buffer for the part file.
    qint64 written_ = 0;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    // Keeps the second file of a run from removing the marker again.
    bool markerRemoved_ = false;
};

// ---- the downloader ----

ModelDownloader::ModelDownloader(Options options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    folder_ = options_.folder.isEmpty() ? LocalModelServer::folder() : options_.folder;
    // The first phase comes from the disk, so a model downloaded in an earlier session shows as
    // completed at once.
    phase_ = LocalModelServer::isModelDownloaded(folder_) ? Phase::completed() : Phase::idle();
}

ModelDownloader::~ModelDownloader()
{
    // Stops the request but keeps the part file, unlike a cancellation.
    if (run_)
        run_->close(false);
}

QNetworkAccessManager& ModelDownloader::network()
{
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    return *network_;
}

void ModelDownloader::setPhase(const Phase& phase)
{
    // An unchanged phase emits no signal, so repeated reports do not trouble the listeners.
    if (phase == phase_)
        return;
    phase_ = phase;
    emit phaseChanged();
}

void ModelDownloader::start()
{
    // A start during a running download is ignored.
    if (run_)
        return;
    // The run is stored and numbered before `begin`, because `begin` reports its first phase at
    // once and may even fail before it returns.
    run_ = std::make_unique<Run>(*this, ++generation_);
    emit runningChanged();
    run_->begin();
}

void ModelDownloader::abandonRun()
{
    if (!run_)
        return;
    // The run stops writing before anything else can start: its part file is gone before a newer run
    // could create one of the same name.
    run_->close(true);
    // The call may come from code that the run itself has triggered, so the object is deleted
    // later and not here. The raised number makes its late reports stale.
    run_.release()->deleteLater();
    ++generation_;
    emit runningChanged();
}

void ModelDownloader::finishRun(quint64 generation, const std::optional<Phase>& phase)
{
    // A run that was given up in the meantime must not end the one that followed it.
    if (!isCurrent(generation))
        return;
    if (phase)
        setPhase(*phase);
    // `run_` is empty before `runningChanged` goes out, so a listener to that signal can already
    // start the next download.
    run_.release()->deleteLater();
    emit runningChanged();
}

void ModelDownloader::cancel()
{
    // Works without a run too: after a failure it just clears the error by going back to idle. A
    // completed model stays completed.
    abandonRun();
    switch (phase_.kind) {
    case Phase::Kind::fetchingManifest:
    case Phase::Kind::downloading:
    case Phase::Kind::failed:
        setPhase(Phase::idle());
        break;
    case Phase::Kind::idle:
    case Phase::Kind::completed:
        break;
    }
}

void ModelDownloader::refreshForModelChange()
{
    // The server is stopped so that it does not go on answering with the former model. The files
    // stay; whether they count as complete depends on the marker matching the new setting.
    stopServer();
    abandonRun();
    setPhase(LocalModelServer::isModelDownloaded(folder_) ? Phase::completed() : Phase::idle());
}

void ModelDownloader::deleteModel()
{
    // The run ends first, so nothing writes into the folder while it is being removed.
    abandonRun();
    stopServer();
    QDir(folder_).removeRecursively();
    setPhase(Phase::idle());
}

void ModelDownloader::stopServer()
{
    if (options_.stopServer)
        options_.stopServer();
}

}   // namespace tallowpin
