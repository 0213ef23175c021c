#include "WindowScreenshots.h"

#include "App/AppState.h"
#include "Views/Components/ThumbnailLoader.h"
#include "Views/MainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>

namespace tallowpin {

namespace {

// Long enough for the column and overlay animations to end.
constexpr int settleMs = 700;
constexpr int pollMs = 100;
// Images that have not come by then are shown as they are.
constexpr int longestWaitMs = 8000;

} // namespace

WindowScreenshots::WindowScreenshots(MainWindow& window, const QString& folder)
    : QObject(&window), window_(window), folder_(folder)
{
    AppState& state = window.state();
    shots_ = {
        {QStringLiteral("gallery"), [] {}},
        {QStringLiteral("list"), [&state] { state.setViewMode(ViewMode::list); }},
        {QStringLiteral("selection"),
         [&state] {
             state.setViewMode(ViewMode::gallery);
             QSet<QString> ids;
             for (const Bookmark& post : state.bookmarks().mid(0, 3))
                 ids.insert(post.id);
             state.setSelectedIds(ids);
             if (!state.bookmarks().isEmpty())
                 state.setFocusedId(state.bookmarks().first().id);
         }},
        {QStringLiteral("sidebar-hidden"),
         [&state] {
             state.setSelectedIds({});
             state.setShowSidebar(false);
         }},
    };
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&state, &AppState::reloaded, this, [this, connection] {
        disconnect(*connection);
        next();
    });
}

void WindowScreenshots::next()
{
    if (index_ >= shots_.size()) {
        QCoreApplication::exit(failed_ ? 1 : 0);
        return;
    }
    shots_[index_].prepare();
    QTimer::singleShot(settleMs, this, [this] { waitAndCapture(settleMs); });
}

void WindowScreenshots::waitAndCapture(int waitedMs)
{
    if (ThumbnailLoader::shared().pendingCount() > 0 && waitedMs < longestWaitMs) {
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

} // namespace tallowpin
