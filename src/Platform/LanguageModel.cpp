#include "Platform/LanguageModel.h"

#include "Platform/LoopbackLanguageModel.h"

namespace tallowpin {

std::shared_ptr<LanguageModel> LanguageModel::fromSettings()
{
    static const std::shared_ptr<LanguageModel> model = std::make_shared<LoopbackLanguageModel>(
        LoopbackLanguageModel::ConfigSource(&LoopbackLanguageModel::configFromSettings));
    return model;
}

QString LanguageModel::describe(Availability availability)
{
    switch (availability) {
    case Availability::available:
        return QStringLiteral("available");
    case Availability::notConfigured:
        return QStringLiteral("not configured");
    case Availability::noServer:
        return QStringLiteral("no server");
    case Availability::modelNotFound:
        return QStringLiteral("model not found");
    }
    return QStringLiteral("not configured");
}

} // namespace tallowpin
