/*
 * Turns values into the English texts and numbers the settings show. Each function works from its
 * arguments alone, except that dataSize follows the default locale.
 */
#include "Views/Settings/SettingsText.h"

#include <QLocale>

#include <algorithm>

namespace tallowpin::SettingsText {

QString versionLine(const QString& version, const QString& build)
{
    return QStringLiteral("v") + (version.isEmpty() ? QStringLiteral("1.0") : version) + QStringLiteral(" (")
        + (build.isEmpty() ? QStringLiteral("1") : build) + QLatin1Char(')');
}

QString availabilityLine(LanguageModel::Availability availability, const QString& model, const QString& address)
{
    switch (availability) {
    case LanguageModel::Availability::available:
        return QStringLiteral("Language model \u201C%1\u201D is available").arg(model);
    case LanguageModel::Availability::notConfigured:
        return QStringLiteral("No language model is set up: enter a model server and a model below");
    case LanguageModel::Availability::noServer:
        return QStringLiteral("No model server answers at %1").arg(address);
    case LanguageModel::Availability::modelNotFound:
        return QStringLiteral("The model server has no model \u201C%1\u201D").arg(model);
    case LanguageModel::Availability::notAnswering:
        // Both values go into one arg call, which fills the places in a single pass. With two
        // chained calls, a model name containing "%2" would have the address put into it.
        return QStringLiteral(
                   "Language model \u201C%1\u201D is unavailable: the model server at %2 did not answer in time")
            .arg(model, address);
    }
    // Reached only by a value that matches none of the cases above.
    return unavailableLine();
}

QString unavailableLine()
{
    return QStringLiteral("The language model is unavailable");
}

QString downloadButtonText(double gigabytes)
{
    return QStringLiteral("Download embedded model (~") + QString::number(gigabytes, 'f', 1) + QStringLiteral(" GB)");
}

int percentDone(qint64 done, qint64 total)
{
    // A total of 0, as before the size is known, would divide by zero; counted as 1, nothing done
    // gives 0. The division drops the fraction: 2 of 3 gives 200 / 3 = 66.
    const qint64 whole = std::max<qint64>(total, 1);
    return int(done * 100 / whole);
}

QString dataSize(qint64 bytes)
{
    return QLocale().formattedDataSize(std::max<qint64>(bytes, 0), 1, QLocale::DataSizeSIFormat);
}

}   // namespace tallowpin::SettingsText
