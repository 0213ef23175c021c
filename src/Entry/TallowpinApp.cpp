/*
 * Assembles the application: platform, state, main window, menu commands, shortcut guard and tray
 * panel, and connects them. The constructor builds in order of dependence, since the state needs
 * the platform, the window needs the state and the commands need both. Afterwards launch shows the
 * tray icon and the window, and state signals keep the panel current through refreshPanel. The
 * destructor takes apart by hand what refers to the state.
 */
#include "Entry/TallowpinApp.h"

#include "App/AppStateRoot.h"
#include "App/IngestSync.h"
#include "Entry/MenuBarPanel.h"
#include "Entry/MenuCommands.h"
#include "Entry/TextFieldShortcutGuard.h"
#include "Desktop/DesktopPlatform.h"
#include "Platform/Platform.h"
#include "Platform/SettingsStore.h"
#include "Desktop/UpdateController.h"
#include "Views/ThemeStyle.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenuBar>
#include <QShortcut>

namespace tallowpin {

TallowpinApp::TallowpinApp(std::unique_ptr<Platform> platform, MainWindowFactory makeMainWindow,
                           SettingsWindowFactory makeSettingsWindow, AppStateServices services, QObject* parent)
    : QObject(parent), platform_(std::move(platform)), updaterController_(std::make_unique<UpdateController>()),
      guard_(std::make_unique<TextFieldShortcutGuard>()), panel_(std::make_unique<MenuBarPanel>()),
      makeSettingsWindow_(std::move(makeSettingsWindow))
{
    // An unreadable preferences file is moved aside before anything reads a setting, so that no
    // write of defaults replaces what the user had; the notice says where it went.
    const std::optional<SettingsStore::UnreadableFile> setAside = SettingsStore::setAsideUnreadableFile();

    // The light and dark palettes are made for Fusion (with the theme's control edges); the desktop's
    // own palette suits it too.
    ThemeStyle::install();

    // The toasts below need the state, so the result of setting the file aside is kept until it
    // exists.
    appState_ = std::make_unique<AppStateRoot>(*platform_, AppState::Timings{}, std::move(services));
    if (setAside && setAside->movedTo)
        appState_->showLastingToast(QStringLiteral("exclamationmark.triangle"),
                                    QStringLiteral("The settings could not be read and were moved to “%1”; "
                                                   "Tallowpin starts with its defaults")
                                        .arg(QDir::toNativeSeparators(*setAside->movedTo)));
    else if (setAside)
        appState_->showLastingToast(QStringLiteral("exclamationmark.triangle"),
                                    QStringLiteral("The settings file “%1” could not be read or moved aside; "
                                                   "Tallowpin starts with its defaults and keeps this run's "
                                                   "settings apart")
                                        .arg(QDir::toNativeSeparators(setAside->path)));
    updaterController_->startUpdater();

    mainWindow_.reset(makeMainWindow(*appState_));
    commands_ = new MenuCommands(*appState_, *platform_, *updaterController_, this);
    commands_->populate(mainWindow_->menuBar());
    commands_->setNoticeParent(mainWindow_.get());
    // The window's own keys (Delete, Backspace, Escape) are guarded like the menu's.
    QList<QKeySequence> guarded = commands_->shortcuts();
    // The search reaches nested children but sees only shortcuts that exist now, so it has to
    // follow the making of the window. One added later would not be guarded.
    for (const QShortcut* shortcut : mainWindow_->findChildren<QShortcut*>())
        guarded.append(shortcut->key());
    guard_->setGuardedShortcuts(guarded);
    qApp->installEventFilter(guard_.get());
    connect(commands_, &MenuCommands::settingsRequested, this, &TallowpinApp::showSettingsWindow);
    connect(commands_, &MenuCommands::quitRequested, this, [this] { platform_->quitApplication(); });

    // Only the real desktop has these hooks; with another Platform this step is skipped.
    if (auto* desktop = dynamic_cast<DesktopPlatform*>(platform_.get())) {
        desktop->setActivateMainWindowHook([this] { showMainWindow(); });
        desktop->setPanelParentProvider([this]() -> QWidget* {
            // The active window comes first, so a dialog opened from the settings window sits over
            // that window. With none active the visible main window is used, and a hidden one is
            // never offered as parent.
            if (QWidget* active = QApplication::activeWindow())
                return active;
            return mainWindow_ && mainWindow_->isVisible() ? mainWindow_.get() : nullptr;
        });
    }

    // Opening goes through the platform, to which the hook above gave showMainWindow.
    connect(panel_.get(), &MenuBarPanel::openRequested, this, [this] { platform_->activateMainWindow(); });
    connect(panel_.get(), &MenuBarPanel::syncRequested, appState_.get(),
            [this] { appState_->ingest().requestExtensionSync(); });
    connect(panel_.get(), &MenuBarPanel::quitRequested, this, [this] { platform_->quitApplication(); });
    connect(appState_.get(), &AppState::serverRunningChanged, this, &TallowpinApp::refreshPanel);
    connect(appState_.get(), &AppState::serverChanged, this, &TallowpinApp::refreshPanel);
    connect(appState_.get(), &AppState::countsChanged, this, &TallowpinApp::refreshPanel);
    // Fills the panel once by hand, as the signals report only later changes.
    refreshPanel();
}

TallowpinApp::~TallowpinApp()
{
    // The filter is removed while the guard still exists, so no event raised during the teardown
    // below reaches it.
    qApp->removeEventFilter(guard_.get());
    // The windows and the commands refer to the state: they go first.
    settingsWindow_.reset();
    // Left as a child, this object would be deleted only after the members, and so after the state
    // it refers to.
    delete commands_;
    commands_ = nullptr;
    mainWindow_.reset();
}

void TallowpinApp::launch()
{
    const bool inTray = panel_->showInTray();
    // With a tray icon the application outlives its last window and can be reopened from the menu.
    // Without one, closing the last window quits, as no icon would be left to bring it back.
    QApplication::setQuitOnLastWindowClosed(!inTray);
    showMainWindow();
}

void TallowpinApp::showMainWindow()
{
    // A plain show() would leave a minimised window minimised.
    if (mainWindow_->isMinimized())
        mainWindow_->showNormal();
    else
        mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

// The window is made on the first request and reused after that.
void TallowpinApp::showSettingsWindow()
{
    if (!settingsWindow_)
        settingsWindow_.reset(makeSettingsWindow_(*appState_));
    // A minimised settings window comes back as it was left.
    if (settingsWindow_->isMinimized())
        settingsWindow_->setWindowState(settingsWindow_->windowState() & ~Qt::WindowMinimized);
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

// Needs both an icon that is visible now and the quit rule that launch sets; either alone is not
// enough.
bool TallowpinApp::keepsRunningInTray() const
{
    return panel_->isInTray() && !QApplication::quitOnLastWindowClosed();
}

// Reads the whole picture again whichever signal fired, so the three signals can share this slot.
// The port is passed even when the server is down, and statusLine then ignores it.
void TallowpinApp::refreshPanel()
{
    // The port listened on: 8484 unless the environment moved it.
    panel_->setServerState(appState_->serverRunning(), appState_->ingest().endpointPort());
    panel_->setTotal(appState_->counts().total);
}

}   // namespace tallowpin
