// Writes the review library for scripts/screenshots:
//   screenshot-library <data folder> light|dark
// The appearance goes into the preferences of the current home folder.
#include "ScreenshotLibrary.h"

#include "Database/DatabaseError.h"
#include "Platform/SettingsKeys.h"
#include "Platform/SettingsStore.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    // Set before any settings are written, because Qt derives the default settings location from
    // these two names.
    QGuiApplication::setOrganizationName(QStringLiteral("Tallowpin"));
    QGuiApplication::setApplicationName(QStringLiteral("Tallowpin"));
    const QStringList args = QGuiApplication::arguments();
    // The program name counts as the first of the three arguments; the appearance must match
    // exactly, in lower case.
    if (args.size() != 3 || (args[2] != QLatin1String("light") && args[2] != QLatin1String("dark"))) {
        std::fprintf(stderr, "usage: screenshot-library <data folder> light|dark\n");
        return 2;
    }
    // The library comes first, so a store that cannot be written ends with status 1 before any
    // preference changes.
    try {
        tallowpin::screenshots::writeScreenshotLibrary(args[1]);
    } catch (const tallowpin::DatabaseError& error) {
        std::fprintf(stderr, "screenshot-library: %s\n", qPrintable(error.message()));
        return 1;
    }
    tallowpin::SettingsKeys::write(tallowpin::SettingsKeys::appearance, args[2]);
    tallowpin::SettingsStore::setInteger(QStringLiteral("embeddingRecipeVersion"), 3);
    tallowpin::SettingsStore::open()->sync();
    return 0;
}
