#pragma once

#include "Platform/Platform.h"
#include "Platform/SoundLibrary.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

class QSoundEffect;
class QWidget;

namespace tallowpin {

// The real desktop behind the seam: Qt's file dialogs, the clipboard, the user's browser and file
// manager, the keyboard, the Fusion palettes and our own synthesized sounds. Lives on the main thread.
class DesktopPlatform : public Platform {
public:
    explicit DesktopPlatform(SoundLibrary sounds = SoundLibrary());
    ~DesktopPlatform() override;

    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

    std::optional<QString> openFile(const OpenFileRequest& request) override;
    std::optional<QString> saveFile(const SaveFileRequest& request) override;
    std::optional<QString> chooseFolder(const ChooseFolderRequest& request) override;
    void playSound(const QString& name) override;
    void copyText(const QString& text) override;
    bool openUrl(const QUrl& url) override;
    void revealInFileBrowser(const QString& path) override;
    Qt::KeyboardModifiers keyboardModifiers() const override;
    void applyAppearance(AppearanceSetting appearance) override;
    void activateMainWindow() override;
    void quitApplication() override;

    // What shows and raises the main window; the application sets it once its window exists.
    void setActivateMainWindowHook(std::function<void()> hook);
    // The window that panels are modal to; without one they take the active window.
    void setPanelParentProvider(std::function<QWidget*()> provider);

    // Whether an address may be handed to the browser: a valid http or https address with a host.
    static bool isOpenableWebUrl(const QUrl& url);
    // The file dialog's filter for a list of suffixes ("JSON files (*.json)"); empty for any file.
    static QString nameFilter(const QStringList& suffixes);

private:
    QWidget* panelParent() const;

    SoundLibrary sounds_;
    std::map<QString, std::unique_ptr<QSoundEffect>> effects_;
    std::function<void()> activateHook_;
    std::function<QWidget*()> panelParentProvider_;
};

}   // namespace tallowpin
