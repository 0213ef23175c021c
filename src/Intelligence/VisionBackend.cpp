/*
 * Puts a multiple-choice question about a post to a local vision-language model and reads back one
 * verdict. `pick` lets `resolve` choose a backend from the current settings, then either calls the
 * in-process engine or builds a JSON request, posts it over loopback and decodes the reply. Both
 * server formats carry the same verdict schema and end in the same decoding step. The cached probe
 * links the calls: `externalReachable` writes it while a backend is being chosen, and
 * `externalModelName` reads it afterwards to name the model in the request.
 */
#include "Intelligence/VisionBackend.h"

#include "Intelligence/LocalModelServer.h"
#include "Intelligence/VisionSettings.h"
#include "Media/GuardedImageDecoder.h"
#include "Platform/InProcessEngine.h"
#include "Platform/LoopbackHttp.h"
#include "Platform/VisionVerdict.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

namespace tallowpin {

namespace {

// The listed model for `wanted`: an exact name first, else the first name that begins with it.
std::optional<QString> matchingModel(const QByteArray& body, const QString& wanted)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue models = document.object().value(QLatin1String("models"));
    if (!models.isArray())
        return std::nullopt;
    std::optional<QString> prefixed;
    for (const QJsonValue& element : models.toArray()) {
        // An entry that is not an object voids the whole list, even after a prefix match; an
        // object without a string name is merely skipped.
        if (!element.isObject())
            return std::nullopt;
        const QJsonValue name = element.toObject().value(QLatin1String("name"));
        if (!name.isString())
            continue;
        const QString text = name.toString();
        if (text == wanted)
            return text;
        // The first prefix match is only remembered, since an exact name may still follow. For
        // "qwen3-vl:4b", a list of "qwen3-vl:4b-instruct" and then "qwen3-vl:4b" gives the second.
        if (!prefixed && text.startsWith(wanted, Qt::CaseSensitive))
            prefixed = text;
    }
    return prefixed;
}

// The last step for both servers. The verdict is JSON inside a JSON string, so it is decoded a
// second time here, after the reply around it has been parsed.
std::optional<VisionBackend::Pick> pickFromContent(const QJsonValue& content)
{
    if (!content.isString())
        return std::nullopt;
    const std::optional<VisionVerdict> verdict = VisionVerdict::decode(content.toString().toUtf8());
    if (!verdict)
        return std::nullopt;
    return verdict->pick(verdict->category);
}

std::optional<QJsonObject> objectFrom(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The port is read from the settings on each call, so the address follows a changed setting at the
// next `resolve`.
QUrl embeddedBase()
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(VisionSettings::llamaServerPort());
    return url;
}

// A missing path and an image that cannot be read both give nothing, and the request then goes out
// with the text alone.
std::optional<QString> imageFor(const std::optional<QString>& imagePath)
{
    if (!imagePath)
        return std::nullopt;
    return VisionBackend::downsampledJPEGBase64(*imagePath, VisionBackend::imageMaxDimension);
}

}   // namespace

VisionBackend::VisionBackend(LoopbackHttp& http, InProcessEngine& engine, LocalModelServer& server, Clock clock)
    : http_(http), engine_(engine), server_(server), clock_(std::move(clock))
{}

VisionBackend::~VisionBackend() = default;

// Both the time stamp of a probe and its later age come from this clock, so a supplied clock
// controls the expiry of the cache completely.
std::chrono::steady_clock::time_point VisionBackend::now() const
{
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// Waits for the reply on the calling thread. An empty result becomes an absent pick in the caller.
std::optional<QByteArray> VisionBackend::post(const QUrl& url, const QJsonObject& body, int timeoutMs)
{
    return http_.postJson(url, body, timeoutMs).result();
}

const QList<VisionBackend::ModelOption>& VisionBackend::modelOptions()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<ModelOption> options{
        {QStringLiteral("qwen3-vl:2b-instruct"), QStringLiteral("Fast (2B)"),
         QStringLiteral("3\u00D7 faster, less accurate \u2014 for 8 GB machines or huge libraries"), 1.9},
        {QStringLiteral("qwen3-vl:4b"), QStringLiteral("Balanced (4B) \u2014 recommended"),
         QStringLiteral("Best accuracy per second in our tests"), 3.4},
        {QStringLiteral("qwen3-vl:8b"), QStringLiteral("Max (8B)"),
         QStringLiteral("Heaviest; needs 16 GB+ and patience"), 6.2},
    };
    return options;
}

