#include "Platform/LanguageModelTranslator.h"

#include "Platform/ReadyFuture.h"

#include <QLocale>
#include <QMutexLocker>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

namespace tallowpin {

namespace {

// User-perceived characters in `text`.
qsizetype characters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool isCancelled(const TranslationCancelToken& cancel)
{
    return cancel && cancel->isCancelled();
}

Translation cancelled()
{
    return Translation::failure(TranslationOutcome::cancelled, QStringLiteral("Translation cancelled"));
}

} // namespace

LanguageModelTranslator::LanguageModelTranslator(std::shared_ptr<LanguageModel> model, QObject* parent)
    : Translator(parent), model_(std::move(model))
{
    pool_.setMaxThreadCount(2);
    refreshAvailability();
}

LanguageModelTranslator::~LanguageModelTranslator()
{
    pool_.waitForDone();
}

QString LanguageModelTranslator::instruction(const QString& target)
{
    const QLocale::Language language = QLocale(target).language();
    const bool known = language != QLocale::C && language != QLocale::AnyLanguage
        && QLocale::languageToCode(language).compare(target.section(QLatin1Char('-'), 0, 0), Qt::CaseInsensitive) == 0;
    const QString name = known ? QLocale::languageToString(language) : target;
    return QStringLiteral("Translate the text into ") + name + QStringLiteral(". Output only the translation.");
}

void LanguageModelTranslator::refreshAvailability() const
{
    {
        QMutexLocker lock(&mutex_);
        if (refreshing_)
            return;
        refreshing_ = true;
    }
    (void)QtConcurrent::run(&pool_, [this] {
        const bool available = model_->availability() == LanguageModel::Availability::available;
        {
            QMutexLocker lock(&mutex_);
            refreshing_ = false;
        }
        learnAvailability(available);
    });
}

void LanguageModelTranslator::learnAvailability(bool available) const
{
    {
        QMutexLocker lock(&mutex_);
        learnedAt_ = std::chrono::steady_clock::now();
        if (available_ == available)
            return;
        available_ = available;
    }
    auto* self = const_cast<LanguageModelTranslator*>(this);
    QMetaObject::invokeMethod(self, &Translator::availabilityChanged, Qt::QueuedConnection);
}

bool LanguageModelTranslator::canTranslate(const std::optional<QString>&, const QString& target) const
{
    bool available = false;
    bool stale = false;
    {
        QMutexLocker lock(&mutex_);
        available = available_;
        stale = std::chrono::steady_clock::now() - learnedAt_ >= availabilityLifetime;
    }
    if (stale)
        refreshAvailability();
    return available && !target.trimmed().isEmpty();
}

Translation LanguageModelTranslator::translateNow(const QString& text, const QString& target,
                                                  const TranslationCancelToken& cancel) const
{
    if (isCancelled(cancel))
        return cancelled();
    const qsizetype length = characters(text);
    if (length > maxInputCharacters) {
        return Translation::failure(TranslationOutcome::failed,
                                    QStringLiteral("The text is longer than %1 characters").arg(maxInputCharacters));
    }
    const LanguageModelResult<QString> answer = model_->respondText(instruction(target), text, temperature);
    if (!answer.ok()) {
        const bool unavailable = answer.error.kind == LanguageModelError::Kind::unavailable;
        if (unavailable)
            learnAvailability(false);
        return Translation::failure(unavailable ? TranslationOutcome::unavailable : TranslationOutcome::failed,
                                    answer.error.message);
    }
    learnAvailability(true);
    if (isCancelled(cancel))
        return cancelled();
    const QString translation = answer.value->trimmed();
    if (translation.isEmpty())
        return Translation::failure(TranslationOutcome::failed, QStringLiteral("The model answered with an empty text"));
    if (characters(translation) > replyFactor * length + replyAllowance)
        return Translation::failure(TranslationOutcome::failed, QStringLiteral("The model's answer is too long"));
    return Translation::translated(translation);
}

QFuture<Translation> LanguageModelTranslator::translate(const QString& text, const std::optional<QString>&,
                                                        const QString& target, TranslationCancelToken cancel)
{
    return QtConcurrent::run(&pool_, [this, text, target, cancel] { return translateNow(text, target, cancel); });
}

QFuture<BatchTranslation> LanguageModelTranslator::translateBatch(const QList<TranslationRequest>& items,
                                                                  const std::optional<QString>&, const QString& target,
                                                                  TranslationCancelToken cancel)
{
    if (items.isEmpty())
        return readyFuture(BatchTranslation{TranslationOutcome::translated, {}, {}});
    return QtConcurrent::run(&pool_, [this, items, target, cancel] {
        BatchTranslation batch{TranslationOutcome::translated, {}, {}};
        for (const TranslationRequest& item : items) {
            const Translation one = translateNow(item.text, target, cancel);
            if (one.outcome != TranslationOutcome::translated)
                return BatchTranslation{one.outcome, {}, one.message};
            batch.responses.append({item.id, one.text});
        }
        return batch;
    });
}

} // namespace tallowpin
