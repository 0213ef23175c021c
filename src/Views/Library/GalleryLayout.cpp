#include "Views/Library/GalleryLayout.h"

#include "Models/Graphemes.h"
#include "Views/Library/CardGeometry.h"


#include <algorithm>
#include <cmath>

namespace tallowpin::GalleryLayout {

double availableWidth(double galleryWidth, double padding)
{
    return galleryWidth - 2 * padding;
}

int columnCount(double available)
{
    const double fit = std::floor(available / columnTarget);
    if (!(fit >= minColumns))   // also for a width that is no number
        return minColumns;
    return fit > maxColumns ? maxColumns : int(fit);
}

double columnWidth(double available, int columns, double gap)
{
    return (available - (columns - 1) * gap) / columns;
}

qsizetype characterCount(const QString& text)
{
    // Text without combining marks, joiners or surrogates has one character per code unit.
    bool simple = true;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x300 || u == u'\r') {
            simple = false;
            break;
        }
    }
    if (simple)
        return text.size();
    return Graphemes::count(text);
}

double estimatedHeight(const Bookmark& bookmark, double w)
{
    const bool hasMedia = !bookmark.media.isEmpty();
    double height = 40;
    if (hasMedia) {
        const double h = w / CardGeometry::aspectRatio(bookmark.media.first());
        height = h <= CardGeometry::minMediaHeight ? 150 : std::min(h, CardGeometry::maxMediaHeight) + 40;
    }
    const QString text = bookmark.cleanText();
    if (!text.isEmpty()) {
        const double perLine = std::max(20.0, w / 7);
        const double lines = double(characterCount(text)) / perLine + 1;
        const double cap = hasMedia ? 3 : 9;
        height += std::min(cap, lines) * 18 + 10;
    }
    return height;
}

Columns::Columns(int count) : heights_(std::size_t(std::max(1, count)), 0.0) {}

int Columns::place(double estimatedHeight, double gap)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < heights_.size(); ++i) {
        if (heights_[i] < heights_[best])
            best = i;
    }
    heights_[best] += estimatedHeight + gap;
    return int(best);
}

QList<QList<int>> distribute(const QList<Bookmark>& bookmarks, int columns, double w, double gap)
{
    QList<QList<int>> lists(std::max(1, columns));
    Columns running(columns);
    for (qsizetype row = 0; row < bookmarks.size(); ++row)
        lists[running.place(estimatedHeight(bookmarks[row], w), gap)].append(int(row));
    return lists;
}

} // namespace tallowpin::GalleryLayout