std::optional<VisionBackend::Pick> VisionBackend::pick(const QStringList& options, const QString& prompt,
                                                       const std::optional<QString>& imagePath)
{
    const std::optional<Flavor> flavor = resolve();
    if (!flavor)
        return std::nullopt;
    const QString full = fullPrompt(options, prompt);
    switch (flavor->kind) {
    // The engine takes the image as a path; only the two server requests need it encoded as
    // Base64.
    case Flavor::Kind::mlx:
        return engine_.pick(options, full, imagePath);
    case Flavor::Kind::ollama: {
        // `resolve` has just consulted the probe, so the name comes from the model list that made
        // this server eligible.
        const QJsonObject body = ollamaRequest(externalModelName(), options, full, imageFor(imagePath));
        const std::optional<QByteArray> reply =
            post(LoopbackHttp::appendingPath(flavor->base, QStringLiteral("api/chat")), body, externalChatTimeoutMs);
        return reply ? readOllamaReply(*reply) : std::nullopt;
    }
    case Flavor::Kind::openAI: {
        const QJsonObject body = openAIRequest(options, full, imageFor(imagePath));
        const std::optional<QByteArray> reply =
            post(LoopbackHttp::appendingPath(flavor->base, QStringLiteral("v1/chat/completions")), body,
                 embeddedChatTimeoutMs);
        return reply ? readOpenAIReply(*reply) : std::nullopt;
    }
    }
    return std::nullopt;
}

// The order of the checks is the order of preference. "auto" tries a warmed in-process engine,
// then the external server, then the embedded one. "external" stops after its own check, and "mlx"
// is returned at once, without asking whether the engine is warm.
std::optional<VisionBackend::Flavor> VisionBackend::resolve()
{
    if (!VisionSettings::visionEnabled())
        return std::nullopt;
    const QString preference = VisionSettings::backendPreference();
    if (preference == QLatin1String("mlx"))
        return Flavor{Flavor::Kind::mlx, {}};
    if (preference == QLatin1String("auto") && VisionSettings::mlxWarmed())
        return Flavor{Flavor::Kind::mlx, {}};
    // The preference is compared first so that "embedded" never costs a probe of the external
    // server.
    if (preference != QLatin1String("embedded") && externalReachable())
        return Flavor{Flavor::Kind::ollama, VisionSettings::externalBase()};
    if (preference == QLatin1String("external"))
        return std::nullopt;
    // Comes last because it may start the server process; an earlier match leaves that process
    // alone.
    if (server_.ensureRunning())
        return Flavor{Flavor::Kind::openAI, embeddedBase()};
    return std::nullopt;
}

bool VisionBackend::externalReachable()
{
    {
        // The lock covers only the look at the cache and is released before the request. Threads
        // that find the entry expired together may each send a probe, and the last to finish sets
        // the cache.
        std::lock_guard guard(probeLock_);
        // With the 60 s lifetime, a probe 59 s old still answers, while one exactly 60 s old is
        // repeated.
        if (probe_ && now() - probe_->time < reachabilityLifetime)
            return probe_->reachable;
    }
    const std::optional<QByteArray> body =
        http_
            .get(LoopbackHttp::appendingPath(VisionSettings::externalBase(), QStringLiteral("api/tags")),
                 probeTimeoutMs)
            .result();
    const std::optional<QString> model = body ? matchingModel(*body, VisionSettings::visionModel()) : std::nullopt;
    std::lock_guard guard(probeLock_);
    // The time is taken after the request has ended, so a slow probe or a timeout does not use up
    // part of the cache's lifetime.
    probe_ = Probe{model.has_value(), model.value_or(QString()), now()};
    return model.has_value();
}

QString VisionBackend::externalModelName()
{
    const QString wanted = VisionSettings::visionModel();
    std::lock_guard guard(probeLock_);
    // The setting may have changed since the probe, so the cached name must still begin with it.
    // After a probe that found "qwen3-vl:4b-instruct", a setting of "qwen3-vl:8b" is returned as
    // it is.
    if (probe_ && probe_->reachable && probe_->modelName.startsWith(wanted))
        return probe_->modelName;
    return wanted;
}

QString VisionBackend::statusDescription()
{
    if (!VisionSettings::visionEnabled())
        return QStringLiteral("Off");
    if (VisionSettings::mlxWarmed())
        return QStringLiteral("In-process MLX \u00B7 Qwen3-VL-4B");
    // With an expired cache this step waits for a new probe, which is why the settings page needs
    // the asynchronous form.
    if (externalReachable())
        return QStringLiteral("Using Ollama (external) \u00B7 ") + VisionSettings::visionModel();
    // `isHealthy` is asked here, not `ensureRunning`, because reading the status must not launch
    // anything.
    if (server_.isHealthy())
        return QStringLiteral("Embedded model running");
    if (LocalModelServer::isModelDownloaded()) {
        // Checked only once the model is present, so a missing model is reported ahead of a
        // missing program.
        if (!LocalModelServer::resolvedProgram(LocalModelServer::Config::fromSettings()))
            return QStringLiteral("llama-server not found");
        return QStringLiteral("Embedded model ready (starts on demand)");
    }
    return QStringLiteral("Model not downloaded yet");
}

QFuture<QString> VisionBackend::statusDescriptionAsync()
{
    // The task captures `this`, so the backend must outlive every status request still queued or
    // running.
    return QtConcurrent::run(QThreadPool::globalInstance(), [this] { return statusDescription(); });
}

