#pragma once

#include "Platform/LanguageModel.h"

#include <QFuture>
#include <QString>

#include <functional>

namespace tallowpin {

class MediaStore;
class ModelDownloader;
struct ViewServices;

// What the settings panes use beyond the application state. Every member left empty stands for the
// application's own: the process's downloader and media folder, the language model of the settings
// probed on a worker thread (and its changes), the vision backend's status line and the version the build
// was made with.
struct SettingsServices {
    ModelDownloader* downloader = nullptr;
    MediaStore* media = nullptr;
    std::function<QFuture<LanguageModel::Availability>()> availability;
    // Where a change of that availability is told; null: nowhere (the line is asked again only when the
    // pane is shown or the server settings change).
    LanguageModelChanges* availabilityChanges = nullptr;
    std::function<QFuture<QString>()> visionStatus;
    QString version;
    QString build;

    // The members still empty filled with the application's own, from the services the views draw on.
    SettingsServices resolved(const ViewServices& process) const;

    // The version and build number the program was built with (empty when the build named none).
    static QString builtVersion();
    static QString builtNumber();
};

}   // namespace tallowpin
