#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace tallowpin {

// Set by the caller to give up a translation that is under way. The engine checks it while it works;
// a call that gives up answers `cancelled`.
class TranslationCancel {
public:
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};
using TranslationCancelToken = std::shared_ptr<const TranslationCancel>;

// How one call ended.
enum class TranslationOutcome {
    translated,    // the text holds the translation
    failed,        // the engine ran and said no: exit status, HTTP error, a bad or oversized reply
    cancelled,     // the caller gave up
    unavailable,   // nothing could answer: not configured, no server, model or language pair missing,
                   // transport error, timeout
};

struct Translation {
    TranslationOutcome outcome = TranslationOutcome::unavailable;
    QString text;      // the translation, when translated
    QString message;   // why not, otherwise (for the log; never shown)

    static Translation translated(const QString& text) { return {TranslationOutcome::translated, text, {}}; }
    static Translation failure(TranslationOutcome outcome, const QString& message) { return {outcome, {}, message}; }
    bool operator==(const Translation&) const = default;
};

// One text of a batch, with the identifier its response carries back.
struct TranslationRequest {
    QString id;
    QString text;
    bool operator==(const TranslationRequest&) const = default;
};

struct TranslationResponse {
    std::optional<QString> id;   // the request's identifier; a response without one belongs to no item
    QString text;
    bool operator==(const TranslationResponse&) const = default;
};

// A batch answers as a whole: translated with one response per text (in the order the engine gave
// them), or failed, cancelled or unavailable with a message.
struct BatchTranslation {
    TranslationOutcome outcome = TranslationOutcome::unavailable;
    QList<TranslationResponse> responses;
    QString message;
    bool operator==(const BatchTranslation&) const = default;
};

// An engine that turns text from one language into another on this machine. Languages are codes such
// as "es", "pt-BR" or "zh-Hans"; a missing source asks the engine to find it out (not every engine
// can). Calls return at once; their futures finish on a thread of the engine's, so callers continue
// with `deliver(future, context, ...)`. No call throws or blocks the caller.
class Translator : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether a call for this pair could be served now, from what the engine already knows (no
    // waiting, no work).
    virtual bool canTranslate(const std::optional<QString>& source, const QString& target) const = 0;

    virtual QFuture<Translation> translate(const QString& text, const std::optional<QString>& source,
                                           const QString& target, TranslationCancelToken cancel = {}) = 0;

    virtual QFuture<BatchTranslation> translateBatch(const QList<TranslationRequest>& items,
                                                     const std::optional<QString>& source, const QString& target,
                                                     TranslationCancelToken cancel = {}) = 0;

    // Whether the engine serving this pair works through a batch one text at a time anyway, so that a
    // caller loses nothing by asking item by item and can keep each answer as it arrives.
    virtual bool translatesItemByItem(const std::optional<QString>& source, const QString& target) const
    {
        (void)source;
        (void)target;
        return false;
    }

signals:
    // What canTranslate() answers may have changed (a pair installed, a server up or gone).
    void availabilityChanged();
};

}   // namespace tallowpin
