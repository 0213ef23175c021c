/*
 * Shows one post as a scrolling column of sections, either in the inspector setup with a button
 * bar below it or in a compact setup without that bar. The widgets are built once during
 * construction; afterwards refresh() carries the post held in bookmark_ into them, section by
 * section. setBookmark() takes a newer state of the same post, while showPost() switches posts and
 * resets the expansion flags, the note and the scroll position. User actions go out to state_ and
 * do not write to bookmark_ here. The translation is handed the post once the sections are up to
 * date, and calls back into refreshText() when its running state changes.
 */
#include "Views/Inspector/DetailContent.h"

#include "Views/Components/PrimaryButton.h"
#include "Views/Components/StatLabel.h"
#include "Views/Components/SymbolButton.h"

#include "App/AppState.h"
#include "App/PostActions.h"
#include "Media/ThumbnailLoader.h"
#include "Platform/Platform.h"
#include "Views/Components/Hairline.h"
#include "Views/Inspector/DetailContentParts.h"
#include "Views/Inspector/InspectorWidgets.h"
#include "Views/Theme.h"
#include "Views/Viewer/ViewerPanelParts.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tallowpin {

// The delegated constructor runs to its end first, so the sections are built and filled with the
// translation inactive. Only then is the caller's choice set, and it must be set before show()
// hands over the post.
DetailContent::DetailContent(AppState& state, const Bookmark& bookmark, bool translating, QWidget* parent)
    : DetailContent(state, *state.processServices().thumbnails, Setup::inspector, bookmark, parent)
{
    translation_.setActive(translating);
    translation_.show(bookmark_);
}

DetailContent::DetailContent(AppState& state, ThumbnailLoader& loader, Setup setup, const Bookmark& bookmark,
                             QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , loader_(loader)
    , setup_(setup)
    , bookmark_(bookmark)
    , translation_(state, setup == Setup::viewerPanel ? OnOpenTranslation::Mode::perPost
                                                      : OnOpenTranslation::Mode::perConfiguration)
{
    // The inspector's owner decides whether it translates before the post is handed over.
    translation_.setActive(false);
    // The palette goes onto this widget before build() creates the children.
    if (compact())
        ViewerPanelPalette::apply(*this);
    build();
    // Connected after build(), because refreshText() needs the text widgets to exist, and before
    // any show(), so that no change of the running state goes unnoticed.
    connect(&translation_, &OnOpenTranslation::runningChanged, this, [this] { refreshText(); });
    refresh();
    // Loading the stored note is not an edit: the editor's signals are blocked while it is filled.
    loadNote();
    if (compact()) {
        translation_.setActive(true);
        translation_.show(bookmark_);
    }
}

DetailContent::~DetailContent() = default;

// Sets up the frame: a scroll area holding the column and, in the inspector only, the bottom bar
// under it. The bar sits outside the scroll area, so it stays in place while the column moves.
void DetailContent::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // No visible scroll bars: the wheel and the keyboard still scroll the column.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("detailScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column follows the viewport's width, which lets its wrapping labels reflow instead of
    // needing a horizontal scroll.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    layout->addWidget(scroll_, 1);

    if (compact()) {
        // The panel behind paints the background.
        column_ = new QWidget;
        columnLayout_ = new QVBoxLayout(column_);
        columnLayout_->setContentsMargins(16, 0, 16, 16);
        columnLayout_->setSpacing(14);
        columnLayout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    } else {
        // The column paints the card colour itself, whatever the scroll area fills behind it.
        column_ = new Surface(Theme::card(), 0);
        columnLayout_ = new QVBoxLayout(column_);
        columnLayout_->setContentsMargins(16, 16, 16, 16);
        columnLayout_->setSpacing(16);
    }
    column_->setObjectName(QStringLiteral("detailColumn"));
    column_->setAutoFillBackground(false);
    buildColumn();
    // Has to come after buildColumn(): the stretch at the end takes up spare height, so a short
    // post keeps its sections at the top.
    columnLayout_->addStretch(1);
    scroll_->setWidget(column_);
    // QScrollArea::setWidget() switches autoFillBackground on for the widget it receives, so it is
    // switched off again here; without this the column would be filled with the palette's
    // background.
    column_->setAutoFillBackground(false);

    if (!compact()) {
        buildBottomBar();
        layout->addWidget(bottomBar_);
    }
}

