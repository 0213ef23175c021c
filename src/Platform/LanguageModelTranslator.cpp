/*
 * Translates by asking a language model from a small thread pool, and remembers whether the model
 * was available so that canTranslate need not wait for it. Single texts and batches both go
 * through translateNow, which cuts long texts into pieces and has translatePiece ask for each and
 * check the reply. Probes and real answers alike feed learnAvailability, which announces changes.
 * mutex_ guards that remembered state and is not held during a call to the model.
 */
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
    // Counts boundaries, not QChars: a letter followed by a combining accent is one character, as
    // is a surrogate pair.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The QChar position `count` user-perceived characters after `from` (or the end of the text).
qsizetype advanced(QTextBoundaryFinder& graphemes, qsizetype from, qsizetype count)
{
    // The caller reuses one finder for all pieces, so its position is set anew here.
    graphemes.setPosition(from);
    qsizetype position = from;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next == -1)
            break;
        position = next;
    }
    return position;
}

// Where to end a piece that starts at `from` and may reach `limit`: after the last line break within
// it, else after its last sentence, else after its last space, else at the limit.
qsizetype cutWithin(const QString& text, qsizetype from, qsizetype limit)
{
    // Searching down from the limit finds the last line break, and stopping above from guarantees
    // a cut beyond it. Without that, the loop in pieces would not advance.
    for (qsizetype i = limit - 1; i > from; --i) {
        if (text.at(i) == QLatin1Char('\n'))
            return i + 1;
    }
    QTextBoundaryFinder sentences(QTextBoundaryFinder::Sentence, text);
    // A limit that already ends a sentence is kept; otherwise the finder steps back to the
    // boundary before it. If that is not beyond from, the sentence reaches past the limit and a
    // space is sought instead.
    sentences.setPosition(limit);
    if (!sentences.isAtBoundary())
        sentences.toPreviousBoundary();
    if (const qsizetype end = sentences.position(); end > from && end <= limit)
        return end;
    for (qsizetype i = limit - 1; i > from; --i) {
        if (text.at(i).isSpace())
            return i + 1;
    }
    // May split a word but not a user-perceived character, since the limit came from the grapheme
    // finder.
    return limit;
}

// A null token means the translation cannot be cancelled.
bool isCancelled(const TranslationCancelToken& cancel)
{
    return cancel && cancel->isCancelled();
}

Translation cancelled()
{
    return Translation::failure(TranslationOutcome::cancelled, QStringLiteral("Translation cancelled"));
}

}   // namespace

LanguageModelTranslator::LanguageModelTranslator(std::shared_ptr<LanguageModel> model, QObject* parent)
    : Translator(parent), model_(std::move(model))
{
    // LanguageModel allows two workers to call at once.
    pool_.setMaxThreadCount(2);
    refreshAvailability();
}

LanguageModelTranslator::~LanguageModelTranslator()
{
    // Tasks on the pool use this object's members, so they must end before the members go. A
    // request still running is waited for.
    pool_.waitForDone();
}

QString LanguageModelTranslator::instruction(const QString& target)
{
    const QLocale::Language language = QLocale(target).language();
    // The language counts as known only if its code equals the first part of the target, so a tag
    // QLocale did not take as meant goes into the instruction unchanged. "de-AT" passes with "de"
    // and is asked for as "German".
    const bool known = language != QLocale::C && language != QLocale::AnyLanguage
        && QLocale::languageToCode(language).compare(target.section(QLatin1Char('-'), 0, 0), Qt::CaseInsensitive) == 0;
    const QString name = known ? QLocale::languageToString(language) : target;
    return QStringLiteral("Translate the text into ") + name + QStringLiteral(". Output only the translation.");
}

void LanguageModelTranslator::refreshAvailability() const
{
    {
        QMutexLocker lock(&mutex_);
        // One probe at a time: callers that come while it runs rely on its result.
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
        // The time is renewed even when the value stays the same, so every confirmation counts as
        // fresh. The signal goes out only on a change.
        learnedAt_ = std::chrono::steady_clock::now();
        if (available_ == available)
            return;
        available_ = available;
    }
    auto* self = const_cast<LanguageModelTranslator*>(this);
    // This often runs on a pool thread; the queued call emits the signal from the thread this
    // object lives in.
    QMetaObject::invokeMethod(self, &Translator::availabilityChanged, Qt::QueuedConnection);
}

// Answers at once from the remembered value, even a stale one, and a probe in the background
// corrects it later through availabilityChanged. The lock is released before refreshAvailability,
// which takes the same mutex.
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

