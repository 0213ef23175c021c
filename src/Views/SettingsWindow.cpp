#include "Views/SettingsWindow.h"

#include "App/AppState.h"

namespace tallowpin {

SettingsWindow::SettingsWindow(AppState& state, QWidget* parent) : QWidget(parent, Qt::Window), state_(state)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    resize(640, 480);
}

} // namespace tallowpin
