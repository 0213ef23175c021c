/*
 * Talks to a language model behind a local HTTP server, in either of two request formats, and
 * turns its replies into text or schema-checked JSON. Both kinds of request go through one chat
 * call, which first resolves the current configuration into a served model name and an
 * availability. That answer comes from a cached probe of the server's model list, renewed when it
 * expires or the configuration changes. Refused connections and repeated job timeouts overwrite
 * the cached probe, so later calls fail early instead of trying in vain. Calls wait for the
 * network on the calling thread, and locks guard the cache and keep probes from running side by
 * side.
 */
#include "Platform/LoopbackLanguageModel.h"

#include "Platform/LoopbackHttp.h"
#include "Platform/SettingsKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutexLocker>

namespace tallowpin {

namespace {

using Availability = LanguageModel::Availability;
using Flavor = LoopbackLanguageModel::Flavor;

QString listPath(Flavor flavor)
{
    return flavor == Flavor::openAI ? QStringLiteral("v1/models") : QStringLiteral("api/tags");
}

QString chatPath(Flavor flavor)
{
    return flavor == Flavor::openAI ? QStringLiteral("v1/chat/completions") : QStringLiteral("api/chat");
}

// Gives nothing for malformed JSON, for text after the object, and for valid JSON whose top level
// is an array or a plain value.
std::optional<QJsonObject> jsonObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The names a model list holds: "models[].name" (or ".model") of an Ollama-style server, "data[].id" of
// an OpenAI-style one. Nothing when the body is not such a list.
std::optional<QStringList> listedNames(Flavor flavor, const QByteArray& body)
{
    const std::optional<QJsonObject> object = jsonObject(body);
    if (!object)
        return std::nullopt;
    const QJsonValue list = object->value(flavor == Flavor::openAI ? QLatin1String("data") : QLatin1String("models"));
    // A missing list and an empty one differ: the first gives nothing and resolve() reports
    // noServer, the second gives no names and leads to modelNotFound.
    if (!list.isArray())
        return std::nullopt;
    static const QStringList openAIKeys{QStringLiteral("id")};
    static const QStringList ollamaKeys{QStringLiteral("name"), QStringLiteral("model")};
    QStringList names;
    for (const QJsonValue& element : list.toArray()) {
        const QJsonObject entry = element.toObject();
        // Takes the first key that holds a string, so an entry with both "name" and "model" counts
        // once, under "name". An entry with neither is skipped without spoiling the rest of the
        // list.
        for (const QString& key : flavor == Flavor::openAI ? openAIKeys : ollamaKeys) {
            const QJsonValue name = entry.value(key);
            if (name.isString()) {
                names << name.toString();
                break;
            }
        }
    }
    return names;
}

// The listed name under which `wanted` is served: the name itself, else the name with ":latest".
std::optional<QString> listedName(const QStringList& names, const QString& wanted)
{
    if (names.contains(wanted))
        return wanted;
    const QString latest = wanted + QStringLiteral(":latest");
    if (names.contains(latest))
        return latest;
    return std::nullopt;
}

// The message content of a chat reply; nothing when the reply has none.
std::optional<QString> messageContent(Flavor flavor, const QByteArray& body)
{
    const std::optional<QJsonObject> object = jsonObject(body);
    if (!object)
        return std::nullopt;
    QJsonValue message;
    if (flavor == Flavor::openAI) {
        const QJsonArray choices = object->value(QLatin1String("choices")).toArray();
        if (choices.isEmpty())
            return std::nullopt;
        message = choices.first().toObject().value(QLatin1String("message"));
    } else {
        message = object->value(QLatin1String("message"));
    }
    // Qt's toObject() gives an empty object for anything that is not one, so a missing or
    // misshapen message ends here as a missing content. An empty string is still content and is
    // passed on.
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (!content.isString())
        return std::nullopt;
    return content.toString();
}

// Sorts a failed exchange into the three kinds of error that callers tell apart: failure for a
// server that did answer, timeout, and unavailable for one that could not be reached. The cases
// that break share the last return; chat() calls this only for exchanges that are not ok.
LanguageModelError exchangeError(const LoopbackHttp::Exchange& exchange)
{
    using Status = LoopbackHttp::Exchange::Status;
    switch (exchange.status) {
    case Status::ok:
        break;
    case Status::httpStatus:
        return LanguageModelError::failure(
            QStringLiteral("The model server answered HTTP %1").arg(exchange.httpStatus));
    case Status::tooLong:
        return LanguageModelError::failure(QStringLiteral("The model server's answer is too long"));
    case Status::refused:
        return LanguageModelError::unavailable(QStringLiteral("The model server refused the connection"));
    case Status::timedOut:
        return LanguageModelError::timeout(QStringLiteral("The model server did not answer in time"));
    case Status::notLoopback:
        return LanguageModelError::unavailable(QStringLiteral("The model server is not on this machine"));
    case Status::transport:
        // An answer cut off midway is a failed request, tried again as any other, not a server that is gone.
        if (exchange.httpStatus == 200)
            return LanguageModelError::failure(QStringLiteral("The model server's answer was cut off: ")
                                               + exchange.errorText);
        break;
    case Status::abandoned:
        break;
    }
    return LanguageModelError::unavailable(QStringLiteral("The model server could not be reached: ")
                                           + exchange.errorText);
}

}   // namespace

LoopbackLanguageModel::LoopbackLanguageModel(Config config) : LoopbackLanguageModel(std::move(config), Options{}) {}

LoopbackLanguageModel::LoopbackLanguageModel(ConfigSource source) : LoopbackLanguageModel(std::move(source), Options{})
{}

// A fixed configuration becomes a source that gives the same value each time, so the rest of the
// class deals with sources alone.
LoopbackLanguageModel::LoopbackLanguageModel(Config config, Options options)
    : LoopbackLanguageModel(ConfigSource([config] { return std::optional<Config>(config); }), std::move(options))
{}

LoopbackLanguageModel::LoopbackLanguageModel(ConfigSource source, Options options)
    : source_(std::move(source)), options_(std::move(options))
{
    // A client passed in the options is used in place of an own one, so no second network thread
    // is started.
    if (!options_.http)
        ownHttp_ = std::make_unique<LoopbackHttp>();
}

LoopbackLanguageModel::~LoopbackLanguageModel() = default;

std::optional<LoopbackLanguageModel::Flavor> LoopbackLanguageModel::flavorNamed(const QString& name)
{
    const QString lower = name.trimmed().toLower();
    if (lower == QLatin1String("ollama"))
        return Flavor::ollama;
    if (lower == QLatin1String("openai"))
        return Flavor::openAI;
    return std::nullopt;
}

// All three settings must be usable, otherwise there is no configuration at all: a model name that
// is not blank, a known flavor and a base address on the loopback.
std::optional<LoopbackLanguageModel::Config> LoopbackLanguageModel::configFromSettings()
{
    const QString model = SettingsKeys::readTextOr(SettingsKeys::textModel).trimmed();
    const QUrl base(SettingsKeys::readTextOr(SettingsKeys::textModelBase).trimmed());
    const std::optional<Flavor> flavor = flavorNamed(SettingsKeys::readTextOr(SettingsKeys::textModelFlavor));
    if (model.isEmpty() || !flavor || !LoopbackHttp::isLoopback(base))
        return std::nullopt;
    return Config{base, *flavor, model};
}

QString LoopbackLanguageModel::schemaSuffix(const GenerationSchema& schema)
{
    return QStringLiteral("\n\nRespond with one JSON object that follows this JSON Schema: ")
        + QString::fromUtf8(schema.jsonSchemaText());
}

// Builds the chat request for either server style. A schema is given twice, as text at the end of
// the user message and in the field the server uses to constrain its output. The temperature goes
// into "options" for an Ollama-style server and to the top level for an OpenAI-style one.
QJsonObject LoopbackLanguageModel::requestBody(Flavor flavor, const QString& model, const QString& instructions,
                                               const QString& prompt, const GenerationSchema* schema,
                                               double temperature)
{
    const auto message = [](const char* role, const QString& content) {
        return QJsonObject{{QStringLiteral("role"), QLatin1String(role)}, {QStringLiteral("content"), content}};
    };
    const QJsonArray messages{message("system", instructions),
                              message("user", schema ? prompt + schemaSuffix(*schema) : prompt)};
    QJsonObject body{{QStringLiteral("model"), model}, {QStringLiteral("messages"), messages}};
    if (flavor == Flavor::ollama) {
        // Ollama streams by default, as a series of JSON objects, which jsonObject() would reject;
        // this asks for the whole reply as one object.
        body.insert(QStringLiteral("stream"), false);
        body.insert(QStringLiteral("think"), false);
        body.insert(QStringLiteral("options"), QJsonObject{{QStringLiteral("temperature"), temperature}});
        if (schema)
            body.insert(QStringLiteral("format"), schema->jsonSchema());
    } else {
        body.insert(QStringLiteral("temperature"), temperature);
        if (schema) {
            const QJsonObject format{{QStringLiteral("name"), schema->name},
                                     {QStringLiteral("schema"), schema->jsonSchema()}};
            body.insert(QStringLiteral("response_format"),
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("json_schema")},
                                    {QStringLiteral("json_schema"), format}});
        }
    }
    return body;
}

