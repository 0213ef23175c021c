#include "Entry/TallowpinApp.h"
#include "Desktop/DesktopPlatform.h"
#include "Intelligence/ProcessServices.h"
#include "Platform/LoopbackHttp.h"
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
    // The process's services, made once. They are kept for the life of the process, as worker threads
    // may still use them while the application shuts down; the embedded server's child stops when the
    // application quits, and as the application goes the transcriptions still running are told to
    // stop and waited for, and the HTTP client's network manager ends.
    static ProcessServices* const services = new ProcessServices;
    services->stopServerOnQuit();
    qAddPostRoutine([] {
        services->stopWork();
        services->services().http->endNetworking();
    });
    AppStateServices given;
    given.process = &services->services();
    TallowpinApp app(
        std::make_unique<DesktopPlatform>(), [](AppState& state) { return new MainWindow(state); },
        [](AppState& state) { return new SettingsWindow(state); }, std::move(given));
    app.launch();
    return QApplication::exec();
}
