#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>

class QAction;
class QMenuBar;
class QWidget;

namespace tallowpin {

class AppState;
class Platform;
class UpdateController;

// The menu commands of the main window with their shortcuts (the command key of other desktops is
// Control here, the option key Alt) and their enabling rules. The single-post commands follow the
// focused post as it changes; "Preview Media" also follows the loaded list, since it needs the post
// itself. Every command only sets state fields or calls state operations.
class MenuCommands : public QObject {
    Q_OBJECT
public:
    MenuCommands(AppState& state, Platform& platform, UpdateController& updater, QObject* parent = nullptr);

    // Adds the menus to a menu bar: the application menu, File, Edit, View and Bookmark.
    void populate(QMenuBar* menuBar);

    // Every shortcut of the commands (the text-field guard keeps the colliding ones for text fields).
    QList<QKeySequence> shortcuts() const;

    // The window that the update notice belongs to.
    void setNoticeParent(QWidget* parent) { noticeParent_ = parent; }

    QAction* checkForUpdates() const { return checkForUpdates_; }
    QAction* settings() const { return settings_; }
    QAction* quit() const { return quit_; }
    QAction* importJson() const { return importJson_; }
    QAction* galleryView() const { return galleryView_; }
    QAction* listView() const { return listView_; }
    QAction* toggleDetails() const { return toggleDetails_; }
    QAction* findBookmarks() const { return findBookmarks_; }
    QAction* selectAllBookmarks() const { return selectAll_; }
    QAction* deselectAll() const { return deselectAll_; }
    QAction* previewMedia() const { return previewMedia_; }
    QAction* openInX() const { return openInX_; }
    QAction* copyLink() const { return copyLink_; }
    QAction* reprocess() const { return reprocess_; }
    QAction* deleteBookmark() const { return delete_; }

    // Sets the enabled state of the single-post commands from the state's fields.
    void updateEnabling();

signals:
    void settingsRequested();
    void quitRequested();

private:
    QAction* make(const QString& title, const QKeySequence& shortcut = {});

    AppState& state_;
    Platform& platform_;
    UpdateController& updater_;
    QWidget* noticeParent_ = nullptr;

    QAction* checkForUpdates_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* importJson_ = nullptr;
    QAction* galleryView_ = nullptr;
    QAction* listView_ = nullptr;
    QAction* toggleDetails_ = nullptr;
    QAction* findBookmarks_ = nullptr;
    QAction* selectAll_ = nullptr;
    QAction* deselectAll_ = nullptr;
    QAction* previewMedia_ = nullptr;
    QAction* openInX_ = nullptr;
    QAction* copyLink_ = nullptr;
    QAction* reprocess_ = nullptr;
    QAction* delete_ = nullptr;
    QList<QAction*> all_;
};

}   // namespace tallowpin
