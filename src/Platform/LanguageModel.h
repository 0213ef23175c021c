#pragma once

#include "Platform/GenerationSchema.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace tallowpin {

class LoopbackHttp;

// Why a language-model request gave no answer.
struct LanguageModelError {
    enum class Kind {
        unavailable,   // nothing could answer: not configured, no server, model missing, refused, timeout
        failed,        // the model answered, but not usably: an HTTP error, not one JSON object, a reply
                       // that does not fit the schema, an empty text
    };

    Kind kind = Kind::failed;
    QString message;
    // An unavailable answer because the server took the request but gave no answer in time (or no time
    // was left): a shorter request may still be answered.
    bool timedOut = false;

    bool operator==(const LanguageModelError&) const = default;

    static LanguageModelError unavailable(QString message) { return {Kind::unavailable, std::move(message)}; }
    static LanguageModelError failure(QString message) { return {Kind::failed, std::move(message)}; }
    static LanguageModelError timeout(QString message) { return {Kind::unavailable, std::move(message), true}; }
};

// A time limit on the language-model requests made on this thread while it lives: a request is given
// no more than the time left and fails at once as timed out when none is left. Limits nest; the earlier
// deadline holds.
class LanguageModelDeadline {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit LanguageModelDeadline(TimePoint deadline);
    ~LanguageModelDeadline();
    LanguageModelDeadline(const LanguageModelDeadline&) = delete;
    LanguageModelDeadline& operator=(const LanguageModelDeadline&) = delete;

    // The deadline in force on this thread, if any.
    static std::optional<TimePoint> current();
    // The time a request may take now: `limit`, or less when a deadline is closer (0 when it has passed).
    static std::chrono::milliseconds allowance(std::chrono::milliseconds limit);

private:
    std::optional<TimePoint> previous_;
};

// An answer, or why there is none.
template <typename T>
struct LanguageModelResult {
    std::optional<T> value;
    LanguageModelError error;   // meaningful only without a value

    bool ok() const { return value.has_value(); }

    static LanguageModelResult answer(T value) { return {std::move(value), {}}; }
    static LanguageModelResult failure(LanguageModelError error) { return {std::nullopt, std::move(error)}; }
};

// Tells whoever shows a model's availability that the model's own view of it changed (a probe answered
// otherwise than the last, or the model gave up on a server that stopped answering). Emitted on any
// thread; receivers on the main thread are called there.
class LanguageModelChanges : public QObject {
    Q_OBJECT
signals:
    void availabilityChanged();
};

// A language model that answers one request at a time per caller: an instruction text (the session's
// role), a prompt and either a schema the answer must fit or free text. Every call stands alone; no
// conversation carries over.
//
// Calls block while the model works: make them from worker threads, never from the main thread. Two
// workers may call at once.
class LanguageModel {
public:
    // notAnswering: the server lists the model but answered none of the last requests in time; it is
    // taken for unavailable for a while, as a server that is not there would be.
    enum class Availability { available, notConfigured, noServer, modelNotFound, notAnswering };

    virtual ~LanguageModel() = default;

    // Whether requests can be answered now.
    virtual Availability availability() = 0;

    // One answer that fits `schema`, checked before it is handed back.
    virtual LanguageModelResult<QJsonObject> respond(const QString& instructions, const QString& prompt,
                                                     const GenerationSchema& schema, double temperature) = 0;
    // One free-text answer, never empty.
    virtual LanguageModelResult<QString> respondText(const QString& instructions, const QString& prompt,
                                                     double temperature) = 0;

    // How one job of several requests (the classification of one post) ended: `timedOut` when it got no
    // answer because the model kept running out of time. A model that keeps an availability cache
    // counts such jobs in a row and takes itself for unavailable after `timedOutJobsLimit` of them.
    virtual void reportJobOutcome(bool timedOut) { (void)timedOut; }
    static constexpr int timedOutJobsLimit = 2;

    // A model on the server the settings "textModelBase", "textModelFlavor" and "textModel" name, read
    // at every call, sending through `http` (not owned; null: a client of its own). The application
    // makes one at start-up and hands it down (Services::language).
    static std::shared_ptr<LanguageModel> fromSettings(LoopbackHttp* http = nullptr);

    // A line for the log or the settings: "available", "not configured", "no server", "model not found",
    // "not answering".
    static QString describe(Availability availability);

    // Where changes of availability are told (see LanguageModelChanges).
    LanguageModelChanges& changes() { return changes_; }

private:
    LanguageModelChanges changes_;
};

}   // namespace tallowpin
