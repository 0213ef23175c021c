#pragma once

#include "Models/Bookmark.h"
#include "Models/Category.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <optional>

namespace tallowpin {

// What the post's detail views (the inspector and the viewer's side panel) show, as plain rules over
// the post, so both show the same thing and tests can check them without drawing.
namespace InspectorRules {

// Collapsed texts (recognised text, transcript, quoted text) show at most this many lines.
inline constexpr int collapsedLines = 6;
// A text of at least this many user-perceived characters offers "Show more".
inline constexpr qsizetype expandThreshold = 261;

// ---- media ----
// Width over height when both are known and above 0; else 4:3.
double tileAspect(const MediaItem& item);
// Videos and animated GIFs carry the play badge; photos do not.
bool hasPlayBadge(const MediaItem& item);
// The position in the post's media of the first item equal to `item`; nothing when none is.
std::optional<int> viewerIndex(const Bookmark& bookmark, const MediaItem& item);

// ---- text and translation ----
enum class TextNote { none, banner, translating };
struct ShownText {
    QString text;
    TextNote below = TextNote::none;
    bool operator==(const ShownText&) const = default;
};
// The text shown and what stands below it. The stored translation is shown unless the user asked for
// the original; its banner stands below in both cases. Without one, `translating` (a run under way)
// shows the translating row.
ShownText shownText(const Bookmark& bookmark, bool enabled, const QString& target, bool showOriginal, bool translating);
// "Original", or "Translated from " and the post's language upper-cased ("?" without one).
QString bannerLabel(const Bookmark& bookmark, bool showOriginal);
QString bannerButton(bool showOriginal);

// ---- author and quoted post ----
// "Unknown" for an empty name.
QString authorName(const Author& author);
// "@" and the handle (also for an empty handle).
QString handleText(const QString& handle);
// The author's page on the network: the site's address and the handle as one encoded path segment;
// the site's root page for an empty handle.
std::optional<QUrl> profileURL(const QString& handle);

// ---- statistics ----
struct Stat {
    QString symbol;
    qint64 value = 0;
    bool operator==(const Stat&) const = default;
};
// Likes, reposts, replies and, when known (also at 0), views.
QList<Stat> stats(const Bookmark& bookmark);

// ---- analysis ----
// The category to show as a chip (a loaded category with the post's id), or the text in its place:
// "Uncategorized" once analysed, "Categorizing…" before.
struct CategoryDisplay {
    std::optional<Category> category;
    QString text;
};
CategoryDisplay categoryDisplay(const Bookmark& bookmark, const QList<Category>& categories);
// The symbol before the category caption: a hand for a filing by hand, sparkles otherwise.
QString captionSymbol(const Bookmark& bookmark);
// Whether a collapsible text offers "Show more" / "Show less".
bool offersExpand(const QString& text);
QString expandTitle(bool expanded);
// Whether the post is being analysed (the reprocess button waits).
bool isAnalysing(const Bookmark& bookmark);

struct MetaRow {
    QString label;
    QString value;
    bool operator==(const MetaRow&) const = default;
};
// "Posted" (when known), "Saved", "Language" (when known, upper-cased).
QList<MetaRow> metaRows(const Bookmark& bookmark, const QLocale& locale = QLocale());

// A section title as shown: upper-cased.
QString sectionTitle(const QString& title);

// ---- note ----
// What a note editor holds once the stored note changed under it: `base` is the stored note the
// editor last took in, `draft` its text now (what the user typed since lies between the two) and
// `stored` the note as it stands now. A draft that already says the stored note keeps its own
// spacing; a draft with nothing typed since `base` becomes the stored note; otherwise the typing is
// laid onto the stored note, in its place where the other change left that place alone, else after
// the stored note on a line of its own. `save`: the text holds typing the store has not got.
struct NoteRebase {
    QString text;
    bool save = false;
    bool operator==(const NoteRebase&) const = default;
};
NoteRebase rebaseNote(const QString& base, const QString& draft, const QString& stored);
// Where a cursor at `cursor` in `before` stands once the text is `after`: before the changed
// stretch it stays, after it it keeps its distance from the end, inside it it goes to the stretch's end.
qsizetype followCursor(const QString& before, const QString& after, qsizetype cursor);

}   // namespace InspectorRules

}   // namespace tallowpin
