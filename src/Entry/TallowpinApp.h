#pragma once

#include "App/AppStateServices.h"

#include <QObject>

#include <functional>
#include <memory>

class QMainWindow;
class QWidget;

namespace tallowpin {

class AppState;
class AppStateRoot;
class MenuBarPanel;
class MenuCommands;
class Platform;
class TextFieldShortcutGuard;
class UpdateController;

// The application: exactly one state object for the whole process, the update controller, the main
// window with the menu commands, the tray panel and the settings window. Nothing here does work of
// its own beyond wiring the windows, the tray and the commands to the state.
//
// While the desktop has a system tray, closing the main window leaves the application running in the
// tray with its endpoint; "Open Tallowpin" brings the window back and "Quit Tallowpin" quits. Without
// a tray, closing the main window quits.
class TallowpinApp : public QObject {
    Q_OBJECT
public:
    // The windows come from the view layer, which builds on this one.
    using MainWindowFactory = std::function<QMainWindow*(AppState&)>;
    using SettingsWindowFactory = std::function<QWidget*(AppState&)>;

    // `services` go to the state (by default the application's own).
    TallowpinApp(std::unique_ptr<Platform> platform, MainWindowFactory makeMainWindow,
                 SettingsWindowFactory makeSettingsWindow, AppStateServices services = {}, QObject* parent = nullptr);
    ~TallowpinApp() override;

    // Puts the panel into the tray and shows the main window, which starts the state.
    void launch();

    // Shows the main window, or brings it to the front and gives it the focus.
    void showMainWindow();
    // Shows the settings window, or brings it to the front.
    void showSettingsWindow();
    // Whether closing the main window leaves the application running (a tray holds the panel).
    bool keepsRunningInTray() const;

    AppStateRoot& appState() const { return *appState_; }
    Platform& platform() const { return *platform_; }
    UpdateController& updaterController() const { return *updaterController_; }
    MenuBarPanel& menuBarPanel() const { return *panel_; }
    MenuCommands& commands() const { return *commands_; }
    QMainWindow* mainWindow() const { return mainWindow_.get(); }
    QWidget* settingsWindow() const { return settingsWindow_.get(); }

private:
    void refreshPanel();

    std::unique_ptr<Platform> platform_;
    std::unique_ptr<AppStateRoot> appState_;
    std::unique_ptr<UpdateController> updaterController_;
    std::unique_ptr<TextFieldShortcutGuard> guard_;
    std::unique_ptr<MenuBarPanel> panel_;
    MenuCommands* commands_ = nullptr;
    SettingsWindowFactory makeSettingsWindow_;
    // The windows refer to the state and go before it.
    std::unique_ptr<QMainWindow> mainWindow_;
    std::unique_ptr<QWidget> settingsWindow_;
};

}   // namespace tallowpin
