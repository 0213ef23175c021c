/*
 * Keeps one column showing one of three pages, chosen from the selection and focus held in
 * AppState. Two pages are built once and stay in the stacked layout. The details widget is made
 * when a focused post is to be shown and dropped when another page takes over, so a non-null
 * content_ means the details are the current page. Changes of selection, focus and bookmarks all
 * lead to showCurrentState(), which decides anew from the state rather than from what the signal
 * reported.
 */
#include "Views/Inspector/DetailPanel.h"

#include "App/AppState.h"
#include "Views/Details/DetailContent.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Details/InspectorWidgets.h"
#include "Views/Theme.h"
#include "Views/ThemeInk.h"
#include "Views/UiFont.h"

#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tallowpin {

namespace {

// The layout is installed on `owner`, which then owns it and becomes the parent of the widgets
// added later.
QVBoxLayout* centredStack(QWidget* owner, int spacing, int padding)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    // Aligning the layout itself keeps the items together as a block in the middle; without it
    // they would be spread over the page's height.
    layout->setAlignment(Qt::AlignCenter);
    return layout;
}

}   // namespace

DetailPanel::DetailPanel(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("detailPanel"));
    // The paint covers the whole panel, so the window beneath it is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);
    multiSelection_ = buildMultiSelectionState();
    empty_ = buildEmptyState();
    pages_->addWidget(multiSelection_);
    pages_->addWidget(empty_);

    connect(&state_, &AppState::selectedIdsChanged, this, &DetailPanel::showCurrentState);
    connect(&state_, &AppState::focusedIdChanged, this, &DetailPanel::showCurrentState);
    connect(&state_, &AppState::bookmarksChanged, this, &DetailPanel::showCurrentState);
    // Categories have no say in which page is shown, so the details are refreshed in place, if
    // there are any.
    connect(&state_, &AppState::categoriesChanged, this, [this] {
        if (content_)
            content_->refresh();
    });
    // Both fixed pages and selectedCount_ must exist by now, since this first call may switch to
    // either page or write the count.
    showCurrentState();
}

DetailPanel::~DetailPanel() = default;

QWidget* DetailPanel::buildMultiSelectionState()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("multiSelectionState"));
    QVBoxLayout* layout = centredStack(page, 14, 20);
    layout->addWidget(new SymbolView(QStringLiteral("square.stack.3d.up.fill"), 28, Theme::textSecondary(), 0.5), 0,
                      Qt::AlignHCenter);
    // The text stays empty until showCurrentState() writes the count, which it does before it
    // brings this page up.
    selectedCount_ = new ThemedLabel(QString(), uiFont(13.5, QFont::DemiBold), Theme::textPrimary());
    selectedCount_->setObjectName(QStringLiteral("selectedCount"));
    selectedCount_->setAlignment(Qt::AlignCenter);
    layout->addWidget(selectedCount_, 0, Qt::AlignHCenter);
    auto* hint =
        new ThemedLabel(QStringLiteral("Use the bar below the grid to file,\nreprocess, download or delete them "
                                       "together."),
                        uiFont(11.5), Theme::textSecondary());
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    auto* clear = new PrimaryButton(QStringLiteral("Clear selection"),
                                    PrimaryButton::Look::inlineText(Theme::accentText(), 11.5, QFont::DemiBold));
    clear->setObjectName(QStringLiteral("clearSelection"));
    connect(clear, &QAbstractButton::clicked, this, [this] {
        // The focus stays, so a loaded focused post shows its details at once.
        state_.setSelectedIds({});
        state_.setSelectionAnchorId(std::nullopt);
    });
    layout->addWidget(clear, 0, Qt::AlignHCenter);
    return page;
}

QWidget* DetailPanel::buildEmptyState()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("emptyState"));
    QVBoxLayout* layout = centredStack(page, 10, 0);
    layout->addWidget(new SymbolView(QStringLiteral("square.text.square"), 30, Theme::textSecondary(), 0.4), 0,
                      Qt::AlignHCenter);
    auto* text =
        new ThemedLabel(QStringLiteral("Select a bookmark\nto see its details"), uiFont(12.5), Theme::textSecondary());
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    return page;
}

// Read from the current page instead of a stored value, so it cannot drift from what the layout
// shows.
DetailPanel::Shown DetailPanel::shown() const
{
    if (pages_->currentWidget() == multiSelection_)
        return Shown::multiSelection;
    if (content_ && pages_->currentWidget() == content_)
        return Shown::details;
    return Shown::empty;
}

void DetailPanel::showCurrentState()
{
    // Several selected posts win over a focused one. With 3 ids the notice reads "3 bookmarks
    // selected"; with 1 or none the focused post decides.
    if (state_.selectedIds().size() >= 2) {
        selectedCount_->setText(QString::number(state_.selectedIds().size()) + QStringLiteral(" bookmarks selected"));
        // The page is switched before the details are dropped: removing the current widget would
        // make the stacked layout pick a page by itself.
        pages_->setCurrentWidget(multiSelection_);
        dropContent();
        return;
    }
    const std::optional<Bookmark> focused = state_.selectedBookmark();
    if (!focused) {
        pages_->setCurrentWidget(empty_);
        dropContent();
        return;
    }
    if (content_) {
        // The same post updated in place keeps the view's state; another post starts afresh.
        content_->showPost(*focused);
        return;
    }
    // The last argument tells the new details whether the panel is visible; for one made while
    // hidden, showEvent() turns translating on later.
    content_ = new DetailContent(state_, *focused, isVisible());
    pages_->addWidget(content_);
    pages_->setCurrentWidget(content_);
}

void DetailPanel::dropContent()
{
    if (!content_)
        return;
    // The details of a post no longer shown go, and with them any translation under way. The widget
    // itself goes on the next turn of the event loop: the change may come from one of its own buttons.
    content_->leave();
    // Removing it from the layout leaves it a child of the panel, so it has to be hidden as well
    // until it is deleted.
    pages_->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
    // Cleared at once, so that no later call reaches the widget awaiting deletion and the next
    // focused post gets a new one.
    content_ = nullptr;
}

// Qt also sends show and hide events when the window is restored or minimised, so this pair runs
// more often than the panel is opened or closed.
void DetailPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (content_)
        content_->setTranslating(true);
}

void DetailPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (content_)
        content_->setTranslating(false);
}

void DetailPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The whole rectangle must be filled, as Qt clears nothing beneath an opaque widget.
    painter.fillRect(rect(), Theme::card().resolve(this));
}

}   // namespace tallowpin
