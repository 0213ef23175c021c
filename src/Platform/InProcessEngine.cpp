/*
 * Handles the text on both sides of a model call: it words the question and narrows the reply from
 * raw text to a JSON object, a verdict and finally one of the caller's options. pickFromReply runs
 * these steps in order, and the first that yields nothing ends it. No state is kept between calls.
 */
#include "Platform/InProcessEngine.h"

#include "Platform/VisionVerdict.h"

namespace tallowpin {

QString InProcessEngine::question(const QString& prompt)
{
    return prompt + QStringLiteral(" Respond ONLY with compact JSON, no markdown fences: ")
        + QStringLiteral(R"({"description":"...","category":"...","confidence":0.0})");
}

std::optional<QString> InProcessEngine::extractJsonObject(const QString& reply)
{
    const qsizetype first = reply.indexOf(QLatin1Char('{'));
    const qsizetype last = reply.lastIndexOf(QLatin1Char('}'));
    // Also covers a missing closing brace, where last is -1, and braces in the wrong order, as in
    // "} {".
    if (first < 0 || last < first)
        return std::nullopt;
    return reply.mid(first, last - first + 1);
}

std::optional<QString> InProcessEngine::matchOption(const QString& category, const QStringList& options)
{
    const QString wanted = category.trimmed();
    // An empty string is contained in every option, so without this test the first one would
    // match.
    if (wanted.isEmpty())
        return std::nullopt;
    for (const QString& option : options) {
        if (option.compare(wanted, Qt::CaseInsensitive) == 0)
            return option;
    }
    // Runs only after no option was equal, so an exact match later in the list beats a partial one
    // before it.
    const QString lowered = wanted.toLower();
    for (const QString& option : options) {
        const QString loweredOption = option.toLower();
        if (loweredOption.contains(lowered) || lowered.contains(loweredOption))
            return option;
    }
    return std::nullopt;
}

std::optional<VisionPick> InProcessEngine::pickFromReply(const QString& reply, const QStringList& options)
{
    const std::optional<QString> object = extractJsonObject(reply);
    if (!object)
        return std::nullopt;
    const std::optional<VisionVerdict> verdict = VisionVerdict::decode(object->toUtf8());
    if (!verdict)
        return std::nullopt;
    const std::optional<QString> option = matchOption(verdict->category, options);
    if (!option)
        return std::nullopt;
    return verdict->pick(*option);
}

}   // namespace tallowpin
