/*
 * Answers model requests from a script instead of a model. Both respond methods pack the request
 * into a Call and hand it to next(), which records it and picks an Answer; they then turn that
 * Answer into the result type, failing when it does not suit the request. One mutex guards the
 * script, the fallback, the availability and the records.
 */
#include "support/FakeLanguageModel.h"

#include <QMutexLocker>

namespace tallowpin::test {

FakeLanguageModel::FakeLanguageModel(Availability availability) : availability_(availability) {}

void FakeLanguageModel::setAvailability(Availability availability)
{
    QMutexLocker lock(&mutex_);
    availability_ = availability;
}

void FakeLanguageModel::queue(Answer answer)
{
    QMutexLocker lock(&mutex_);
    script_.append(std::move(answer));
}

void FakeLanguageModel::queue(const QList<Answer>& answers)
{
    QMutexLocker lock(&mutex_);
    script_.append(answers);
}

void FakeLanguageModel::setFallback(std::function<Answer(const Call&)> fallback)
{
    QMutexLocker lock(&mutex_);
    fallback_ = std::move(fallback);
}

LanguageModel::Availability FakeLanguageModel::availability()
{
    QMutexLocker lock(&mutex_);
    // Counts only these explicit queries; the check inside next() does not add to it.
    ++availabilityChecks_;
    return availability_;
}

FakeLanguageModel::Answer FakeLanguageModel::next(const Call& call)
{
    std::function<Answer(const Call&)> fallback;
    {
        QMutexLocker lock(&mutex_);
        // Recorded before the availability check, so a refused call still shows up in calls(). It
        // takes nothing from the script, which stays whole for when the model is available again.
        calls_.append(call);
        if (availability_ != Availability::available)
            return LanguageModelError::unavailable(QStringLiteral("Language model unavailable: ")
                                                   + describe(availability_));
        if (!script_.isEmpty())
            return script_.takeFirst();
        // Copied here and called after the lock is released, so a fallback may itself use queue()
        // or calls(); the mutex is not recursive and would deadlock.
        fallback = fallback_;
    }
    if (fallback)
        return fallback(call);
    return LanguageModelError::failure(QStringLiteral("no scripted answer"));
}

LanguageModelResult<QJsonObject> FakeLanguageModel::respond(const QString& instructions, const QString& prompt,
                                                            const GenerationSchema& schema, double temperature)
{
    const Answer answer = next({instructions, prompt, schema.name, temperature});
    if (const auto* error = std::get_if<LanguageModelError>(&answer))
        return LanguageModelResult<QJsonObject>::failure(*error);
    if (const auto* object = std::get_if<QJsonObject>(&answer)) {
        if (const std::optional<QString> mismatch = schema.mismatch(*object))
            return LanguageModelResult<QJsonObject>::failure(LanguageModelError::failure(*mismatch));
        return LanguageModelResult<QJsonObject>::answer(*object);
    }
    // A scripted text stands for the model's raw reply and goes through the schema's own reader,
    // so a test can script malformed output as well.
    const GenerationSchema::Reply reply = schema.read(std::get<QString>(answer).toUtf8());
    if (!reply.fits())
        return LanguageModelResult<QJsonObject>::failure(LanguageModelError::failure(reply.error));
    return LanguageModelResult<QJsonObject>::answer(*reply.content);
}

LanguageModelResult<QString> FakeLanguageModel::respondText(const QString& instructions, const QString& prompt,
                                                            double temperature)
{
    const Answer answer = next({instructions, prompt, QString(), temperature});
    if (const auto* error = std::get_if<LanguageModelError>(&answer))
        return LanguageModelResult<QString>::failure(*error);
    if (const auto* text = std::get_if<QString>(&answer)) {
        // Blank text counts as a failure, and other text loses its outer spaces: "  hi " is
        // answered as "hi".
        if (text->trimmed().isEmpty())
            return LanguageModelResult<QString>::failure(LanguageModelError::failure(QStringLiteral("empty text")));
        return LanguageModelResult<QString>::answer(text->trimmed());
    }
    return LanguageModelResult<QString>::failure(LanguageModelError::failure(QStringLiteral("not a text")));
}

QList<FakeLanguageModel::Call> FakeLanguageModel::calls() const
{
    QMutexLocker lock(&mutex_);
    return calls_;
}

int FakeLanguageModel::availabilityChecks() const
{
    QMutexLocker lock(&mutex_);
    return availabilityChecks_;
}

QStringList FakeLanguageModel::prompts(const QString& schemaName) const
{
    QStringList found;
    // calls() locks and returns a copy, so this method must not hold the mutex itself.
    for (const Call& call : calls())
        if (call.schemaName == schemaName)
            found << call.prompt;
    return found;
}

}   // namespace tallowpin::test
