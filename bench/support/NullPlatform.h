/*
 * Stands in for the desktop with fixed answers that need no user, so code that takes a Platform
 * can run unattended. It keeps no state, and requests leave no trace.
 */
#pragma once

#include "Platform/Platform.h"

namespace tallowpin::bench {

// A desktop that does nothing: panels cancel, nothing opens, no key is held.
class NullPlatform : public Platform {
public:
    // An empty optional tells the caller that no file was chosen.
    std::optional<QString> openFile(const OpenFileRequest&) override { return std::nullopt; }
    std::optional<QString> saveFile(const SaveFileRequest&) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const ChooseFolderRequest&) override { return std::nullopt; }
    void playSound(const QString&) override {}
    void copyText(const QString&) override {}
    // Reports failure, since nothing was opened.
    bool openUrl(const QUrl&) override { return false; }
    void revealInFileBrowser(const QString&) override {}
    Qt::KeyboardModifiers keyboardModifiers() const override { return Qt::NoModifier; }
    void applyAppearance(AppearanceSetting) override {}
    void activateMainWindow() override {}
    void quitApplication() override {}
};

}   // namespace tallowpin::bench
