#pragma once

#include "Models/Bookmark.h"
#include "Views/Library/CardGeometry.h"

#include <QList>

#include <atomic>
#include <memory>

namespace tallowpin {

class GalleryView;

// The cards' texts the gallery has laid out ahead of time on the text threads
// (CardGeometry::textThreads), so that measuring a card takes its text instead of laying it out on
// the main thread: the cards a page on its way shows first (laid out before the page is appended) and
// its last ones, and the last cards of a list that comes or shows, which a jump to the end shows next.
class GalleryTextsAhead {
public:
    // For the view's cards: while the view lives, each page on its way to its model is laid out.
    explicit GalleryTextsAhead(GalleryView& view);

    // Tells the threads that lay out a page on its way how the cards show (a width of 0: the
    // gallery is hidden).
    void followWidth();
    // Lays out ahead on the text threads the texts of the list's last cards not measured yet (for a
    // jump to the end of a list just come or just shown).
    void layOutListEnd();

private:
    // What a page on its way is laid out for, read on the thread that lays it out: the cards' width
    // (0 while the gallery is hidden), the columns and the viewport's height.
    struct Shown {
        std::atomic<double> width{0};
        std::atomic<double> columnWidth{0};
        std::atomic<int> columns{0};
        std::atomic<int> screen{0};
    };
    // Lays out, on the calling thread (not this one), the texts of the cards of `page` (a page on its
    // way) that show first once it is appended, for cards `width` wide.
    static void layOutPage(const std::shared_ptr<CardGeometry::TextsAhead>& ahead, const QList<Bookmark>& page,
                           const Shown& shown);

    GalleryView& view_;
    std::shared_ptr<Shown> shown_ = std::make_shared<Shown>();
};

}   // namespace tallowpin
