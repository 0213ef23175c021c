/*
 * Works out what the details of a post show and keeps no state: each function takes what it needs
 * as arguments and returns a value, leaving widgets to the caller. The first part turns a bookmark
 * into texts, symbols, counts and rows. The second part deals with a note that changed elsewhere
 * while it was being edited: rebaseNote merges the two versions, and followCursor carries a cursor
 * across a change of text. Both rest on stretchChanged, which reduces the difference between two
 * texts to a single replaced stretch.
 */
#include "Views/Details/InspectorRules.h"

#include "App/AppState.h"
#include "App/PostActions.h"
#include "App/DateText.h"
#include "App/TranslationHelper.h"
#include "Models/Graphemes.h"
#include "Models/Permalink.h"

#include <algorithm>

namespace tallowpin::InspectorRules {

// A size of 1920 by 1080 gives about 1.78. A missing, zero or negative side gives 4:3, which also
// rules out a division by zero.
double tileAspect(const MediaItem& item)
{
    if (item.width && item.height && *item.width > 0 && *item.height > 0)
        return double(*item.width) / double(*item.height);
    return 4.0 / 3.0;
}

bool hasPlayBadge(const MediaItem& item)
{
    return item.type == QLatin1String("video") || item.type == QLatin1String("animated_gif");
}

// The lookup is by equality, so of two equal items the first one's index is returned.
std::optional<int> viewerIndex(const Bookmark& bookmark, const MediaItem& item)
{
    const qsizetype at = bookmark.media.indexOf(item);
    if (at < 0)
        return std::nullopt;
    return int(at);
}

// An active translation takes precedence over a running one, so the banner shows even while
// translating is true. showOriginal swaps only the text and keeps the banner.
ShownText shownText(const Bookmark& bookmark, bool enabled, const QString& target, bool showOriginal, bool translating)
{
    if (const std::optional<QString> active = TranslationHelper::activeTranslation(bookmark, enabled, target))
        return {showOriginal ? bookmark.cleanText() : *active, TextNote::banner};
    return {bookmark.cleanText(), translating ? TextNote::translating : TextNote::none};
}

QString bannerLabel(const Bookmark& bookmark, bool showOriginal)
{
    if (showOriginal)
        return QStringLiteral("Original");
    return QStringLiteral("Translated from ") + (bookmark.lang ? bookmark.lang->toUpper() : QStringLiteral("?"));
}

// Names what a click will show, the opposite of what bannerLabel says is on screen now.
QString bannerButton(bool showOriginal)
{
    return showOriginal ? QStringLiteral("Show translation") : QStringLiteral("Show original");
}

QString authorName(const Author& author)
{
    return author.name.isEmpty() ? QStringLiteral("Unknown") : author.name;
}

QString handleText(const QString& handle)
{
    return QLatin1Char('@') + handle;
}

std::optional<QUrl> profileURL(const QString& handle)
{
    // Encoded whole, so a handle can never reach another path, a query or another host.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(handle));
    return PostActions::webURL(QLatin1String(Permalink::webAddress) + QLatin1Char('/') + segment);
}

// Gives three counts, or four when the views are known. A count of zero is still listed; only
// unknown views are left out.
QList<Stat> stats(const Bookmark& bookmark)
{
    QList<Stat> result{{QStringLiteral("heart"), bookmark.likes},
                       {QStringLiteral("arrow.2.squarepath"), bookmark.reposts},
                       {QStringLiteral("bubble.right"), bookmark.replies}};
    if (bookmark.views)
        result.append({QStringLiteral("eye"), *bookmark.views});
    return result;
}

// An id that matches no category in the list is treated like no id at all. The text then depends
// on the status alone: done gives "Uncategorized", every other status "Categorizing…".
CategoryDisplay categoryDisplay(const Bookmark& bookmark, const QList<Category>& categories)
{
    if (bookmark.categoryId) {
        for (const Category& category : categories) {
            if (category.id == *bookmark.categoryId)
                return {category, {}};
        }
    }
    return {std::nullopt,
            bookmark.status == EnrichmentStatus::done ? QStringLiteral("Uncategorized")
                                                      : QStringLiteral("Categorizing…")};
}

QString captionSymbol(const Bookmark& bookmark)
{
    return bookmark.categorySource == QStringLiteral("manual") ? QStringLiteral("hand.point.up.left.fill")
                                                               : QStringLiteral("sparkles");
}

bool offersExpand(const QString& text)
{
    // Cheap first: a text of fewer code units than the threshold has fewer characters too.
    if (text.size() < expandThreshold)
        return false;
    // Counts what the reader sees as characters, so an emoji made of several code units counts
    // once. A text of exactly the threshold is offered the button.
    return Graphemes::count(text) >= expandThreshold;
}

QString expandTitle(bool expanded)
{
    return expanded ? QStringLiteral("Show less") : QStringLiteral("Show more");
}

// Narrower than the test in categoryDisplay, which takes every status other than done as still
// categorizing.
bool isAnalysing(const Bookmark& bookmark)
{
    return bookmark.status == EnrichmentStatus::pending || bookmark.status == EnrichmentStatus::processing;
}

QList<MetaRow> metaRows(const Bookmark& bookmark, const QLocale& locale)
{
    QList<MetaRow> rows;
    if (bookmark.createdAt)
        rows.append({QStringLiteral("Posted"), DateText::abbreviatedDateTime(*bookmark.createdAt, locale)});
    rows.append({QStringLiteral("Saved"), DateText::abbreviatedDateTime(bookmark.capturedAt, locale)});
    if (bookmark.lang)
        rows.append({QStringLiteral("Language"), bookmark.lang->toUpper()});
    return rows;
}

QString sectionTitle(const QString& title)
{
    return title.toUpper();
}

namespace {

// The one stretch in which two texts differ: before[from, to) became `with`.
struct Stretch {
    // Offsets count code units in the old text, and to is exclusive.
    qsizetype from = 0;
    qsizetype to = 0;
    QString with;

