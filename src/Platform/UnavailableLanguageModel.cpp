/*
 * Answers every request with a failure built from the reason stored at construction; the prompts,
 * schema and temperature are never read.
 */
#include "Platform/UnavailableLanguageModel.h"

namespace tallowpin {

namespace {

LanguageModelError reasonError(LanguageModel::Availability reason)
{
    return LanguageModelError::unavailable(QStringLiteral("Language model unavailable: ")
                                           + LanguageModel::describe(reason));
}

}   // namespace

// A reason of available would contradict the failures that respond and respondText return, so it
// is replaced by notConfigured. After construction reason_ therefore never holds available, and
// availability() agrees with both calls.
UnavailableLanguageModel::UnavailableLanguageModel(Availability reason)
    : reason_(reason == Availability::available ? Availability::notConfigured : reason)
{}

LanguageModel::Availability UnavailableLanguageModel::availability()
{
    return reason_;
}

LanguageModelResult<QJsonObject> UnavailableLanguageModel::respond(const QString&, const QString&,
                                                                   const GenerationSchema&, double)
{
    return LanguageModelResult<QJsonObject>::failure(reasonError(reason_));
}

LanguageModelResult<QString> UnavailableLanguageModel::respondText(const QString&, const QString&, double)
{
    return LanguageModelResult<QString>::failure(reasonError(reason_));
}

}   // namespace tallowpin
