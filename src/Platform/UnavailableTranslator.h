/*
 * Declares a translator that does no work: its constructor stores a reason, and both translate
 * calls hand that text back.
 */
#pragma once

#include "Platform/Translator.h"

namespace tallowpin {

// The engine of a machine that has none: every call answers unavailable with the given reason.
class UnavailableTranslator : public Translator {
    Q_OBJECT
public:
    explicit UnavailableTranslator(QString reason = QStringLiteral("No translation engine is set up"),
                                   QObject* parent = nullptr);

    // False for every language pair. No reason comes with it; the text reaches callers only
    // through the translate calls.
    bool canTranslate(const std::optional<QString>& source, const QString& target) const override;
    // The token is accepted but not consulted, since no work is started that could be stopped.
    QFuture<Translation> translate(const QString& text, const std::optional<QString>& source, const QString& target,
                                   TranslationCancelToken cancel = {}) override;
    QFuture<BatchTranslation> translateBatch(const QList<TranslationRequest>& items,
                                             const std::optional<QString>& source, const QString& target,
                                             TranslationCancelToken cancel = {}) override;

private:
    QString reason_;
};

}   // namespace tallowpin
