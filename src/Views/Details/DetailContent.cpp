/*
 * Builds the column of sections once, in the order the look lists them, and afterwards only
 * refills those widgets from bookmark_. setBookmark() takes a newer copy of the same post and
 * keeps the user's state, while showPost() switches posts and resets it. Both then refresh, offer
 * the post to the translation and ask for the whole text if it is cut. That text arrives later
 * through a callback, which checks that it still belongs to the post shown before using it.
 */
#include "Views/Details/DetailContent.h"

#include "Views/Components/PrimaryButton.h"
#include "Views/Components/StatLabel.h"
#include "Views/Components/SymbolButton.h"

#include "App/AppState.h"
#include "App/PostActions.h"
#include "Media/ThumbnailLoader.h"
#include "Platform/Platform.h"
#include "Views/Components/Hairline.h"
#include "Views/Details/DetailContentParts.h"
#include "Views/Details/InspectorWidgets.h"
#include "Views/Theme.h"
#include "Views/Details/NoteEditor.h"
#include "Views/Details/ViewerPanelParts.h"
#include "Views/UiFont.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tallowpin {

// The other constructor does the building with translation off; `translating` is applied
// afterwards and before the post is handed over. The state's thumbnail loader is dereferenced
// here, so it must be set by now.
DetailContent::DetailContent(AppState& state, const Bookmark& bookmark, bool translating, QWidget* parent)
    : DetailContent(state, *state.viewServices().thumbnails, Setup::inspector, bookmark, parent)
{
    translation_.setActive(translating);
    showToTranslation();
}

// Members are initialised in the order the class declares them, so look_ has to stay declared
// before translation_, which reads it.
DetailContent::DetailContent(AppState& state, ThumbnailLoader& loader, Setup setup, const Bookmark& bookmark,
                             QWidget* parent)
    : QWidget(parent), state_(state), loader_(loader), setup_(setup),
      look_(setup == Setup::viewerPanel ? Look::viewerPanel() : Look::inspector()), bookmark_(bookmark),
      translation_(state, look_.translation)
{
    // The inspector's owner decides whether it translates before the post is handed over.
    translation_.setActive(false);
    if (look_.darkPanel)
        ViewerPanelPalette::apply(*this);
    build();
    // A translation that starts or ends touches only the text section, so the rest of the column
    // is not refreshed.
    connect(&translation_, &OnOpenTranslation::runningChanged, this, [this] { refreshText(); });
    refresh();
    // Loading the stored note is not an edit: the editor's signals are blocked while it is filled.
    loadNote();
    if (look_.translatesFromStart) {
        translation_.setActive(true);
        showToTranslation();
    }
    askWholeText();
}

DetailContent::~DetailContent() = default;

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
    // The column takes the viewport's width, which matters because the horizontal scroll bar is
    // off.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    layout->addWidget(scroll_, 1);

    // A column with a fill paints it itself, whatever the scroll area fills behind it; without one
    // the panel behind paints the background.
    column_ = look_.columnFill ? new Surface(*look_.columnFill, 0) : new QWidget;
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(look_.columnMargins);
    columnLayout_->setSpacing(look_.columnSpacing);
    if (look_.columnFitsContent)
        columnLayout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    column_->setObjectName(QStringLiteral("detailColumn"));
    column_->setAutoFillBackground(false);
    buildColumn();
    // Takes up spare height, so a short post keeps its sections together at the top.
    columnLayout_->addStretch(1);
    scroll_->setWidget(column_);
    // Repeated on purpose: QScrollArea::setWidget() turns the widget's background filling on.
    column_->setAutoFillBackground(false);

    if (look_.bottomBar) {
        buildBottomBar();
        layout->addWidget(bottomBar_);
    }
}

void DetailContent::buildColumn()
{
    // Indexed by the number of the Look::Section value, so a section added or moved in that enum
    // needs the same change here. The two author sections share one name, and the link section is
    // called "url".
    static const char* const names[] = {"media",   "preview", "text",       "url",      "quoted", "author",
                                        "author",  "stats",   "divider",    "category", "tags",   "vision",
                                        "summary", "ocr",     "transcript", "note",     "meta",   "reprocess"};
    for (const Look::Section section : look_.sections) {
        QWidget* widget = buildSection(section);
        widget->setObjectName(QLatin1String(names[int(section)]));
        columnLayout_->addWidget(widget);
        sections_.append(widget);
    }
}

