#include "Views/Settings/SettingsServices.h"

#include "Intelligence/ModelDownloader.h"
#include "Intelligence/VisionBackend.h"
#include "Media/MediaStore.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#ifndef TALLOWPIN_VERSION
#define TALLOWPIN_VERSION ""
#endif
#ifndef TALLOWPIN_BUILD_NUMBER
#define TALLOWPIN_BUILD_NUMBER ""
#endif

namespace tallowpin {

SettingsServices SettingsServices::resolved() const
{
    SettingsServices services = *this;
    if (!services.downloader)
        services.downloader = &ModelDownloader::shared();
    if (!services.media)
        services.media = &MediaStore::shared();
    if (!services.availability) {
        services.availability = [] {
            return QtConcurrent::run(QThreadPool::globalInstance(),
                                     [] { return LanguageModel::fromSettings()->availability(); });
        };
    }
    if (!services.visionStatus)
        services.visionStatus = [] { return VisionBackend::statusDescriptionAsync(); };
    return services;
}

QString SettingsServices::builtVersion()
{
    return QStringLiteral(TALLOWPIN_VERSION);
}

QString SettingsServices::builtNumber()
{
    return QStringLiteral(TALLOWPIN_BUILD_NUMBER);
}

} // namespace tallowpin