// Creates the sections in display order and wires the two collapsible texts. The setups share the
// analysis block but differ around it: the compact one has its reprocess section in the column,
// while the inspector has that button in the bottom bar.
void DetailContent::buildColumn()
{
    // The order of the add() calls fixes both the layout order and the order visibleSections()
    // reports, and the name given here is the one it returns. Names need not be unique: the
    // inspector adds two sections called "divider".
    auto add = [this](QWidget* section, const char* name) {
        section->setObjectName(QLatin1String(name));
        columnLayout_->addWidget(section);
        sections_.append(section);
        return section;
    };
    ocrSection_ = new CollapsibleText(QStringLiteral("Text in image"), compact() ? QString() : QStringLiteral("Copy image text"),
                                      true, compact() ? CollapsibleText::Look::panel : CollapsibleText::Look::inspector);
    transcriptSection_ = new CollapsibleText(QStringLiteral("Transcript"),
                                             compact() ? QString() : QStringLiteral("Copy transcript"), false,
                                             compact() ? CollapsibleText::Look::panel : CollapsibleText::Look::inspector);
    // What the application knows about the post and what the user adds, the same in both setups.
    auto addAnalysis = [&] {
        add(buildCategorySection(), "category");
        // buildChipSection() returns the whole section, which is hidden when there are no chips,
        // and stores the inner chip container through its second argument. refreshTags() needs
        // both.
        tagsSection_ = add(buildChipSection(QStringLiteral("Tags"), &tagsFlow_), "tags");
        visionSection_ = add(buildChipSection(QStringLiteral("In the media"), &visionFlow_), "vision");
        add(buildSummarySection(), "summary");
        add(ocrSection_, "ocr");
        add(transcriptSection_, "transcript");
        add(buildNoteSection(), "note");
    };
    if (compact()) {
        add(buildPreviewSection(), "preview");
        add(buildTextSection(), "text");
        add(buildLinkSection(), "url");
        add(buildAuthorSection(), "author");
        addAnalysis();
        add(buildReprocessSection(), "reprocess");
        add(buildStatsSection(), "stats");
    } else {
        add(buildMediaSection(), "media");
        add(buildTextSection(), "text");
        add(buildQuotedSection(), "quoted");
        add(buildAuthorSection(), "author");
        add(buildStatsSection(), "stats");
        add(new Hairline(0.6), "divider");
        addAnalysis();
        add(new Hairline(0.6), "divider");
        add(buildMetaSection(), "meta");
    }

    // The click only flips the flag; refreshCollapsibles() then passes it on together with the
    // text. Keeping the flag here lets it survive setBookmark() and be cleared by showPost().
    connect(ocrSection_, &CollapsibleText::expandClicked, this, [this] {
        ocrExpanded_ = !ocrExpanded_;
        refreshCollapsibles();
    });
    connect(transcriptSection_, &CollapsibleText::expandClicked, this, [this] {
        transcriptExpanded_ = !transcriptExpanded_;
        refreshCollapsibles();
    });
    // The panel's toasts name the card; the inspector's have their own words.
    connect(ocrSection_, &CollapsibleText::copyClicked, this, [this] {
        // Reads bookmark_ at the time of the click, so after showPost() the text of the new post
        // is copied although the connection was made for an earlier one.
        state_.platform().copyText(bookmark_.ocrText.value_or(QString()));
        state_.showToast(QStringLiteral("doc.on.doc"),
                         compact() ? QStringLiteral("Text in image copied") : QStringLiteral("Image text copied"));
    });
    connect(transcriptSection_, &CollapsibleText::copyClicked, this, [this] {
        state_.platform().copyText(bookmark_.transcript.value_or(QString()));
        state_.showToast(QStringLiteral("doc.on.doc"), QStringLiteral("Transcript copied"));
    });
}

// Puts a title above `body` and returns both in a new box. The box has no parent yet, so the
// caller has to place it in a layout, while `body` belongs to the box from here on.
QWidget* DetailContent::titled(const QString& title, QWidget* body)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(compact() ? 5 : 7);
    column->addWidget(compact() ? ViewerPanelPalette::panelTitle(title) : sectionTitleLabel(title));
    body->setParent(box);
    column->addWidget(body);
    return box;
}

