#pragma once

#include "Platform/Translator.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tallowpin::test {

// A translation engine that answers as a test scripts it, after a turn of the event loop, and
// records every call. By default it serves the source languages in `languages` (any target) and
// translates a text to "EN:" + the text.
class FakeTranslator : public Translator {
    Q_OBJECT
public:
    struct Call {
        bool batch = false;
        QStringList texts;
        std::optional<QString> source;
        QString target;
    };

    explicit FakeTranslator(QSet<QString> languages = {}, QObject* parent = nullptr);

    // Changes the languages served and announces it.
    void setLanguages(const QSet<QString>& languages);

    bool canTranslate(const std::optional<QString>& source, const QString& target) const override;
    QFuture<Translation> translate(const QString& text, const std::optional<QString>& source, const QString& target,
                                   TranslationCancelToken cancel = {}) override;
    QFuture<BatchTranslation> translateBatch(const QList<TranslationRequest>& items,
                                             const std::optional<QString>& source, const QString& target,
                                             TranslationCancelToken cancel = {}) override;

    // Answers in place of the defaults; nothing from a script falls back to the default answer.
    std::function<std::optional<BatchTranslation>(const QList<TranslationRequest>&, const std::optional<QString>&)>
        batchScript;
    std::function<std::optional<Translation>(const QString&, const std::optional<QString>&)> singleScript;

    QList<Call> calls;
    QSet<QString> languages;
};

}   // namespace tallowpin::test