// The clock from the options, when there is one, replaces the steady clock for all cache ages.
// Times of the two must not be mixed, so code here takes the time through this method.
std::chrono::steady_clock::time_point LoopbackLanguageModel::now() const
{
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

LoopbackHttp& LoopbackLanguageModel::http() const
{
    return options_.http ? *options_.http : *ownHttp_;
}

// Finds the configuration, the name the server lists the model under and the availability, from
// the cache if possible, else by asking the server and waiting for up to the probe timeout.
LoopbackLanguageModel::Resolved LoopbackLanguageModel::resolve()
{
    // Asked anew on each call, so a changed configuration takes effect with the next request.
    // Without a usable one no request is made and nothing is cached.
    const std::optional<Config> config = source_ ? source_() : std::nullopt;
    if (!config || config->model.isEmpty() || !LoopbackHttp::isLoopback(config->base))
        return {};
    const auto cached = [&]() -> std::optional<Resolved> {
        QMutexLocker lock(&cacheLock_);
        // A cached probe counts only for the very same configuration and while younger than the
        // lifetime: with a lifetime of 30 s, one of 29 s is used and one of exactly 30 s is not.
        if (probe_ && probe_->config == *config && now() - probe_->time < options_.availabilityLifetime)
            return Resolved{config, probe_->listedName, probe_->availability};
        return std::nullopt;
    };
    if (std::optional<Resolved> known = cached())
        return *known;

    // Lets one caller probe at a time while the others wait and then find its answer in the cache.
    // The cache has a lock of its own, so a probe in progress does not hold up callers whose
    // cached answer is fresh. Keep the order: the cache lock is taken inside this one.
    QMutexLocker probing(&probeLock_);
    if (std::optional<Resolved> known = cached())
        return *known;   // another caller probed while this one waited
    const LoopbackHttp::Exchange exchange =
        http()
            .getExchange(LoopbackHttp::appendingPath(config->base, listPath(config->flavor)), options_.probeTimeoutMs)
            .result();
    // Starts as noServer, which stands if the exchange fails in whatever way or the body is no
    // model list. Only a readable list can turn it into available or modelNotFound.
    Probe probe{*config, Availability::noServer, QString(), {}};
    if (exchange.ok()) {
        if (const std::optional<QStringList> names = listedNames(config->flavor, exchange.body)) {
            const std::optional<QString> name = listedName(*names, config->model);
            probe.availability = name ? Availability::available : Availability::modelNotFound;
            probe.listedName = name.value_or(QString());
        }
    }
    // Taken after the exchange, so the time a slow probe needed does not shorten its lifetime.
    probe.time = now();
    learn(probe);
    return Resolved{config, probe.listedName, probe.availability};
}

// Stores a probe and announces it when the availability or the configuration differs from the one
// before, or when it is the first. A renewed probe with the same result only gets a newer time and
// stays silent.
void LoopbackLanguageModel::learn(const Probe& probe)
{
    bool changed = false;
    {
        QMutexLocker lock(&cacheLock_);
        changed = !probe_ || probe_->availability != probe.availability || !(probe_->config == probe.config);
        probe_ = probe;
    }
    // Emitted after the cache lock is released, because a directly connected slot may ask for the
    // availability, which takes that lock again.
    if (changed)
        emit changes().availabilityChanged();
}

LanguageModel::Availability LoopbackLanguageModel::availability()
{
    return resolve().availability;
}

// Counts job timeouts in a row; one job that did not time out sets the count back to zero. The
// source is called before the lock is taken, so foreign code does not run under it.
void LoopbackLanguageModel::reportJobOutcome(bool timedOut)
{
    const std::optional<Config> config = source_ ? source_() : std::nullopt;
    QMutexLocker lock(&cacheLock_);
    if (!timedOut) {
        timedOutJobs_ = 0;
        return;
    }
    // With a limit of 3, the first two timeouts return here and the third goes on to mark the
    // server as not answering. Without a configuration there is nothing to mark.
    if (++timedOutJobs_ < timedOutJobsLimit || !config)
        return;
    // A server that takes requests and never answers is as good as none: the cached answer says so
    // until it expires, and the probe after that decides again.
    timedOutJobs_ = 0;
    // learn() takes this same lock, so it has to be given up first.
    lock.unlock();
    learn(Probe{*config, Availability::notAnswering, QString(), now()});
}

// The common path of respond() and respondText(); a null schema asks for free text. It returns the
// raw message content and leaves judging it to the two callers.
LanguageModelResult<QString> LoopbackLanguageModel::chat(const QString& instructions, const QString& prompt,
                                                         const GenerationSchema* schema, double temperature)
{
    const Resolved resolved = resolve();
    if (resolved.availability != Availability::available) {
        return LanguageModelResult<QString>::failure(LanguageModelError::unavailable(
            QStringLiteral("Language model unavailable: ") + describe(resolved.availability)));
    }
    // Worked out after resolve(), which may have spent time on a probe. A result of zero or less
    // has to end here, as the HTTP client would raise it to 1 ms and send the request anyway.
    const std::chrono::milliseconds allowance =
        LanguageModelDeadline::allowance(std::chrono::milliseconds(options_.requestTimeoutMs));
    if (allowance.count() <= 0) {
        return LanguageModelResult<QString>::failure(
            LanguageModelError::timeout(QStringLiteral("No time was left for the model server to answer")));
    }
    const Flavor flavor = resolved.config->flavor;
    // Sends the name as the server lists it, not as configured: a configured "abc" that is listed
    // as "abc:latest" is requested as "abc:latest".
    const QJsonObject body = requestBody(flavor, resolved.listedName, instructions, prompt, schema, temperature);
    const LoopbackHttp::Exchange exchange =
        http()
            .postJsonExchange(LoopbackHttp::appendingPath(resolved.config->base, chatPath(flavor)), body,
                              int(allowance.count()))
            .result();
    if (!exchange.ok()) {
        // A refused connection shows the server gone: the cached answer says so until the next probe, so
        // that nobody tries again in vain meanwhile. Every other failure leaves the server as it was known.
        if (exchange.status == LoopbackHttp::Exchange::Status::refused)
            learn(Probe{*resolved.config, Availability::noServer, QString(), now()});
        return LanguageModelResult<QString>::failure(exchangeError(exchange));
    }
    std::optional<QString> content = messageContent(flavor, exchange.body);
    if (!content)
        return LanguageModelResult<QString>::failure(
            LanguageModelError::failure(QStringLiteral("The model server's answer holds no message")));
    return LanguageModelResult<QString>::answer(std::move(*content));
}

// A reply can arrive intact and still fail here: its text is read against the schema, and one that
// does not fit becomes a failure carrying the reader's error.
LanguageModelResult<QJsonObject> LoopbackLanguageModel::respond(const QString& instructions, const QString& prompt,
                                                                const GenerationSchema& schema, double temperature)
{
    const LanguageModelResult<QString> answer = chat(instructions, prompt, &schema, temperature);
    if (!answer.ok())
        return LanguageModelResult<QJsonObject>::failure(answer.error);
    GenerationSchema::Reply reply = schema.read(answer.value->toUtf8());
    if (!reply.fits())
        return LanguageModelResult<QJsonObject>::failure(LanguageModelError::failure(reply.error));
    return LanguageModelResult<QJsonObject>::answer(std::move(*reply.content));
}

LanguageModelResult<QString> LoopbackLanguageModel::respondText(const QString& instructions, const QString& prompt,
                                                                double temperature)
{
    LanguageModelResult<QString> answer = chat(instructions, prompt, nullptr, temperature);
    if (!answer.ok())
        return answer;
    // Space around the answer is removed, so " Merhaba\n" gives "Merhaba", and an answer of
    // nothing but space counts as a failure and not as an empty success.
    const QString text = answer.value->trimmed();
    if (text.isEmpty())
        return LanguageModelResult<QString>::failure(
            LanguageModelError::failure(QStringLiteral("The model answered with an empty text")));
    return LanguageModelResult<QString>::answer(text);
}

}   // namespace tallowpin
