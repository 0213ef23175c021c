#pragma once

#include "Platform/LanguageModel.h"

#include <QString>

namespace tallowpin::SettingsText {

// "v<version> (<build>)", with "1.0" and "1" standing in for empty entries.
QString versionLine(const QString& version, const QString& build);

// The status line of the language model for its availability, naming the model and the server.
QString availabilityLine(LanguageModel::Availability availability, const QString& model, const QString& address);
// The line for a model that cannot be asked at all (the probe itself failed).
QString unavailableLine();

// The download button of the embedded model: its size in GB with one decimal and a point.
QString downloadButtonText(double gigabytes);
// The whole percent of `done` out of `total`, a total below 1 counting as 1.
int percentDone(qint64 done, qint64 total);

// A byte count in decimal units, in the user's locale.
QString dataSize(qint64 bytes);

}   // namespace tallowpin::SettingsText
