#pragma once

#include "Models/Bookmark.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tallowpin {

class AppState;

// The state's operations on single posts (filing, note, translation, deletion, a fresh analysis) and
// on the selection (clicks, similar images, the bulk actions). Owned by the state and used on the main
// thread only; its continuations run in the state's context, so none runs once the state has gone.
// What each operation does is told at the state's entry points of the same names.
class PostActions {
public:
    explicit PostActions(AppState& state) : state_(state) {}

    PostActions(const PostActions&) = delete;
    PostActions& operator=(const PostActions&) = delete;

    QFuture<void> setCategory(const QString& bookmarkId, const std::optional<QString>& categoryId);
    QFuture<void> setNote(const QString& bookmarkId, const QString& note);
    QFuture<void> saveTranslation(const QString& bookmarkId, const QString& text, const QString& lang);
    QFuture<void> deleteBookmarks(const QStringList& bookmarkIds);
    QFuture<void> reclassify(const QString& bookmarkId);
    QFuture<void> reclassifyAll();
    void openInX(const Bookmark& bookmark);
    static std::optional<QUrl> webURL(const QString& text);
    void select(const Bookmark& bookmark);
    void select(const Bookmark& bookmark, Qt::KeyboardModifiers modifiers);
    void toggleSelection(const QString& id);
    void selectAllVisible();
    QFuture<void> selectVisuallySimilar(const Bookmark& bookmark, int count);
    QFuture<void> reprocessSelected();
    QFuture<void> setCategoryForSelected(const std::optional<QString>& categoryId);
    QFuture<void> downloadSelectedMedia();
    QFuture<void> deleteSelected();

private:
    AppState& state_;
};

} // namespace tallowpin