    bool isInsertion() const { return from == to; }
};

// Skips the common start, then the common end, and returns what lies between. From "one two" to
// "ONE two" that is [0, 3) replaced by "ONE". Equal texts give an empty insertion at the end.
Stretch stretchChanged(const QString& before, const QString& after)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    // The tail may not reach into the head. For "aa" and "aaa" the head is already 2, so the tail
    // stays 0 and the result is "a" inserted at 2; without the limit to would fall before from.
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return {head, before.size() - tail, after.mid(head, after.size() - tail - head)};
}

}   // namespace

// Merges a draft begun from base with the text stored since. The flag in the result is true when
// the merged text, trimmed, differs from the stored one.
NoteRebase rebaseNote(const QString& base, const QString& draft, const QString& stored)
{
    // The draft itself is kept, not the stored text, so a space just typed at its end survives.
    if (draft.trimmed() == stored)
        return {draft, false};
    if (draft == base)
        return {stored, false};
    // With base "one two", draft "one two three" and stored "ONE two", the changes lie apart and
    // the result is "ONE two three".
    const Stretch mine = stretchChanged(base, draft);
    const Stretch theirs = stretchChanged(base, stored);
    // Two changes that leave each other's stretch alone both apply; typing at the very place of
    // the other change goes after it.
    auto both = [&base](const Stretch& first, const Stretch& second) {
        return base.left(first.from) + first.with + base.mid(first.to, second.from - first.to) + second.with
            + base.mid(second.to);
    };
    // Both inserting at one place puts theirs first: base "a", draft "ab" and stored "ac" give
    // "acb". When the changes overlap, the stored text is kept whole and my new words follow on
    // their own line, so "red" changed to "blue" here and "green" there gives "green" and "blue"
    // on two lines. A draft that only deleted there gives way to the stored text.
    QString text;
    if (mine.to <= theirs.from && !(mine.isInsertion() && theirs.isInsertion() && mine.from == theirs.from))
        text = both(mine, theirs);
    else if (theirs.to <= mine.from)
        text = both(theirs, mine);
    else if (mine.with.trimmed().isEmpty())
        text = stored;
    else
        text = stored.isEmpty() ? mine.with : stored + QLatin1Char('\n') + mine.with;
    return {text, text.trimmed() != stored};
}

// A cursor up to the change stays, one behind it shifts by the difference in length, and one
// inside moves to the end of the new stretch. From "ab" to "aXXb", 1 stays 1 and 2 becomes 4.
qsizetype followCursor(const QString& before, const QString& after, qsizetype cursor)
{
    const Stretch changed = stretchChanged(before, after);
    if (cursor <= changed.from)
        return std::min(cursor, after.size());
    if (cursor >= changed.to)
        return std::clamp<qsizetype>(cursor + after.size() - before.size(), 0, after.size());
    return changed.from + changed.with.size();
}

}   // namespace tallowpin::InspectorRules