QWidget* DetailContent::buildSection(Look::Section section)
{
    using S = Look::Section;
    // There is no default case, so a compiler that checks switches can report a section nobody
    // builds. The plain widget at the end keeps buildColumn() from getting a null pointer.
    switch (section) {
    case S::media:
        return buildMediaSection();
    case S::preview:
        return buildPreviewSection();
    case S::text:
        return buildTextSection();
    case S::link:
        return buildLinkSection();
    case S::quoted:
        return buildQuotedSection();
    case S::author:
        return buildAuthorSection();
    case S::authorCard:
        return buildAuthorCard();
    case S::stats:
        return buildStatsSection();
    case S::divider:
        return new Hairline(0.6);
    case S::category:
        return buildCategorySection();
    case S::tags:
        tagsSection_ = buildChipSection(QStringLiteral("Tags"), &tagsFlow_);
        return tagsSection_;
    case S::vision:
        visionSection_ = buildChipSection(QStringLiteral("In the media"), &visionFlow_);
        return visionSection_;
    case S::summary:
        return buildSummarySection();
    case S::ocr:
        ocrSection_ = new CollapsibleText(QStringLiteral("Text in image"), look_.ocrCopyTip, true, look_.collapsible);
        // The expansion flags live here, not in the widget: a click flips the flag and
        // refreshCollapsibles() shows it. That lets showPost() fold the texts again for the next
        // post.
        connect(ocrSection_, &CollapsibleText::expandClicked, this, [this] {
            ocrExpanded_ = !ocrExpanded_;
            refreshCollapsibles();
        });
        connect(ocrSection_, &CollapsibleText::copyClicked, this, [this] {
            // bookmark_ is read at the moment of the click, so the connection made once stays
            // right after showPost() has changed the post.
            state_.platform().copyText(bookmark_.ocrText.value_or(QString()));
            state_.showToast(QStringLiteral("doc.on.doc"), look_.ocrCopied);
        });
        return ocrSection_;
    case S::transcript:
        transcriptSection_ =
            new CollapsibleText(QStringLiteral("Transcript"), look_.transcriptCopyTip, false, look_.collapsible);
        connect(transcriptSection_, &CollapsibleText::expandClicked, this, [this] {
            transcriptExpanded_ = !transcriptExpanded_;
            refreshCollapsibles();
        });
        connect(transcriptSection_, &CollapsibleText::copyClicked, this, [this] {
            state_.platform().copyText(bookmark_.transcript.value_or(QString()));
            state_.showToast(QStringLiteral("doc.on.doc"), QStringLiteral("Transcript copied"));
        });
        return transcriptSection_;
    case S::note:
        return buildNoteSection();
    case S::meta:
        return buildMetaSection();
    case S::reprocess:
        return buildReprocessSection();
    }
    return new QWidget;
}

QWidget* DetailContent::titled(const QString& title, QWidget* body)
{
    // The box has no parent yet; it gets one when it is added to a layout, for a section by
    // buildColumn().
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(look_.sectionSpacing);
    column->addWidget(sectionTitleLabel(title, look_.title));
    body->setParent(box);
    column->addWidget(body);
    return box;
}

ThemedLabel* DetailContent::typeLabel(const Look::Type& type, const QString& text)
{
    return new ThemedLabel(text, uiFont(type.points, type.weight), type.ink, type.opacity);
}

void DetailContent::buildBottomBar()
{
    bottomBar_ = new Surface(Theme::card(), 0, this);
    bottomBar_->setObjectName(QStringLiteral("bottomBar"));
    bottomBar_->setTopLine(true);
    auto* row = new QHBoxLayout(bottomBar_);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* open =
        new PrimaryButton(QStringLiteral("arrow.up.right"), QStringLiteral("Open in X"), PrimaryButton::Look::wide());
    open->setObjectName(QStringLiteral("openButton"));
    connect(open, &QAbstractButton::clicked, this, [this] { state_.posts().openInX(bookmark_); });
    row->addWidget(open, 1);
    reprocessButton_ =
        new SymbolButton(QStringLiteral("sparkles"), 12, SymbolButton::Look::cardTile(QSizeF(36, 36), 9));
    reprocessButton_->setObjectName(QStringLiteral("reprocessButton"));
    reprocessButton_->setToolTip(QStringLiteral("Reprocess with AI"));
    reprocessButton_->setAccessibleName(QStringLiteral("Reprocess with AI"));
    connect(reprocessButton_, &QAbstractButton::clicked, this, [this] { state_.posts().reclassify(bookmark_.id); });
    row->addWidget(reprocessButton_);
}

void DetailContent::setBookmark(const Bookmark& stored)
{
    // The whole text is put in before comparing. Otherwise a stored copy that is still cut would
    // differ from the post shown every time, and the shown text would shrink back to the cut one.
    const Bookmark bookmark = withWholeText(stored);
    if (bookmark == bookmark_)
        return;
    bookmark_ = bookmark;
    refresh();
    // Merges the stored note into the draft, where loadNote() would start the draft afresh.
    followStoredNote();
    showToTranslation();
    askWholeText();
}

