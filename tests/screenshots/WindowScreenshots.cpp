/*
 * Steps the main window through a fixed run of states and saves a PNG of each. The constructor
 * fills shots_ with names and closures that change AppState, then waits for the first reload; from
 * there next() runs one closure and waitAndCapture() saves the picture and hands back to next().
 * The waits are single-shot timers, so the event loop keeps painting and loading between steps.
 * Closures build on the state left by the shot before, so the order of the list matters.
 */
#include "WindowScreenshots.h"

#include "App/AppState.h"
#include "Media/ThumbnailLoader.h"
#include "Views/Library/GalleryView.h"
#include "Views/MainWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>

namespace tallowpin {

namespace {

// Long enough for the column and overlay animations to end.
constexpr int settleMs = 700;
constexpr int pollMs = 100;
// Images that have not come by then are shown as they are.
constexpr int longestWaitMs = 8000;

}   // namespace

namespace {

// The first loaded post that fits.
template <typename Fits>
std::optional<Bookmark> firstPost(const AppState& state, Fits fits)
{
    for (const Bookmark& post : state.bookmarks()) {
        if (fits(post))
            return post;
    }
    return std::nullopt;
}

// Clears the selection first so that a multiple selection from an earlier shot does not linger
// beside the focused post. A null post, as firstPost gives when nothing matches, clears the focus
// too, and the shot is still taken.
void focusPost(AppState& state, const std::optional<Bookmark>& post)
{
    state.setSelectedIds({});
    state.setFocusedId(post ? std::optional<QString>(post->id) : std::nullopt);
}

}   // namespace

WindowScreenshots::WindowScreenshots(MainWindow& window, const QString& folder)
    : QObject(&window), window_(window), folder_(folder)
{
    AppState& state = window.state();
    MainWindow* shown = &window;
    // Every picture at the usual laptop size and at the smallest common one.
    for (const QSize size : {QSize(1440, 900), QSize(1366, 768)}) {
        const QString suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        // Only the gallery shot calls this; the rest of the pass keeps the size it sets. The
        // pointer and the size are captured by value because the closures run after the
        // constructor has returned.
        const auto sized = [shown, size] {
            if (shown->size() != size)
                shown->resize(size);
        };
        shots_ += {
            {QStringLiteral("gallery") + suffix,
             [&state, sized] {
                 sized();
                 if (QWidget* focused = QApplication::focusWidget())
                     focused->clearFocus();
                 // Undoes what the last shot of the previous size left behind, such as the
                 // selected board and the open inspector, so both sizes start alike.
                 state.closeViewer();
                 state.setSidebarSelection(SidebarSelection::all());
                 state.setSearchText(QString());
                 state.setShowSidebar(true);
                 state.setShowInspector(false);
                 state.setViewMode(ViewMode::gallery);
                 focusPost(state, std::nullopt);
             }},
            {QStringLiteral("list") + suffix, [&state] { state.setViewMode(ViewMode::list); }},
            {QStringLiteral("selection") + suffix,
             [&state] {
                 state.setViewMode(ViewMode::gallery);
                 QSet<QString> ids;
                 // mid() gives what there is when fewer than three posts are loaded.
                 for (const Bookmark& post : state.bookmarks().mid(0, 3))
                     ids.insert(post.id);
                 state.setSelectedIds(ids);
                 if (!state.bookmarks().isEmpty())
                     state.setFocusedId(state.bookmarks().first().id);
             }},
            {QStringLiteral("inspector-unfiled") + suffix,
             [&state] {
                 state.setShowInspector(true);
                 focusPost(state, firstPost(state, [](const Bookmark& post) {
                               return post.decidedBy == QStringLiteral("lowconf");
                           }));
             }},
            {QStringLiteral("japanese") + suffix,
             [&state] {
                 focusPost(state,
                           firstPost(state, [](const Bookmark& post) { return post.lang == QStringLiteral("ja"); }));
             }},
            {QStringLiteral("viewer") + suffix,
             [&state] {
                 // Needs both a note and media. Without such a post the viewer is not opened and
                 // nothing is focused.
                 const std::optional<Bookmark> noted =
                     firstPost(state, [](const Bookmark& post) { return post.note && !post.media.isEmpty(); });
                 focusPost(state, noted);
                 if (noted)
                     state.openViewer(*noted, 0);
             }},
            {QStringLiteral("search") + suffix,
             [&state, shown] {
                 state.closeViewer();
                 state.setShowInspector(false);
                 focusPost(state, std::nullopt);
                 // Typed into the field, which keeps the keyboard focus.
                 if (auto* field = shown->findChild<QLineEdit*>(QStringLiteral("searchText"))) {
                     field->setFocus(Qt::ShortcutFocusReason);
                     field->setText(QStringLiteral("poster"));
                     // setText() does not emit textEdited, which Qt keeps for typing, so the
                     // signal is sent by hand for whatever listens to it.
                     emit field->textEdited(field->text());
                 }
             }},
            {QStringLiteral("sidebar-hidden") + suffix,
             [&state] {
                 state.setSearchText(QString());
                 state.setSelectedIds({});
                 state.setShowSidebar(false);
             }},
            // What the keyboard reaches: a card focused with the arrows, and the ring of the control Tab
            // reached (the sort order).
            {QStringLiteral("keyboard") + suffix,
             [&state, shown] {
                 state.setShowSidebar(true);
                 focusPost(state, std::nullopt);
                 if (QWidget* gallery = shown->galleryView()) {
                     gallery->setFocus(Qt::OtherFocusReason);
                     for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Down}) {
                         QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                         // sendEvent() delivers at once and leaves ownership here, so the event
                         // can live on the stack and the arrow keys are handled before the focus
                         // moves on to the sort button.
                         QCoreApplication::sendEvent(gallery, &press);
                     }
                 }
                 if (auto* sort = shown->findChild<QWidget*>(QStringLiteral("sortButton")))
                     sort->setFocus(Qt::TabFocusReason);
             }},
            // The board of Arabic, Hebrew and mixed posts, in the gallery, the list and the inspector.
            {QStringLiteral("rtl-gallery") + suffix,
             [&state] {
                 state.setShowSidebar(true);
                 state.setSidebarSelection(SidebarSelection::board(QStringLiteral("board-rtl")));
                 focusPost(state, std::nullopt);
             }},
            {QStringLiteral("rtl-list") + suffix, [&state] { state.setViewMode(ViewMode::list); }},
            {QStringLiteral("rtl-inspector") + suffix,
             [&state] {
                 state.setViewMode(ViewMode::gallery);
                 state.setShowInspector(true);
                 focusPost(state,
                           firstPost(state, [](const Bookmark& post) { return post.lang == QStringLiteral("ar"); }));
             }},
        };
    }
    // Shared so the lambda can reach its own connection and drop it on the first reload. A later
    // reload would otherwise call next() again and start a second chain over the same index_.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&state, &AppState::reloaded, this, [this, connection] {
        disconnect(*connection);
        next();
    });
}

void WindowScreenshots::next()
{
    // A failed picture does not end the run; it only turns the exit status to 1 once the list is
    // done.
    if (index_ >= shots_.size()) {
        QCoreApplication::exit(failed_ ? 1 : 0);
        return;
    }
    shots_[index_].prepare();
    QTimer::singleShot(settleMs, this, [this] { waitAndCapture(settleMs); });
}

void WindowScreenshots::waitAndCapture(int waitedMs)
{
    // With no thumbnail pending, the picture is taken right after the settle time. Otherwise the
    // count goes 700, 800, 900 and so on, and at 8000 ms the picture is taken regardless.
    if (window_.state().viewServices().thumbnails->pendingCount() > 0 && waitedMs < longestWaitMs) {
        QTimer::singleShot(pollMs, this, [this, waitedMs] { waitAndCapture(waitedMs + pollMs); });
        return;
    }
    const QString path = QDir(folder_).filePath(shots_[index_].name + QStringLiteral(".png"));
    if (!QDir().mkpath(folder_) || !window_.grab().save(path)) {
        qWarning("Tallowpin screenshot not written: %s", qPrintable(path));
        failed_ = true;
    }
    ++index_;
    next();
}

}   // namespace tallowpin
