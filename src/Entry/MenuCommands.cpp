/*
 * Creates the actions behind the main window's menus and wires each to the state, the platform,
 * the updater or a signal. Construction makes the actions first, then connects them, then sets
 * their first enabled state; populate later places the same actions in a menu bar. Changes of
 * focus or of the loaded bookmarks run updateEnabling again. The state, platform and updater are
 * held by reference and must outlive this object.
 */
#include "Entry/MenuCommands.h"

#include "App/AppState.h"
#include "App/LibraryActions.h"
#include "App/PostActions.h"
#include "Platform/Platform.h"
#include "Desktop/UpdateController.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace tallowpin {

MenuCommands::MenuCommands(AppState& state, Platform& platform, UpdateController& updater, QObject* parent)
    : QObject(parent), state_(state), platform_(platform), updater_(updater)
{
    checkForUpdates_ = make(QStringLiteral("Check for Updates…"));
    settings_ = make(QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The role lets a platform with its own application menu move the entry there, whatever its
    // title says.
    settings_->setMenuRole(QAction::PreferencesRole);
    quit_ = make(QStringLiteral("Quit Tallowpin"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setMenuRole(QAction::QuitRole);

    importJson_ = make(QStringLiteral("Import Bookmarks JSON…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    galleryView_ = make(QStringLiteral("Gallery View"), QKeySequence(Qt::CTRL | Qt::Key_1));
    listView_ = make(QStringLiteral("List View"), QKeySequence(Qt::CTRL | Qt::Key_2));
    toggleDetails_ = make(QStringLiteral("Toggle Details Panel"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_0));
    findBookmarks_ = make(QStringLiteral("Find Bookmarks"), QKeySequence(Qt::CTRL | Qt::Key_K));
    selectAll_ = make(QStringLiteral("Select All Bookmarks"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    deselectAll_ = make(QStringLiteral("Deselect All"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
    previewMedia_ = make(QStringLiteral("Preview Media"), QKeySequence(Qt::CTRL | Qt::Key_Y));
    openInX_ = make(QStringLiteral("Open in X"), QKeySequence(Qt::CTRL | Qt::Key_O));
    copyLink_ = make(QStringLiteral("Copy Link"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    reprocess_ = make(QStringLiteral("Reprocess with AI"));
    delete_ = make(QStringLiteral("Delete Bookmark"), QKeySequence(Qt::CTRL | Qt::Key_Backspace));

    // The parent is read when the command fires, so setNoticeParent may be called after
    // construction.
    connect(checkForUpdates_, &QAction::triggered, this, [this] { updater_.checkForUpdates(noticeParent_); });
    connect(settings_, &QAction::triggered, this, &MenuCommands::settingsRequested);
    connect(quit_, &QAction::triggered, this, &MenuCommands::quitRequested);

    connect(importJson_, &QAction::triggered, this, [this] { state_.library().importJSONFromPanel(); });
    connect(galleryView_, &QAction::triggered, this, [this] { state_.setViewMode(ViewMode::gallery); });
    connect(listView_, &QAction::triggered, this, [this] { state_.setViewMode(ViewMode::list); });
    connect(toggleDetails_, &QAction::triggered, this, [this] { state_.setShowInspector(!state_.showInspector()); });
    // The request is a counter, not a flag: going from 3 to 4 is a change even if the search was
    // asked for before and nothing reset it.
    connect(findBookmarks_, &QAction::triggered, this,
            [this] { state_.setSearchFocusRequest(state_.searchFocusRequest() + 1); });
    connect(selectAll_, &QAction::triggered, this, [this] { state_.posts().selectAllVisible(); });
    // The anchor is cleared with the selection, or it would go on naming a post that is no longer
    // selected.
    connect(deselectAll_, &QAction::triggered, this, [this] {
        state_.setSelectedIds({});
        state_.setSelectionAnchorId(std::nullopt);
    });
    // The focused post's commands do nothing while that post is not loaded.
    connect(previewMedia_, &QAction::triggered, this, [this] {
        if (const std::optional<Bookmark> bookmark = state_.selectedBookmark())
            state_.openViewer(*bookmark, 0);
    });
    connect(openInX_, &QAction::triggered, this, [this] {
        if (const std::optional<Bookmark> bookmark = state_.selectedBookmark())
            state_.posts().openInX(*bookmark);
    });
    // The link is taken from the loaded bookmark at the moment of the click, and goes through the
    // platform, which owns access to the clipboard.
    connect(copyLink_, &QAction::triggered, this, [this] {
        if (const std::optional<Bookmark> bookmark = state_.selectedBookmark())
            platform_.copyText(bookmark->url);
    });
    // These two need only the focus: the post may be filtered out of the loaded list.
    connect(reprocess_, &QAction::triggered, this, [this] {
        if (const std::optional<QString> id = state_.focusedId())
            state_.posts().reclassify(*id);
    });
    // The focused post only; the selection is not consulted.
    connect(delete_, &QAction::triggered, this, [this] {
        if (const std::optional<QString> id = state_.focusedId())
            state_.posts().deleteBookmarks({*id});
    });

    connect(&state_, &AppState::focusedIdChanged, this, &MenuCommands::updateEnabling);
    connect(&state_, &AppState::bookmarksChanged, this, &MenuCommands::updateEnabling);
    // No signal has arrived yet, so the first state is set by hand; otherwise the single-post
    // commands would start enabled with nothing focused.
    updateEnabling();
}

// Makes an action owned by this object and enters it in all_, which shortcuts() reads. An action
// made any other way would be missing from that list, and its keys would go unguarded. An empty
// sequence leaves the action without a shortcut.
QAction* MenuCommands::make(const QString& title, const QKeySequence& shortcut)
{
    auto* action = new QAction(title, this);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    all_.append(action);
    return action;
}

// The menus belong to the menu bar, but the actions stay owned by this object, so enabling or
// disabling one shows in the menu at once. Each call adds a full set of menus, so call it once for
// a menu bar.
void MenuCommands::populate(QMenuBar* menuBar)
{
    QMenu* application = menuBar->addMenu(QStringLiteral("&Tallowpin"));
    application->addAction(checkForUpdates_);
    application->addSeparator();
    application->addAction(settings_);
    application->addSeparator();
    application->addAction(quit_);

    QMenu* file = menuBar->addMenu(QStringLiteral("&File"));
    file->addAction(importJson_);

    QMenu* edit = menuBar->addMenu(QStringLiteral("&Edit"));
    edit->addAction(findBookmarks_);
    edit->addAction(selectAll_);
    edit->addAction(deselectAll_);

    QMenu* view = menuBar->addMenu(QStringLiteral("&View"));
    view->addAction(galleryView_);
    view->addAction(listView_);
    view->addSeparator();
    view->addAction(toggleDetails_);

    QMenu* bookmark = menuBar->addMenu(QStringLiteral("&Bookmark"));
    bookmark->addAction(previewMedia_);
    bookmark->addAction(openInX_);
    bookmark->addAction(copyLink_);
    bookmark->addAction(reprocess_);
    bookmark->addSeparator();
    bookmark->addAction(delete_);
}

// Commands without keys, such as "Reprocess with AI", are skipped so that the list holds no empty
// sequence.
QList<QKeySequence> MenuCommands::shortcuts() const
{
    QList<QKeySequence> list;
    for (const QAction* action : all_) {
        if (!action->shortcut().isEmpty())
            list.append(action->shortcut());
    }
    return list;
}

// Works from two facts: whether a post is focused, and whether its bookmark can be had. With a
// focused post whose bookmark is absent or has no media, "Preview Media" is off while the other
// four stay on. With no focus those four are off.
void MenuCommands::updateEnabling()
{
    const bool focused = state_.focusedId().has_value();
    const std::optional<Bookmark> bookmark = state_.selectedBookmark();
    // The bookmark is tested first, because the media list may be read only when there is one.
    previewMedia_->setEnabled(bookmark && !bookmark->media.isEmpty());
    openInX_->setEnabled(focused);
    copyLink_->setEnabled(focused);
    reprocess_->setEnabled(focused);
    delete_->setEnabled(focused);
}

}   // namespace tallowpin