QString VisionBackend::fullPrompt(const QStringList& options, const QString& prompt)
{
    // "A cat." with the options Animals and Food becomes "A cat. Pick exactly one of these
    // categories: Animals, Food."
    return prompt + QStringLiteral(" Pick exactly one of these categories: ") + options.join(QStringLiteral(", "))
        + QLatin1Char('.');
}

QJsonObject VisionBackend::enumSchema(const QStringList& options)
{
    // Returns a new object each time, so adding the "enum" key to the category leaves the
    // description's type a plain string.
    const auto typed = [](const char* type) { return QJsonObject{{QStringLiteral("type"), QLatin1String(type)}}; };
    QJsonObject category = typed("string");
    category.insert(QStringLiteral("enum"), QJsonArray::fromStringList(options));
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("description"), typed("string")},
                     {QStringLiteral("category"), category},
                     {QStringLiteral("confidence"), typed("number")}}},
        {QStringLiteral("required"),
         QJsonArray{QStringLiteral("description"), QStringLiteral("category"), QStringLiteral("confidence")}},
    };
}

std::optional<QString> VisionBackend::downsampledJPEGBase64(const QString& path, int maxDimension)
{
    const QImage image = GuardedImageDecoder::decodeFitting(path, maxDimension);
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which is declared first so that it outlives the
    // buffer. A failed open, a failed save and an empty result all count as no image.
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPG", 80) || bytes.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(bytes.toBase64());
}

QJsonObject VisionBackend::ollamaRequest(const QString& model, const QStringList& options, const QString& fullPrompt,
                                         const std::optional<QString>& imageBase64)
{
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), fullPrompt}};
    // This format takes bare Base64 strings in a list beside the text. Without an image the key is
    // left out altogether.
    if (imageBase64)
        message.insert(QStringLiteral("images"), QJsonArray{*imageBase64});
    // Streaming is off because `readOllamaReply` parses the body as one JSON object; a reply sent
    // in pieces would not parse.
    return QJsonObject{
        {QStringLiteral("model"), model},
        {QStringLiteral("stream"), false},
        {QStringLiteral("think"), false},
        {QStringLiteral("options"),
         QJsonObject{{QStringLiteral("temperature"), 0.1}, {QStringLiteral("num_predict"), 160}}},
        {QStringLiteral("format"), enumSchema(options)},
        {QStringLiteral("messages"), QJsonArray{message}},
    };
}

QJsonObject VisionBackend::openAIRequest(const QStringList& options, const QString& fullPrompt,
                                         const std::optional<QString>& imageBase64)
{
    QJsonArray parts{
        QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), fullPrompt}}};
    if (imageBase64) {
        // Here the image is a further part of the content, after the text, written as a data URL.
        // Its type must agree with the JPEG that `downsampledJPEGBase64` produces.
        parts.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("image_url")},
            {QStringLiteral("image_url"),
             QJsonObject{{QStringLiteral("url"), QStringLiteral("data:image/jpeg;base64,") + *imageBase64}}}});
    }
    // The same schema as in the other request, but wrapped with a name under "response_format".
    return QJsonObject{
        {QStringLiteral("model"), QStringLiteral("local")},
        {QStringLiteral("temperature"), 0.1},
        {QStringLiteral("max_tokens"), 300},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), parts}}}},
        {QStringLiteral("response_format"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("json_schema")},
                     {QStringLiteral("json_schema"),
                      QJsonObject{{QStringLiteral("name"), QStringLiteral("verdict")},
                                  {QStringLiteral("schema"), enumSchema(options)}}}}},
    };
}

// The verdict text sits at message.content; a missing or wrongly typed step on the way gives
// nothing.
std::optional<VisionBackend::Pick> VisionBackend::readOllamaReply(const QByteArray& body)
{
    const std::optional<QJsonObject> reply = objectFrom(body);
    if (!reply)
        return std::nullopt;
    const QJsonValue message = reply->value(QLatin1String("message"));
    if (!message.isObject())
        return std::nullopt;
    return pickFromContent(message.toObject().value(QLatin1String("content")));
}

std::optional<VisionBackend::Pick> VisionBackend::readOpenAIReply(const QByteArray& body)
{
    const std::optional<QJsonObject> reply = objectFrom(body);
    if (!reply)
        return std::nullopt;
    // Only the first choice is read, at choices[0].message.content. The check for an empty array
    // has to come before `first()`, which requires an element.
    const QJsonValue choices = reply->value(QLatin1String("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty())
        return std::nullopt;
    const QJsonValue first = choices.toArray().first();
    if (!first.isObject())
        return std::nullopt;
    const QJsonValue message = first.toObject().value(QLatin1String("message"));
    if (!message.isObject())
        return std::nullopt;
    return pickFromContent(message.toObject().value(QLatin1String("content")));
}

}   // namespace tallowpin
