#include "Views/Inspector/DetailContent.h"

#include "App/AppState.h"
#include "Platform/Platform.h"
#include "Views/Components/Hairline.h"
#include "Views/Inspector/DetailContentParts.h"
#include "Views/Inspector/InspectorWidgets.h"
#include "Views/Theme.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tallowpin {

namespace {

constexpr int sectionSpacing = 16;
constexpr int columnPadding = 16;

} // namespace

DetailContent::DetailContent(AppState& state, const Bookmark& bookmark, bool translating, QWidget* parent)
    : QWidget(parent), state_(state), bookmark_(bookmark), translation_(state)
{
    translation_.setActive(translating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // No visible scroll bars: the wheel and the keyboard still scroll the column.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("detailScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    layout->addWidget(scroll_, 1);

    // The column paints the card colour itself, whatever the scroll area fills behind it.
    column_ = new Surface(Theme::card(), 0);
    column_->setObjectName(QStringLiteral("detailColumn"));
    column_->setAutoFillBackground(false);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(columnPadding, columnPadding, columnPadding, columnPadding);
    columnLayout_->setSpacing(sectionSpacing);
    buildColumn();
    columnLayout_->addStretch(1);
    scroll_->setWidget(column_);
    column_->setAutoFillBackground(false);

    buildBottomBar();
    layout->addWidget(bottomBar_);

    connect(&translation_, &OnOpenTranslation::runningChanged, this, [this] { refreshText(); });
    refresh();
    // Loading the stored note is not an edit: the editor's signals are blocked while it is filled.
    noteEditor_->load(bookmark_.note.value_or(QString()));
    translation_.show(bookmark_);
}

DetailContent::~DetailContent() = default;

void DetailContent::buildColumn()
{
    auto add = [this](QWidget* section, const char* name) {
        section->setObjectName(QLatin1String(name));
        columnLayout_->addWidget(section);
        sections_.append(section);
    };
    add(buildMediaSection(), "media");
    add(buildTextSection(), "text");
    add(buildQuotedSection(), "quoted");
    add(buildAuthorSection(), "author");
    add(buildStatsSection(), "stats");
    add(new Hairline(0.6), "divider");
    add(buildCategorySection(), "category");
    add(buildChipSection(QStringLiteral("Tags"), &tagsFlow_), "tags");
    tagsSection_ = sections_.last();
    add(buildChipSection(QStringLiteral("In the media"), &visionFlow_), "vision");
    visionSection_ = sections_.last();
    add(buildSummarySection(), "summary");
    ocrSection_ = new CollapsibleText(QStringLiteral("Text in image"), QStringLiteral("Copy image text"), true);
    add(ocrSection_, "ocr");
    transcriptSection_ = new CollapsibleText(QStringLiteral("Transcript"), QStringLiteral("Copy transcript"), false);
    add(transcriptSection_, "transcript");
    add(buildNoteSection(), "note");
    add(new Hairline(0.6), "divider");
    add(buildMetaSection(), "meta");

    connect(ocrSection_, &CollapsibleText::expandClicked, this, [this] {
        ocrExpanded_ = !ocrExpanded_;
        refreshCollapsibles();
    });
    connect(transcriptSection_, &CollapsibleText::expandClicked, this, [this] {
        transcriptExpanded_ = !transcriptExpanded_;
        refreshCollapsibles();
    });
    connect(ocrSection_, &CollapsibleText::copyClicked, this, [this] {
        state_.platform().copyText(bookmark_.ocrText.value_or(QString()));
        state_.showToast(QStringLiteral("doc.on.doc"), QStringLiteral("Image text copied"));
    });
    connect(transcriptSection_, &CollapsibleText::copyClicked, this, [this] {
        state_.platform().copyText(bookmark_.transcript.value_or(QString()));
        state_.showToast(QStringLiteral("doc.on.doc"), QStringLiteral("Transcript copied"));
    });
}

void DetailContent::buildBottomBar()
{
    bottomBar_ = new Surface(Theme::card(), 0, this);
    bottomBar_->setObjectName(QStringLiteral("bottomBar"));
    bottomBar_->setTopLine(true);
    auto* row = new QHBoxLayout(bottomBar_);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* open = new OpenButton;
    open->setObjectName(QStringLiteral("openButton"));
    connect(open, &QAbstractButton::clicked, this, [this] { state_.openInX(bookmark_); });
    row->addWidget(open, 1);
    reprocessButton_ = new ReprocessButton;
    reprocessButton_->setObjectName(QStringLiteral("reprocessButton"));
    connect(reprocessButton_, &QAbstractButton::clicked, this, [this] { state_.reclassify(bookmark_.id); });
    row->addWidget(reprocessButton_);
}

void DetailContent::setBookmark(const Bookmark& bookmark)
{
    if (bookmark == bookmark_)
        return;
    bookmark_ = bookmark;
    refresh();
    translation_.show(bookmark_);
}

void DetailContent::showPost(const Bookmark& bookmark)
{
    if (bookmark.id == bookmark_.id) {
        setBookmark(bookmark);
        return;
    }
    // The previous post's run goes on and stores its outcome for that post; this one starts afresh.
    translation_.show(std::nullopt);
    bookmark_ = bookmark;
    ocrExpanded_ = false;
    transcriptExpanded_ = false;
    showOriginal_ = false;
    refresh();
    noteEditor_->load(bookmark_.note.value_or(QString()));
    scroll_->verticalScrollBar()->setValue(0);
    translation_.show(bookmark_);
}

void DetailContent::refresh()
{
    // Each section updates only what changed, so an update in place keeps the scroll position, the
    // editor's cursor and any text the user is selecting.
    setUpdatesEnabled(false);
    refreshMedia();
    refreshText();
    refreshQuoted();
    refreshAuthor();
    refreshStats();
    refreshCategory();
    refreshTags();
    refreshVision();
    refreshSummary();
    refreshCollapsibles();
    refreshMeta();
    refreshBottomBar();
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
    return noteEditor_->toPlainText();
}

} // namespace tallowpin
