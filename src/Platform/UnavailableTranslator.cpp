/*
 * Turns down every translation without reading its arguments. Single and batch calls both wrap the
 * stored reason in a result with the unavailable outcome and return it through readyFuture, so
 * callers use the same asynchronous path as with a working engine.
 */
#include "Platform/UnavailableTranslator.h"

#include "Platform/ReadyFuture.h"

namespace tallowpin {

UnavailableTranslator::UnavailableTranslator(QString reason, QObject* parent)
    : Translator(parent), reason_(std::move(reason))
{}

bool UnavailableTranslator::canTranslate(const std::optional<QString>&, const QString&) const
{
    return false;
}

QFuture<Translation> UnavailableTranslator::translate(const QString&, const std::optional<QString>&, const QString&,
                                                      TranslationCancelToken)
{
    return readyFuture(Translation::failure(TranslationOutcome::unavailable, reason_));
}

QFuture<BatchTranslation> UnavailableTranslator::translateBatch(const QList<TranslationRequest>&,
                                                                const std::optional<QString>&, const QString&,
                                                                TranslationCancelToken)
{
    // The middle member stays empty however many items were passed, so callers must check the
    // outcome before matching results to requests.
    return readyFuture(BatchTranslation{TranslationOutcome::unavailable, {}, reason_});
}

}   // namespace tallowpin
