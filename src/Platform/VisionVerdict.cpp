/*
 * Turns a model's JSON answer into a checked value and then into the pick that is reported. decode
 * keeps the confidence exactly as sent, even outside 0...1; the default and the clamping are
 * applied only when pick is called.
 */
#include "Platform/VisionVerdict.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace tallowpin {

std::optional<VisionVerdict> VisionVerdict::decode(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue category = object.value(QLatin1String("category"));
    if (!category.isString())
        return std::nullopt;
    VisionVerdict verdict;
    verdict.category = category.toString();

    const QJsonValue description = object.value(QLatin1String("description"));
    // Three cases: a text is kept, a missing key or null leaves the field empty, and another type
    // rejects the whole answer. The confidence below follows the same pattern.
    if (description.isString())
        verdict.description = description.toString();
    else if (!description.isUndefined() && !description.isNull())
        return std::nullopt;

    const QJsonValue confidence = object.value(QLatin1String("confidence"));
    if (confidence.isDouble())
        verdict.confidence = confidence.toDouble();
    else if (!confidence.isUndefined() && !confidence.isNull())
        return std::nullopt;
    return verdict;
}

double VisionVerdict::clampedConfidence(std::optional<double> confidence)
{
    // For example 1.4 becomes 1.0, -0.2 becomes 0.0 and a missing value becomes 0.7.
    return std::clamp(confidence.value_or(0.7), 0.0, 1.0);
}

VisionPick VisionVerdict::pick(const QString& pickedCategory) const
{
    return VisionPick{pickedCategory, clampedConfidence(confidence), description};
}

}   // namespace tallowpin
