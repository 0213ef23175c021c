/*
 * Plays a translation engine by logging the call, asking the test's script for an answer and
 * building an "EN:" default when there is none. Both translate methods deliver through one
 * zero-delay timer, so the caller needs a running event loop to see the result. The served
 * languages affect only canTranslate; the translate methods do not consult them.
 */
#include "support/FakeTranslator.h"

#include <QPromise>
#include <QTimer>

#include <memory>

namespace tallowpin::test {

namespace {

// A future answered on a later turn of the event loop, as a real engine answers from its thread.
template <typename T>
QFuture<T> later(QObject* context, T value)
{
    // The timer callback shares ownership, which keeps the promise alive after this function
    // returns. If the context is destroyed first, the callback is dropped and the unfinished
    // promise cancels its future.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QTimer::singleShot(0, context, [promise, value = std::move(value)]() mutable {
        promise->addResult(std::move(value));
        promise->finish();
    });
    return promise->future();
}

}   // namespace

FakeTranslator::FakeTranslator(QSet<QString> languagesServed, QObject* parent)
    : Translator(parent), languages(std::move(languagesServed))
{}

void FakeTranslator::setLanguages(const QSet<QString>& served)
{
    languages = served;
    emit availabilityChanged();
}

bool FakeTranslator::canTranslate(const std::optional<QString>& source, const QString&) const
{
    return source && languages.contains(*source);
}

QFuture<Translation> FakeTranslator::translate(const QString& text, const std::optional<QString>& source,
                                               const QString& target, TranslationCancelToken)
{
    // Logged before the script runs, so a script that reads the calls already finds its own.
    calls.append(Call{false, {text}, source, target});
    std::optional<Translation> answer = singleScript ? singleScript(text, source) : std::nullopt;
    return later(this, answer.value_or(Translation::translated(QStringLiteral("EN:") + text)));
}

QFuture<BatchTranslation> FakeTranslator::translateBatch(const QList<TranslationRequest>& items,
                                                         const std::optional<QString>& source, const QString& target,
                                                         TranslationCancelToken)
{
    Call call{true, {}, source, target};
    for (const TranslationRequest& item : items)
        call.texts.append(item.text);
    calls.append(call);
    if (std::optional<BatchTranslation> answer = batchScript ? batchScript(items, source) : std::nullopt)
        return later(this, *answer);
    // Each response carries the id of its request: an item with text "hola" gets its own id back
    // with "EN:hola". An empty list gives a translated result without responses.
    BatchTranslation result{TranslationOutcome::translated, {}, {}};
    for (const TranslationRequest& item : items)
        result.responses.append(TranslationResponse{item.id, QStringLiteral("EN:") + item.text});
    return later(this, result);
}

}   // namespace tallowpin::test
