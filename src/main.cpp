#include "Entry/TallowpinApp.h"
#include "Desktop/DesktopPlatform.h"
#include "Views/MainWindow.h"
#include "Views/SettingsWindow.h"
#include "Views/UiFont.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tallowpin"));
    QApplication::setApplicationName(QStringLiteral("Tallowpin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tallowpin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tallowpin"));

    using namespace tallowpin;
    // Every widget built from here on takes the interface font.
    installApplicationFont();
    TallowpinApp app(
        std::make_unique<DesktopPlatform>(),
        [](AppState& state) { return new MainWindow(state); },
        [](AppState& state) { return new SettingsWindow(state); });
    app.launch();
    return QApplication::exec();
}
