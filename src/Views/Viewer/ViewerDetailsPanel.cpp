/*
 * Frames a DetailContent with a header, a background and an edge line, and leaves the display of
 * the post to it. The content is created once with an empty post and kept; setContent hands it
 * each new post and item. Named parts are looked up in its widget tree at each call and come back
 * null when absent.
 */
#include "Views/Viewer/ViewerDetailsPanel.h"

#include "App/AppState.h"
#include "Media/ThumbnailLoader.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/Details/DetailContentParts.h"
#include "Views/Details/InspectorWidgets.h"
#include "Views/Details/ViewerPanelParts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tallowpin {

using namespace ViewerPanelPalette;

// Uses the loader from the state's view services, which is dereferenced here and so must be set
// before the panel is made.
ViewerDetailsPanel::ViewerDetailsPanel(AppState& state, QWidget* parent)
    : ViewerDetailsPanel(state, *state.viewServices().thumbnails, parent)
{}

ViewerDetailsPanel::ViewerDetailsPanel(AppState& state, ThumbnailLoader& loader, QWidget* parent)
    : QWidget(parent), state_(state)
{
    ViewerPanelPalette::apply(*this);
    setAutoFillBackground(false);
    setFixedWidth(int(panelWidth));

    auto* outer = new QVBoxLayout(this);
    // The left margin of 1 keeps the children off the column where paintEvent draws the edge line.
    outer->setContentsMargins(1, 0, 0, 0);
    outer->setSpacing(0);
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 12);
    headerRow->setSpacing(0);
    headerRow->addWidget(panelText(QStringLiteral("Details"), 12.5, QFont::DemiBold, 0.85));
    headerRow->addStretch(1);
    outer->addWidget(header);

    // Built before any post is handed over, so the editor is there from the start.
    content_ = new DetailContent(state, loader, DetailContent::Setup::viewerPanel, Bookmark(), this);
    outer->addWidget(content_, 1);
}

ViewerDetailsPanel::~ViewerDetailsPanel() = default;

void ViewerDetailsPanel::setContent(const Bookmark& bookmark, const std::optional<MediaItem>& media)
{
    // bookmark() reads this copy, which is empty until the first call.
    bookmark_ = bookmark;
    content_->setShownMedia(media);
    content_->showPost(bookmark);
}

QString ViewerDetailsPanel::badgeText() const
{
    auto* preview = part<MediaPreview>("preview");
    return preview ? preview->badgeText() : QString();
}

ViewerDetailsPanel::TextCard ViewerDetailsPanel::textCard(const char* name) const
{
    TextCard card;
    auto* text = part<CollapsibleText>(name);
    // A missing card gives a struct of null pointers.
    if (!text)
        return card;
    card.section = text;
    card.copy = text->copyButton();
    card.text = text->label();
    card.more = text->expandButton();
    return card;
}

PrimaryButton* ViewerDetailsPanel::reprocessButton() const
{
    // The cast is not checked at run time: the widget named "reprocess" has to be a PrimaryButton.
    // Null stays null.
    return static_cast<PrimaryButton*>(section("reprocess"));
}

QList<StatLabel*> ViewerDetailsPanel::statLabels() const
{
    return content_->statLabels();
}

QLabel* ViewerDetailsPanel::ageLabel() const
{
    return content_->ageLabel();
}

void ViewerDetailsPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(panelBackground));
    painter.fillRect(QRect(0, 0, 1, height()), white(0.06));
}

}   // namespace tallowpin
