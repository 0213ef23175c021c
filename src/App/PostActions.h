#pragma once

#include "Models/Bookmark.h"

#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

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

    // Rows read before the writes of notes still on their way show those notes all the same, so no
    // view is handed back a note the user has already typed over (see setNote): the loaded rows from
    // `fromRow` on, and the note for a post about to replace a row (none when no write is on its way).
    void showNotesInFlight(qsizetype fromRow);
    const std::optional<QString>* noteInFlight(const QString& bookmarkId) const;

private:
    AppState& state_;
    // Notes the store has been asked to write and has not answered yet, by post: how many writes and
    // the last note.
    QHash<QString, std::pair<int, std::optional<QString>>> notesInFlight_;
};

} // namespace tallowpin