Bookmark DetailContent::withWholeText(Bookmark bookmark) const
{
    // With "Hello world" read, a stored "Hello wor" is completed. A stored "Help" no longer
    // matches its beginning, so it stays cut and askWholeText() reads again.
    if (bookmark.textCut && wholeText_ && wholeText_->first == bookmark.id
        && wholeText_->second.startsWith(bookmark.text)) {
        bookmark.text = wholeText_->second;
        bookmark.textCut = false;
    }
    return bookmark;
}

void DetailContent::askWholeText()
{
    if (!bookmark_.textCut || askedWholeText_ == bookmark_.id)
        return;
    // Marked before the call, so an answer that comes at once still finds the mark and clears it.
    // While it is set, further updates of the same post start no second read.
    askedWholeText_ = bookmark_.id;
    const QString id = bookmark_.id;
    state_.posts().withWholeText(bookmark_, this, [this, id](const QString& text) {
        // If the user went from post A to post B and B is now being read, the late answer for A
        // must leave B's mark alone.
        if (askedWholeText_ == id)
            askedWholeText_.clear();
        // An answer for a post no longer shown, or one that does not continue the text now shown,
        // is dropped.
        if (bookmark_.id != id || !text.startsWith(bookmark_.text))
            return;
        // Kept even if the post has become whole meanwhile, because a later stored copy may come
        // cut again and withWholeText() then completes it without a read.
        wholeText_.emplace(id, text);
        if (!bookmark_.textCut)
            return;
        bookmark_.text = text;
        bookmark_.textCut = false;
        refreshText();
        showToTranslation();
    });
}

void DetailContent::showToTranslation()
{
    // A cut post is passed over here; the callback in askWholeText() calls again once the text is
    // complete.
    if (!bookmark_.textCut)
        translation_.show(bookmark_);
}

void DetailContent::showPost(const Bookmark& bookmark)
{
    // The same post must not lose its draft, expansion flags or scroll position, so it takes the
    // in-place path.
    if (bookmark.id == bookmark_.id) {
        setBookmark(bookmark);
        return;
    }
    // The previous post's run goes on and stores its outcome for that post; this one starts afresh.
    translation_.show(std::nullopt);
    if (wholeText_ && wholeText_->first != bookmark.id)
        wholeText_.reset();
    bookmark_ = withWholeText(bookmark);
    // The flags are reset before refresh(), so that the sections are drawn from the new values.
    ocrExpanded_ = false;
    transcriptExpanded_ = false;
    showOriginal_ = false;
    refresh();
    loadNote();
    scroll_->verticalScrollBar()->setValue(0);
    showToTranslation();
    askWholeText();
}

void DetailContent::setShownMedia(const std::optional<MediaItem>& item)
{
    if (item == shownItem_)
        return;
    // Stored even without a preview; preview_ is null where the look leaves that section out.
    shownItem_ = item;
    if (preview_)
        refreshPreview();
}

void DetailContent::refresh()
{
    // Each section updates only what changed, so an update in place keeps the scroll position, the
    // editor's cursor and any text the user is selecting. The sections only one setup shows (the
    // media or the preview, the link, the quoted post, the dates) are passed over where the look
    // leaves them out.
    setUpdatesEnabled(false);
    refreshMedia();
    refreshPreview();
    refreshText();
    if (urlLabel_)
        urlLabel_->setText(bookmark_.url);
    refreshQuoted();
    refreshAuthor();
    refreshStats();
    refreshCategory();
    refreshTags();
    refreshVision();
    refreshSummary();
    refreshCollapsibles();
    refreshMeta();
    refreshReprocess();
    // Painting is held back from the start of refresh(), so the sections appear together. A return
    // added in between would leave the view without repaints.
    setUpdatesEnabled(true);
}

void DetailContent::leave()
{
    // Only the translation lets go of the post; the widgets, the draft and bookmark_ stay as they
    // are.
    translation_.show(std::nullopt);
}

void DetailContent::setTranslating(bool translating)
{
    translation_.setActive(translating);
}

QStringList DetailContent::visibleSections() const
{
    QStringList names;
    for (QWidget* section : sections_) {
        // isHidden() asks about the section itself, so the list is also right while the whole
        // panel is off screen, when isVisible() would be false for every section.
        if (!section->isHidden())
            names.append(section->objectName());
    }
    return names;
}

QString DetailContent::noteDraft() const
{
    // Read from the editor, not from bookmark_, so it includes typing that is not in the stored
    // note. The look must include the note section.
    return noteEditor_->toPlainText();
}

QList<StatLabel*> DetailContent::statLabels() const
{
    return statLabels_;
}

}   // namespace tallowpin
