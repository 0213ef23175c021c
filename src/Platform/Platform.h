#pragma once

#include "Platform/AppearanceSetting.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <Qt>

#include <optional>

namespace tallowpin {

// What an open panel for one file shows and accepts.
struct OpenFileRequest {
    QString message;               // the line of explanation above the file list
    QStringList allowedSuffixes;   // file name suffixes without the dot ("json"); empty: any file

    bool operator==(const OpenFileRequest&) const = default;
};

// What a save panel shows and proposes.
struct SaveFileRequest {
    QString message;
    QString proposedName;   // the file name filled in when the panel opens
    QStringList allowedSuffixes;

    bool operator==(const SaveFileRequest&) const = default;
};

// What a panel for choosing one folder shows. Files cannot be chosen.
struct ChooseFolderRequest {
    QString message;
    QString prompt;   // the title of the confirming button
    bool canCreateFolders = true;

    bool operator==(const ChooseFolderRequest&) const = default;
};

// The one seam to the desktop. Everything below the views reaches panels, sounds, the clipboard, the
// browser, the keyboard state and the window through this interface, so it runs headless with a fake.
// Every function is called on the main thread.
class Platform {
public:
    virtual ~Platform() = default;

    // Panels run modally and return the chosen local path, or nothing when the user cancels.
    virtual std::optional<QString> openFile(const OpenFileRequest& request) = 0;
    virtual std::optional<QString> saveFile(const SaveFileRequest& request) = 0;
    virtual std::optional<QString> chooseFolder(const ChooseFolderRequest& request) = 0;

    // Plays the named sound ("Pop", "Glass", ...); a name the desktop does not know plays nothing.
    virtual void playSound(const QString& name) = 0;

    // Clears the clipboard and puts one plain text on it.
    virtual void copyText(const QString& text) = 0;

    // Opens a web address in the user's browser; only http and https addresses are opened.
    // Returns whether the address was handed on.
    virtual bool openUrl(const QUrl& url) = 0;

    // Shows a file or folder in the desktop's file browser.
    virtual void revealInFileBrowser(const QString& path) = 0;

    // The modifier keys held right now. The command key of other desktops is Control here.
    virtual Qt::KeyboardModifiers keyboardModifiers() const = 0;

    // Applies the light or dark palette, or follows the desktop's.
    virtual void applyAppearance(AppearanceSetting appearance) = 0;

    // Brings the application to the front, taking the focus, and shows the main window.
    virtual void activateMainWindow() = 0;

    // Asks the application to quit.
    virtual void quitApplication() = 0;
};

}   // namespace tallowpin
