#pragma once

#include "Platform/LanguageModel.h"

#include <QMutex>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tallowpin {

class LoopbackHttp;

// A model served on the loopback address by a chat server, in one of two request shapes:
//  - ollama: POST {base}/api/chat, the answer in "message.content"; the model list at api/tags;
//  - openai: POST {base}/v1/chat/completions, the answer in "choices[0].message.content"; the model list
//    at v1/models.
// A schema request sends the schema in the request (so the server can constrain its output) and at the
// end of the user message, and checks the reply against it. A base off the loopback address counts as
// not configured: nothing is sent, so posts never leave the machine.
//
// Availability is learned from the model list (1.5 s) and kept for 60 s, a failed probe included; the
// model is present when listed under its name or its name with ":latest", and requests carry the name
// as listed. A request waits no longer than `requestTimeoutMs`, nor past the deadline of the calling
// thread (LanguageModelDeadline). Jobs that time out `timedOutJobsLimit` times in a row leave the
// cached availability at "not answering" for the rest of its lifetime, as a failed probe leaves it at "no
// server"; a request whose connection is refused leaves it at "no server". Every change of the cached
// availability is told through changes().
class LoopbackLanguageModel : public LanguageModel {
public:
    enum class Flavor { ollama, openAI };

    struct Config {
        QUrl base;
        Flavor flavor = Flavor::ollama;
        QString model;   // empty: not configured

        bool operator==(const Config&) const = default;
    };

    using ConfigSource = std::function<std::optional<Config>()>;   // nothing: not configured
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        int probeTimeoutMs = 1500;
        int requestTimeoutMs = 120000;
        std::chrono::seconds availabilityLifetime{60};
        Clock clock;                    // empty: the steady clock
        LoopbackHttp* http = nullptr;   // the client to send through (not owned); null: one of its own
    };

    // A fixed server.
    explicit LoopbackLanguageModel(Config config);
    LoopbackLanguageModel(Config config, Options options);
    // A server read anew from `source` at every call.
    explicit LoopbackLanguageModel(ConfigSource source);
    LoopbackLanguageModel(ConfigSource source, Options options);
    ~LoopbackLanguageModel() override;

    Availability availability() override;
    LanguageModelResult<QJsonObject> respond(const QString& instructions, const QString& prompt,
                                             const GenerationSchema& schema, double temperature) override;
    LanguageModelResult<QString> respondText(const QString& instructions, const QString& prompt,
                                             double temperature) override;
    void reportJobOutcome(bool timedOut) override;

    // The server the settings name; nothing when the model name is empty, the base is not a loopback
    // http(s) address or the flavour is unknown.
    static std::optional<Config> configFromSettings();
    static std::optional<Flavor> flavorNamed(const QString& name);

    // The request bodies as sent; `schema` absent for a free-text request.
    static QJsonObject requestBody(Flavor flavor, const QString& model, const QString& instructions,
                                   const QString& prompt, const GenerationSchema* schema, double temperature);
    // What follows the prompt in the user message of a schema request.
    static QString schemaSuffix(const GenerationSchema& schema);

private:
    struct Probe {
        Config config;
        Availability availability = Availability::noServer;
        QString listedName;
        std::chrono::steady_clock::time_point time;
    };
    // The configuration to use and the model name as listed, or why there is none.
    struct Resolved {
        std::optional<Config> config;
        QString listedName;
        Availability availability = Availability::notConfigured;
    };

    Resolved resolve();
    // Keeps `probe` as the cached answer and tells when the availability changed.
    void learn(const Probe& probe);
    LanguageModelResult<QString> chat(const QString& instructions, const QString& prompt,
                                      const GenerationSchema* schema, double temperature);
    std::chrono::steady_clock::time_point now() const;
    LoopbackHttp& http() const;

    ConfigSource source_;
    Options options_;
    std::unique_ptr<LoopbackHttp> ownHttp_;   // when no client was given
    QMutex probeLock_;                        // held across a probe, so that concurrent callers probe once
    QMutex cacheLock_;                        // held only to read or write the cached probe
    std::optional<Probe> probe_;
    int timedOutJobs_ = 0;   // guarded by cacheLock_
};

}   // namespace tallowpin
