// Renders the main window for review: starts the application as the desktop program does, on the
// library of the user's home, and saves the window's pictures into the folder given as the only
// argument (see WindowScreenshots); then quits, with status 1 when a picture could not be written.
// scripts/screenshots runs it under Xvfb on a generated library.

#include "Desktop/DesktopPlatform.h"
#include "Entry/TallowpinApp.h"
#include "Views/MainWindow.h"
#include "Views/SettingsWindow.h"
#include "Views/UiFont.h"
#include "WindowScreenshots.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render-main-window <folder for the pictures>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QApplication::setOrganizationName(QStringLiteral("Tallowpin"));
    QApplication::setApplicationName(QStringLiteral("Tallowpin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tallowpin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tallowpin"));

    using namespace tallowpin;
    installApplicationFont();
    TallowpinApp app(
        std::make_unique<DesktopPlatform>(),
        [folder](AppState& state) {
            auto* window = new MainWindow(state);
            // Saves its pictures after the first reload and quits.
            new WindowScreenshots(*window, folder);
            return window;
        },
        [](AppState& state) { return new SettingsWindow(state); });
    app.launch();
    return QApplication::exec();
}
