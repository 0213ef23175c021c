#pragma once

#include "Platform/LanguageModel.h"

namespace tallowpin {

// The model of a machine that has none: unavailable, with the given reason.
class UnavailableLanguageModel : public LanguageModel {
public:
    explicit UnavailableLanguageModel(Availability reason = Availability::notConfigured);

    Availability availability() override;
    LanguageModelResult<QJsonObject> respond(const QString& instructions, const QString& prompt,
                                             const GenerationSchema& schema, double temperature) override;
    LanguageModelResult<QString> respondText(const QString& instructions, const QString& prompt,
                                             double temperature) override;

private:
    Availability reason_;
};

}   // namespace tallowpin