void DetailContent::buildBottomBar()
{
    bottomBar_ = new Surface(Theme::card(), 0, this);
    bottomBar_->setObjectName(QStringLiteral("bottomBar"));
    bottomBar_->setTopLine(true);
    auto* row = new QHBoxLayout(bottomBar_);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* open = new PrimaryButton(QStringLiteral("arrow.up.right"), QStringLiteral("Open in X"), PrimaryButton::Look::wide());
    open->setObjectName(QStringLiteral("openButton"));
    connect(open, &QAbstractButton::clicked, this, [this] { state_.posts().openInX(bookmark_); });
    // The stretch factor gives this button all the width the reprocess button leaves over.
    row->addWidget(open, 1);
    reprocessButton_ = new SymbolButton(QStringLiteral("sparkles"), 12, SymbolButton::Look::cardTile(QSizeF(36, 36), 9));
    reprocessButton_->setObjectName(QStringLiteral("reprocessButton"));
    reprocessButton_->setToolTip(QStringLiteral("Reprocess with AI"));
    reprocessButton_->setAccessibleName(QStringLiteral("Reprocess with AI"));
    connect(reprocessButton_, &QAbstractButton::clicked, this, [this] { state_.posts().reclassify(bookmark_.id); });
    row->addWidget(reprocessButton_);
}

// Expects the same post id but does not check it; showPost() is the entry that compares ids. The
// expansion flags are left alone, and the note goes through followStoredNote() instead of the
// loadNote() used for a new post.
void DetailContent::setBookmark(const Bookmark& bookmark)
{
    if (bookmark == bookmark_)
        return;
    bookmark_ = bookmark;
    refresh();
    followStoredNote();
    translation_.show(bookmark_);
}

// With the same id this is a plain update: if only the tags differ, setBookmark() redraws and an
// expanded transcript stays expanded. With another id the flags, the note and the scroll position
// start over.
void DetailContent::showPost(const Bookmark& bookmark)
{
    if (bookmark.id == bookmark_.id) {
        setBookmark(bookmark);
        return;
    }
    // The previous post's run goes on and stores its outcome for that post; this one starts afresh.
    translation_.show(std::nullopt);
    bookmark_ = bookmark;
    // The flags are cleared before refresh(), since refreshCollapsibles() reads them and would
    // otherwise open the new post's texts expanded.
    ocrExpanded_ = false;
    transcriptExpanded_ = false;
    showOriginal_ = false;
    refresh();
    loadNote();
    scroll_->verticalScrollBar()->setValue(0);
    translation_.show(bookmark_);
}

void DetailContent::setShownMedia(const std::optional<MediaItem>& item)
{
    if (item == shownItem_)
        return;
    // The item is stored even when there is no preview widget to redraw.
    shownItem_ = item;
    if (preview_)
        refreshPreview();
}

void DetailContent::refresh()
{
    // Each section updates only what changed, so an update in place keeps the scroll position, the
    // editor's cursor and any text the user is selecting.
    setUpdatesEnabled(false);
    if (compact())
        refreshPreview();
    else
        refreshMedia();
    refreshText();
    if (compact())
        urlLabel_->setText(bookmark_.url);
    else
        refreshQuoted();
    refreshAuthor();
    refreshStats();
    refreshCategory();
    refreshTags();
    refreshVision();
    refreshSummary();
    refreshCollapsibles();
    // metaSection_ is created only by the inspector's branch of buildColumn(), so refreshMeta()
    // would dereference null in the compact setup.
    if (!compact())
        refreshMeta();
    refreshReprocess();
    // Must be reached on every path: a return added above would leave the widget without repaints.
    setUpdatesEnabled(true);
}

void DetailContent::leave()
{
    translation_.show(std::nullopt);
}

void DetailContent::setTranslating(bool translating)
{
    translation_.setActive(translating);
}

// isHidden() looks at a section's own state, so the list is also right while the window is off
// screen, when isVisible() would be false for all of them. A post without tags simply lacks
// "tags".
QStringList DetailContent::visibleSections() const
{
    QStringList names;
    for (QWidget* section : sections_) {
        if (!section->isHidden())
            names.append(section->objectName());
    }
    return names;
}

QString DetailContent::noteDraft() const
{
    return noteField()->toPlainText();
}

QPlainTextEdit* DetailContent::noteField() const
{
    // The casts bring the two editor types to their common base, which gives the conditional
    // expression one type.
    return compact() ? static_cast<QPlainTextEdit*>(panelNote_) : static_cast<QPlainTextEdit*>(noteEditor_);
}

QList<StatLabel*> DetailContent::statLabels() const
{
    return statLabels_;
}

} // namespace tallowpin