// Texts and separators put together in order give back the original text. If a cut falls within
// the line breaks of "One.\n\nTwo.", the first piece is "One." with the separator "\n\n", and the
// next starts at "Two.".
QList<LanguageModelTranslator::Piece> LanguageModelTranslator::pieces(const QString& text)
{
    QList<Piece> result;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype limit = advanced(graphemes, from, maxInputCharacters);
        const qsizetype cut = limit >= text.size() ? text.size() : cutWithin(text, from, limit);
        qsizetype next = cut;
        while (next < text.size() && text.at(next).isSpace())
            ++next;
        // A piece holds no space at its ends: what stood between two pieces joins their translations.
        qsizetype end = cut;
        while (end > from && text.at(end - 1).isSpace())
            --end;
        result.append(Piece{text.mid(from, end - from), text.mid(end, next - end)});
        from = next;
    }
    return result;
}

// Agrees with translateBatch, which asks the model once for each item.
bool LanguageModelTranslator::translatesItemByItem(const std::optional<QString>&, const QString&) const
{
    return true;
}

Translation LanguageModelTranslator::translateNow(const QString& text, const QString& target,
                                                  const TranslationCancelToken& cancel) const
{
    if (isCancelled(cancel))
        return cancelled();
    // Nothing to translate: nothing to ask (the empty translation, as every engine gives it).
    if (text.trimmed().isEmpty())
        return Translation::translated(QString());
    if (characters(text) > maxInputCharacters) {
        QString joined;
        for (const Piece& piece : pieces(text)) {
            const Translation part = translatePiece(piece.text, target, cancel);
            // One failed piece fails the whole text; the pieces translated before it are dropped.
            if (part.outcome != TranslationOutcome::translated)
                return part;
            joined += part.text + piece.separator;
        }
        // The last piece's separator may hold the original's trailing space.
        return Translation::translated(joined.trimmed());
    }
    return translatePiece(text, target, cancel);
}

Translation LanguageModelTranslator::translatePiece(const QString& text, const QString& target,
                                                    const TranslationCancelToken& cancel) const
{
    if (isCancelled(cancel))
        return cancelled();
    const qsizetype length = characters(text);
    const LanguageModelResult<QString> answer = model_->respondText(instruction(target), text, temperature);
    if (!answer.ok()) {
        const bool unavailable = answer.error.kind == LanguageModelError::Kind::unavailable;
        // Only an unavailable model changes the remembered state. A failed answer still came from
        // a model that was reached.
        if (unavailable)
            learnAvailability(false);
        return Translation::failure(unavailable ? TranslationOutcome::unavailable : TranslationOutcome::failed,
                                    answer.error.message);
    }
    // Stands before the checks below because an answer shows the model is there, even if its text
    // is then refused.
    learnAvailability(true);
    // The token is not passed to the model, so a cancellation during the request takes effect only
    // here, and the answer is discarded.
    if (isCancelled(cancel))
        return cancelled();
    const QString translation = answer.value->trimmed();
    if (translation.isEmpty())
        return Translation::failure(TranslationOutcome::failed,
                                    QStringLiteral("The model answered with an empty text"));
    // Refuses replies far longer than the source. The fixed allowance leaves room for very short
    // texts, where the factor alone would permit little.
    if (characters(translation) > replyFactor * length + replyAllowance)
        return Translation::failure(TranslationOutcome::failed, QStringLiteral("The model's answer is too long"));
    return Translation::translated(translation);
}

QFuture<Translation> LanguageModelTranslator::translate(const QString& text, const std::optional<QString>&,
                                                        const QString& target, TranslationCancelToken cancel)
{
    // The arguments are captured by value because the task outlives this call; this stays valid
    // because the destructor waits for the pool.
    return QtConcurrent::run(&pool_, [this, text, target, cancel] { return translateNow(text, target, cancel); });
}

QFuture<BatchTranslation> LanguageModelTranslator::translateBatch(const QList<TranslationRequest>& items,
                                                                  const std::optional<QString>&, const QString& target,
                                                                  TranslationCancelToken cancel)
{
    if (items.isEmpty())
        return readyFuture(BatchTranslation{TranslationOutcome::translated, {}, {}});
    // The whole batch is one task, its items translated in turn, so it takes one of the two
    // threads and leaves the other free.
    return QtConcurrent::run(&pool_, [this, items, target, cancel] {
        BatchTranslation batch{TranslationOutcome::translated, {}, {}};
        for (const TranslationRequest& item : items) {
            const Translation one = translateNow(item.text, target, cancel);
            // The first item without a translation ends the batch with its outcome and message,
            // and no partial responses are returned.
            if (one.outcome != TranslationOutcome::translated)
                return BatchTranslation{one.outcome, {}, one.message};
            batch.responses.append({item.id, one.text});
        }
        return batch;
    });
}

}   // namespace tallowpin
