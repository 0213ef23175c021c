#pragma once

#include "App/StateFace.h"
#include "Models/Bookmark.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

namespace tallowpin {

class AppState;

// The state's operations on single posts (filing, note, translation, deletion, a fresh analysis) and
// on the selection (clicks, similar images, the bulk actions), handed out by the state (`state.posts()`).
// Owned by the state and used on the main thread only; its continuations run in the state's context,
// so none runs once the state has gone.
//
// Each operation that needs the store returns at once with nothing to do when no store is open;
// otherwise it starts one task on the main thread, whose future finishes when the task is done. No
// operation reports a store failure: a failed step is skipped and the later steps still run. An edit
// of a library kept as found (ReadOnlyLibrary) is refused with a notice.
class PostActions {
public:
    explicit PostActions(StateFace face) : face_(std::move(face)), state_(face_.state) {}

    PostActions(const PostActions&) = delete;
    PostActions& operator=(const PostActions&) = delete;

    // Files the post by hand (an absent category unfiles it) and refreshes its row once that is stored.
    // A filed post that has no sentence embedding yet then gets one, so it teaches the classifier.
    QFuture<void> setCategory(const QString& bookmarkId, const std::optional<QString>& categoryId);
    // Stores the note trimmed of white space at both ends; nothing left clears it. The loaded row shows
    // the note at once, before the write is done, and keeps it when the write fails.
    QFuture<void> setNote(const QString& bookmarkId, const QString& note);
    // Stores the translation and shows it in the loaded row, also when the store write failed.
    QFuture<void> saveTranslation(const QString& bookmarkId, const QString& text, const QString& lang);
    // Deletes the posts, then the media folders of the posts that are gone, drops the ids from the
    // selection, tells how many were asked for ("Deleted 2 bookmarks") and reloads. A failure part-way
    // says how many went and keeps the rest selected ("Deleted 1 of 3 bookmarks; the rest failed").
    QFuture<void> deleteBookmarks(const QStringList& bookmarkIds);
    // Queues the post for a fresh analysis; a category filed by hand is kept.
    QFuture<void> reclassify(const QString& bookmarkId);
    // Clears every classification not filed by hand and queues every post.
    QFuture<void> reclassifyAll();
    // Opens the post on the social network in the browser.
    void openInX(const Bookmark& bookmark);
    // The post's whole text, handed to `onText` on the thread of `context`: the post's own text unless
    // it is cut (Bookmark::textCut), then the text as stored, read when asked. Not handed over when
    // no store is open, the post is gone or the read fails.
    void withWholeText(const Bookmark& bookmark, QObject* context, std::function<void(const QString&)> onText);
    // The text as a web address that may be opened or fetched: http or https with a host; nothing for
    // any other text.
    static std::optional<QUrl> webURL(const QString& text);

    // A click on a card or row, with the modifier keys held right now (Control toggles, Shift selects
    // a range).
    void select(const Bookmark& bookmark);
    // The same with the modifier keys the click itself carried.
    void select(const Bookmark& bookmark, Qt::KeyboardModifiers modifiers);
    void toggleSelection(const QString& id);
    // Selects every loaded row; focus and anchor stay.
    void selectAllVisible();
    // Selects the post and the `count` posts of the library whose image feature prints are nearest.
    QFuture<void> selectVisuallySimilar(const Bookmark& bookmark, int count);
    // Queues every selected post for a fresh analysis (categories filed by hand are kept).
    QFuture<void> reprocessSelected();
    // Files every selected post by hand in one transaction (all or none), then tells how many were
    // filed; the filed posts without a sentence embedding get one, as a single filing gives it.
    QFuture<void> setCategoryForSelected(const std::optional<QString>& categoryId);
    // How a filing of several posts by hand tells its outcome: the notice's symbol and text for the
    // number of posts filed, and what the notice of a failure names ("Filing failed").
    struct FilingNotice {
        QString symbol;
        const char* failed;
        std::function<QString(int filed)> text;
    };
    // Files the posts by hand as setCategoryForSelected does, with the notice given.
    QFuture<void> fileByHand(const QStringList& ids, const std::optional<QString>& categoryId,
                             const FilingNotice& notice);
    // Asks for a folder and saves the media of the selected loaded rows into it, off the main thread.
    QFuture<void> downloadSelectedMedia();
    // Deletes the selected posts, or the focused one when nothing is selected.
    QFuture<void> deleteSelected();

    // Rows read before the writes of notes still on their way show those notes all the same, so no
    // view is handed back a note the user has already typed over (see setNote): the state's loaded
    // `rows` from `fromRow` on, and the note for a post about to replace a row (none when no write is
    // on its way).
    void showNotesInFlight(QList<Bookmark>& rows, qsizetype fromRow) const;
    const std::optional<QString>* noteInFlight(const QString& bookmarkId) const;

private:
    StateFace face_;
    AppState& state_;
    // Notes the store has been asked to write and has not answered yet, by post: how many writes and
    // the last note.
    QHash<QString, std::pair<int, std::optional<QString>>> notesInFlight_;
};

}   // namespace tallowpin
