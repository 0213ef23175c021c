/*
 * Completes a caller's partly filled set of services from those of the process, and gives out the
 * version texts set at build time. Members the caller has set are kept, so a pane can run on
 * substitutes for some and the real ones for the rest.
 */
#include "Views/Settings/SettingsServices.h"

#include "App/ViewServices.h"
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

SettingsServices SettingsServices::resolved(const ViewServices& process) const
{
    SettingsServices services = *this;
    if (!services.downloader)
        services.downloader = process.downloader;
    if (!services.media)
        services.media = process.media;
    if (!services.availability) {
        services.availability = [language = process.language] {
            return QtConcurrent::run(QThreadPool::globalInstance(), [language] { return language->availability(); });
        };
        // Changes are taken over only together with the process's own probe. A caller with a probe
        // of its own but no change source gets none, since changes of the process's model would
        // say nothing about that probe.
        if (!services.availabilityChanges && process.language)
            services.availabilityChanges = &process.language->changes();
    }
    if (!services.visionStatus)
        services.visionStatus = [vision = process.vision] { return vision->statusDescriptionAsync(); };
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

}   // namespace tallowpin
