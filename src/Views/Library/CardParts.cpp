/*
 * Paints a post's status and routes clicks on its media, asking AppState for the category and
 * selection at each call and keeping no state between calls.
 */
#include "Views/Library/CardParts.h"

#include "App/AppState.h"
#include "App/PostActions.h"
#include "Views/Components/Painting.h"
#include "Views/Theme.h"

#include <QPainter>

namespace tallowpin::CardParts {

namespace {

constexpr double spinnerSide = 12;

}   // namespace

bool showsSpinner(const AppState& state, const Bookmark& bookmark)
{
    // Mirrors the two early returns of paintStatus(): change one without the other and a post may
    // count as spinning while a chip or nothing is painted.
    return !state.category(bookmark.categoryId) && bookmark.status != EnrichmentStatus::done;
}

double paintStatus(QPainter& painter, const AppState& state, const Bookmark& bookmark, double right, double centreY,
                   double maxChipWidth, double spinnerAngle)
{
    if (const std::optional<Category> category = state.category(bookmark.categoryId)) {
        // Measured with the same arguments as it is painted with, so the chip ends at `right`.
        const QSizeF chip = Paint::categoryChipSize(*category, true, maxChipWidth);
        Paint::paintCategoryChip(painter, QPointF(right - chip.width(), centreY - chip.height() / 2), *category, true,
                                 maxChipWidth);
        return right - chip.width();
    }
    if (bookmark.status == EnrichmentStatus::done)
        return right;
    // With `right` at 300 the arc's box spans 288 to 300, and 288 is returned.
    Paint::paintSpinnerArc(painter, QRectF(right - spinnerSide, centreY - spinnerSide / 2, spinnerSide, spinnerSide),
                           spinnerAngle, Theme::textSecondary().resolve(painter));
    return right - spinnerSide;
}

void mediaClicked(AppState& state, const Bookmark& bookmark, Qt::KeyboardModifiers modifiers)
{
    // Control and Shift count alike here; select() still gets the full modifiers to tell them
    // apart.
    const bool command = modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::ShiftModifier);
    if (!command && state.selectedIds().isEmpty())
        state.openViewer(bookmark, 0);
    else
        state.posts().select(bookmark, modifiers);
}

}   // namespace tallowpin::CardParts
