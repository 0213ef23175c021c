#include "Views/Viewer/ViewerDetailsPanel.h"

#include "App/AppState.h"
#include "App/OnOpenTranslation.h"
#include "Media/ThumbnailLoader.h"
#include "Platform/Platform.h"
#include "Views/Components/CategoryCaptionText.h"
#include "Views/Components/AvatarView.h"
#include "Views/Components/CategoryChip.h"
#include "Views/Components/CategoryPickerMenuItems.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/ThumbnailImage.h"
#include "Views/Components/FlowLayout.h"
#include "Views/Inspector/InspectorRules.h"
#include "Views/Motion.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"
#include "Views/Components/ViewText.h"
#include "Views/Viewer/ViewerGeometry.h"
#include "Views/Viewer/ViewerPanelParts.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace tallowpin {

using namespace ViewerPanelPalette;

namespace {

constexpr int contentWidth = 320 - 16 - 16;

QFont monospacedFont(double points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(uiFont(points).pointSizeF());
    return font;
}

PanelButton::Look accentLook(double points)
{
    PanelButton::Look look;
    look.font = uiFont(points, QFont::DemiBold);
    look.colour = QColor(accent);
    return look;
}

PanelButton::Look copyLook(double points)
{
    PanelButton::Look look;
    look.symbol = QStringLiteral("doc.on.doc");
    look.symbolPoints = points;
    look.colour = secondary();
    look.padding = QMarginsF(2, 2, 2, 2);
    return look;
}

PanelButton::Look reprocessLook(bool busy)
{
    PanelButton::Look look;
    look.font = uiFont(11.5, QFont::DemiBold);
    look.colour = white(busy ? 0.6 : 0.9);
    look.fill = white(0.1);
    look.radius = 8;
    look.padding = QMarginsF(0, 8, 0, 8);
    look.spacing = 6;
    look.fullWidth = true;
    look.spinner = busy;
    look.symbol = busy ? QString() : QStringLiteral("sparkles");
    look.symbolPoints = 10.5;
    return look;
}

QHBoxLayout* row(QWidget* parent, double spacing, const QMargins& margins = {})
{
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(margins);
    layout->setSpacing(int(std::lround(spacing)));
    return layout;
}

// The preview's frame: the image covers it at the item's ratio, clipped to its rounded corners,
// with the media badge over the top-trailing corner.
class PreviewFrame : public QWidget {
public:
    using QWidget::QWidget;
    ThumbnailImage* image = nullptr;
    QLabel* badge = nullptr;
    double ratio = 4.0 / 3.0;

    void place()
    {
        const QRectF frame(rect());
        if (image)
            image->setGeometry(ViewerGeometry::covering(frame, ratio).toAlignedRect());
        if (badge) {
            badge->adjustSize();
            badge->move(width() - 6 - badge->width(), 6);
            badge->raise();
        }
        QPainterPath clip;
        clip.addRoundedRect(frame, 9, 9);
        setMask(QRegion(clip.toFillPolygon().toPolygon()));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
};

} // namespace

ViewerDetailsPanel::ViewerDetailsPanel(AppState& state, QWidget* parent)
    : ViewerDetailsPanel(state, *state.processServices().thumbnails, parent)
{
}

ViewerDetailsPanel::ViewerDetailsPanel(AppState& state, ThumbnailLoader& loader, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , loader_(&loader)
    , translation_(new OnOpenTranslation(state, OnOpenTranslation::Mode::perPost, this))
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(panelBackground));
    palette.setColor(QPalette::Base, QColor(panelBackground));
    palette.setColor(QPalette::WindowText, white(0.88));
    palette.setColor(QPalette::Text, white(0.9));
    palette.setColor(QPalette::PlaceholderText, white(0.3));
    palette.setColor(QPalette::Highlight, QColor(accent));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x2A2A2E));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    setPalette(palette);
    setAutoFillBackground(false);
    setFixedWidth(320);
    build();
    connect(translation_, &OnOpenTranslation::runningChanged, this, &ViewerDetailsPanel::refreshText);
}

ViewerDetailsPanel::~ViewerDetailsPanel() = default;

QWidget* ViewerDetailsPanel::section(const QString& title, QWidget* body)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    if (!title.isEmpty()) {
        QLabel* caption = panelLabel(InspectorRules::sectionTitle(title), 9, QFont::DemiBold, 0.4, box);
        QFont font = caption->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        caption->setFont(font);
        column->addWidget(caption);
    }
    body->setParent(box);
    column->addWidget(body);
    return box;
}

ViewerDetailsPanel::TextCard ViewerDetailsPanel::textCard(const QString& title, bool monospaced, bool* expanded,
                                                          std::optional<QString> Bookmark::*member)
{
    TextCard card;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);

    auto* header = new QWidget(box);
    QHBoxLayout* headerRow = row(header, 4);
    card.title = panelLabel(InspectorRules::sectionTitle(title), 9, QFont::DemiBold, 0.4, header);
    QFont font = card.title->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    card.title->setFont(font);
    card.copy = new PanelButton(copyLook(9), header);
    headerRow->addWidget(card.title);
    headerRow->addStretch(1);
    headerRow->addWidget(card.copy);
    column->addWidget(header);

    auto* field = new PanelCard(8, ViewerPanelPalette::field(), box);
    auto* fieldColumn = new QVBoxLayout(field);
    fieldColumn->setContentsMargins(9, 9, 9, 9);
    card.text = panelLabel(QString(), 10.5, QFont::Normal, 0.75, field);
    if (monospaced)
        card.text->setFont(monospacedFont(10.5));
    card.text->setWordWrap(true);
    card.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card.text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fieldColumn->addWidget(card.text);
    column->addWidget(field);

    card.more = new PanelButton(accentLook(10.5), box);
    column->addWidget(card.more, 0, Qt::AlignLeft);
    card.section = box;

    connect(card.copy, &QAbstractButton::clicked, this, [this, title, member] {
        if (!bookmark_)
            return;
        state_.platform().copyText(((*bookmark_).*member).value_or(QString()));
        state_.showToast(QStringLiteral("doc.on.doc"), title + QStringLiteral(" copied"));
    });
    connect(card.more, &QAbstractButton::clicked, this, [this, expanded] {
        *expanded = !*expanded;
        refresh();
    });
    return card;
}

void ViewerDetailsPanel::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget(this);
    QHBoxLayout* headerRow = row(header, 0, QMargins(16, 16, 16, 12));
    headerRow->addWidget(panelLabel(QStringLiteral("Details"), 12.5, QFont::DemiBold, 0.85, header));
    headerRow->addStretch(1);
    outer->addWidget(header);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_, 1);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(14);
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);

    // 1. Preview.
    auto* preview = new PreviewFrame(content);
    preview->setFixedHeight(int(previewHeight));
    preview->image = new ThumbnailImage(*loader_, preview);
    preview->badge = new QLabel(preview);
    preview->badge->setTextFormat(Qt::PlainText);
    QFont badgeFont = uiFont(8.5, QFont::Bold);
    badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    preview->badge->setFont(badgeFont);
    preview->badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0,0,0,140); padding: 3px 6px;"
                                                 " border-radius: 8px; }"));
    previewImage_ = preview->image;
    badge_ = preview->badge;
    preview_ = preview;
    column->addWidget(preview_);

    // 2. Post text.
    auto* postCard = new PanelCard(9, field());
    auto* postColumn = new QVBoxLayout(postCard);
    postColumn->setContentsMargins(10, 10, 10, 10);
    postColumn->setSpacing(8);
    postText_ = panelLabel(QString(), 11.5, QFont::Normal, 0.88, postCard);
    postText_->setWordWrap(true);
    postText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    postColumn->addWidget(postText_);
    bannerRow_ = new QWidget(postCard);
    QHBoxLayout* bannerLayout = row(bannerRow_, 5);
    bannerLayout->addWidget(new SymbolView(QStringLiteral("translate"), 8.5, secondary(), bannerRow_));
    bannerLabel_ = panelLabel(QString(), 10, QFont::Normal, 0.55, bannerRow_);
    bannerLayout->addWidget(bannerLabel_);
    bannerButton_ = new PanelButton(accentLook(10), bannerRow_);
    bannerLayout->addWidget(bannerButton_);
    bannerLayout->addStretch(1);
    postColumn->addWidget(bannerRow_);
    translatingRow_ = new QWidget(postCard);
    QHBoxLayout* translatingLayout = row(translatingRow_, 5);
    PanelButton::Look spinnerLook;
    spinnerLook.spinner = true;
    spinnerLook.colour = secondary();
    auto* spinner = new PanelButton(spinnerLook, translatingRow_);
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    translatingLayout->addWidget(spinner);
    translatingLayout->addWidget(panelLabel(QStringLiteral("Translating…"), 10, QFont::Normal, 0.55, translatingRow_));
    translatingLayout->addStretch(1);
    postColumn->addWidget(translatingRow_);
    postSection_ = section(QStringLiteral("Post"), postCard);
    column->addWidget(postSection_);
    connect(bannerButton_, &QAbstractButton::clicked, this, [this] {
        showOriginal_ = !showOriginal_;
        refreshText();
        Motion::fadeIn(postText_, Motion::textSwapMs);
    });

    // 3. Link.
    auto* urlField = new PanelCard(8, field());
    QHBoxLayout* urlRow = row(urlField, 6, QMargins(10, 8, 10, 8));
    urlLabel_ = new MiddleElidedLabel(uiFont(10.5), white(0.75), urlField);
    urlRow->addWidget(urlLabel_, 1);
    urlRow->addSpacing(4);
    copyLink_ = new PanelButton(copyLook(9.5), urlField);
    copyLink_->setToolTip(QStringLiteral("Copy link"));
    urlRow->addWidget(copyLink_);
    column->addWidget(section(QStringLiteral("URL"), urlField));
    connect(copyLink_, &QAbstractButton::clicked, this, [this] {
        if (!bookmark_)
            return;
        state_.platform().copyText(bookmark_->url);
        state_.showToast(QStringLiteral("doc.on.doc"), QStringLiteral("Link copied"));
    });

    // 4. Author.
    auto* authorCard = new PanelCard(9, field(), content);
    QHBoxLayout* authorRow = row(authorCard, 9, QMargins(10, 10, 10, 10));
    avatar_ = new AvatarView(*loader_, authorCard);
    authorRow->addWidget(avatar_);
    auto* names = new QWidget(authorCard);
    auto* namesColumn = new QVBoxLayout(names);
    namesColumn->setContentsMargins(0, 0, 0, 0);
    namesColumn->setSpacing(1);
    authorName_ = panelLabel(QString(), 12, QFont::DemiBold, 0.9, names);
    handle_ = panelLabel(QString(), 11, QFont::Normal, 0.55, names);
    namesColumn->addWidget(authorName_);
    namesColumn->addWidget(handle_);
    authorRow->addWidget(names, 1);
    PanelButton::Look openLook;
    openLook.symbol = QStringLiteral("arrow.up.right");
    openLook.symbolPoints = 9;
    openLook.font = uiFont(11, QFont::DemiBold);
    openLook.colour = Qt::black;
    openLook.fill = white(0.92);
    openLook.padding = QMarginsF(10, 5.5, 10, 5.5);
    openLook.spacing = 4;
    open_ = new PanelButton(openLook, authorCard);
    open_->setLabel(QStringLiteral("Open"));
    authorRow->addWidget(open_);
    column->addWidget(authorCard);
    connect(open_, &QAbstractButton::clicked, this, [this] {
        if (bookmark_)
            state_.openInX(*bookmark_);
    });

    // 5. Category.
    auto* categoryBox = new QWidget;
    auto* categoryColumn = new QVBoxLayout(categoryBox);
    categoryColumn->setContentsMargins(0, 0, 0, 0);
    categoryColumn->setSpacing(5);
    PanelButton::Look menuLook;
    menuLook.fill = field();
    menuLook.radius = 8;
    menuLook.fullWidth = true;
    categoryButton_ = new PanelButton(menuLook, categoryBox);
    QHBoxLayout* menuRow = row(categoryButton_, 6, QMargins(10, 7, 10, 7));
    categoryChip_ = new CategoryChip({}, false, categoryButton_);
    categoryChip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    uncategorized_ = panelLabel(QStringLiteral("Uncategorized"), 11.5, QFont::Normal, 0.55, categoryButton_);
    uncategorized_->setAttribute(Qt::WA_TransparentForMouseEvents);
    menuRow->addWidget(categoryChip_);
    menuRow->addWidget(uncategorized_);
    menuRow->addStretch(1);
    auto* chevron = new SymbolView(QStringLiteral("chevron.up.chevron.down"), 8.5, secondary(), categoryButton_);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    menuRow->addWidget(chevron);
    categoryButton_->setMinimumHeight(32);
    categoryColumn->addWidget(categoryButton_);
    captionRow_ = new QWidget(categoryBox);
    QHBoxLayout* captionLayout = row(captionRow_, 4);
    captionSymbol_ = new SymbolView(QStringLiteral("sparkles"), 8.5, secondary(), captionRow_);
    captionText_ = panelLabel(QString(), 10, QFont::Normal, 0.55, captionRow_);
    captionText_->setWordWrap(true);
    captionLayout->addWidget(captionSymbol_);
    captionLayout->addWidget(captionText_, 1);
    categoryColumn->addWidget(captionRow_);
    column->addWidget(section(QStringLiteral("Category"), categoryBox));
    connect(categoryButton_, &QAbstractButton::clicked, this, &ViewerDetailsPanel::chooseCategory);

    // 6, 7. Tags and labels seen in the media.
    auto* tags = new QWidget;
    tagsFlow_ = new FlowLayout(5, tags);
    tagsSection_ = section(QStringLiteral("Tags"), tags);
    column->addWidget(tagsSection_);
    auto* labels = new QWidget;
    visionFlow_ = new FlowLayout(5, labels);
    visionSection_ = section(QStringLiteral("In the media"), labels);
    column->addWidget(visionSection_);

    // 8. Summary.
    summary_ = panelLabel(QString(), 11.5, QFont::Normal, 0.8, nullptr);
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summarySection_ = section(QStringLiteral("AI Summary"), summary_);
    column->addWidget(summarySection_);

    // 9, 10. Text in image and transcript.
    ocr_ = textCard(QStringLiteral("Text in image"), true, &ocrExpanded_, &Bookmark::ocrText);
    column->addWidget(ocr_.section);
    transcript_ = textCard(QStringLiteral("Transcript"), false, &transcriptExpanded_, &Bookmark::transcript);
    column->addWidget(transcript_.section);

    // 11. Note.
    auto* noteField = new PanelCard(8, field());
    auto* noteColumn = new QVBoxLayout(noteField);
    noteColumn->setContentsMargins(5, 0, 5, 0);
    note_ = new QPlainTextEdit(noteField);
    note_->setFrameShape(QFrame::NoFrame);
    note_->setFont(uiFont(11.5));
    note_->setPlaceholderText(QStringLiteral("Add a note…"));
    note_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    note_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    note_->viewport()->setAutoFillBackground(false);
    note_->setAutoFillBackground(false);
    // The panel is dark in both appearances: the note's own colours, which a palette the application
    // sets later does not reach through the style sheet.
    note_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: rgba(255, 255, 255, 230); }"));
    QPalette notePalette = note_->palette();
    notePalette.setColor(QPalette::Text, white(0.9));
    notePalette.setColor(QPalette::PlaceholderText, white(0.3));
    note_->setPalette(notePalette);
    note_->setTabChangesFocus(true);
    noteColumn->addWidget(note_);
    column->addWidget(section(QStringLiteral("Note"), noteField));
    connect(note_, &QPlainTextEdit::textChanged, this, [this] {
        // Only edits get here: loading a note blocks the signal.
        noteDraft_ = note_->toPlainText();
        fitNoteHeight();
        if (bookmark_)
            state_.setNote(bookmark_->id, noteDraft_);
    });
    fitNoteHeight();

    // 12. Reprocess.
    reprocess_ = new PanelButton(reprocessLook(false), content);
    reprocess_->setToolTip(QStringLiteral("Re-runs OCR, category, tags and summary for this post"));
    column->addWidget(reprocess_);
    connect(reprocess_, &QAbstractButton::clicked, this, [this] {
        if (bookmark_)
            state_.reclassify(bookmark_->id);
    });

    // 13. Statistics and age.
    statsRow_ = new QWidget(content);
    row(statsRow_, 10);
    column->addWidget(statsRow_);
    column->addStretch(1);

    scroll_->setWidget(content);
}

void ViewerDetailsPanel::setContent(const Bookmark& bookmark, const std::optional<MediaItem>& media)
{
    const bool newPost = !bookmark_ || bookmark_->id != bookmark.id;
    bookmark_ = bookmark;
    media_ = media;
    if (newPost) {
        noteDraft_ = bookmark.note.value_or(QString());
        {
            const QSignalBlocker quiet(note_);
            note_->setPlainText(noteDraft_);
        }
        fitNoteHeight();
        showOriginal_ = false;
        ocrExpanded_ = false;
        transcriptExpanded_ = false;
        scroll_->verticalScrollBar()->setValue(0);
    }
    translation_->show(bookmark);
    refresh();
}

QString ViewerDetailsPanel::badgeText() const
{
    return badge_->text();
}

void ViewerDetailsPanel::refreshPreview()
{
    auto* frame = static_cast<PreviewFrame*>(preview_);
    if (!media_) {
        preview_->hide();
        return;
    }
    badge_->setText(InspectorRules::hasPlayBadge(*media_) ? QStringLiteral("MP4") : QStringLiteral("IMG"));
    frame->ratio = InspectorRules::tileAspect(*media_);
    previewImage_->setSource(media_->localPath.value_or(QString()), media_->url, previewMaxPixel);
    preview_->show();
    frame->place();
}

void ViewerDetailsPanel::refreshText()
{
    if (!bookmark_)
        return;
    const Bookmark& post = *bookmark_;
    postSection_->setVisible(!post.cleanText().isEmpty());
    const InspectorRules::ShownText shown = InspectorRules::shownText(
        post, state_.translateEnabled(), state_.translateTarget(), showOriginal_, translation_->isRunning());
    postText_->setText(shown.text);
    bannerRow_->setVisible(shown.below == InspectorRules::TextNote::banner);
    translatingRow_->setVisible(shown.below == InspectorRules::TextNote::translating);
    bannerLabel_->setText(InspectorRules::bannerLabel(post, showOriginal_));
    bannerButton_->setLabel(InspectorRules::bannerButton(showOriginal_));
}

void ViewerDetailsPanel::refreshTextCard(const TextCard& card, const std::optional<QString>& text, bool expanded)
{
    const bool shown = text && !text->isEmpty();
    card.section->setVisible(shown);
    if (!shown)
        return;
    card.text->setText(*text);
    const bool offers = InspectorRules::offersExpand(*text);
    card.more->setVisible(offers);
    card.more->setLabel(InspectorRules::expandTitle(expanded));
    if (expanded || !offers) {
        card.text->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        const int lines = InspectorRules::collapsedLines;
        card.text->setMaximumHeight(int(std::ceil(card.text->fontMetrics().lineSpacing() * lines)));
    }
}

void ViewerDetailsPanel::refreshChips(FlowLayout* flow, QList<QWidget*>& chips, const QStringList& texts,
                                      const QString& symbol)
{
    qDeleteAll(chips);
    chips.clear();
    QWidget* owner = flow->parentWidget();
    for (const QString& text : texts) {
        auto* chip = new PanelChip(symbol, symbol.isEmpty() ? QStringLiteral("#") + text : text, owner);
        flow->addWidget(chip);
        chips.append(chip);
    }
}

void ViewerDetailsPanel::refresh()
{
    if (!bookmark_)
        return;
    const Bookmark& post = *bookmark_;
    refreshPreview();
    refreshText();

    urlLabel_->setText(post.url);

    avatar_->setAuthor(post.author, 32);
    authorName_->setText(InspectorRules::authorName(post.author));
    handle_->setVisible(!post.author.handle.isEmpty());
    handle_->setText(InspectorRules::handleText(post.author.handle));

    const std::optional<Category> category = state_.category(post.categoryId);
    categoryChip_->setVisible(category.has_value());
    uncategorized_->setVisible(!category);
    if (category)
        categoryChip_->setCategory(*category);
    const std::optional<QString> caption = CategoryCaptionText::caption(post);
    captionRow_->setVisible(caption.has_value());
    if (caption) {
        captionSymbol_->setSymbol(InspectorRules::captionSymbol(post));
        captionText_->setText(*caption);
    }

    tagsSection_->setVisible(!post.tags.isEmpty());
    if (shownTags_ != post.tags) {
        refreshChips(tagsFlow_, tagChips_, post.tags, QString());
        shownTags_ = post.tags;
    }
    visionSection_->setVisible(!post.visionLabels.isEmpty());
    if (shownLabels_ != post.visionLabels) {
        refreshChips(visionFlow_, visionChips_, post.visionLabels, QStringLiteral("eye"));
        shownLabels_ = post.visionLabels;
    }

    const bool hasSummary = post.summary && !post.summary->isEmpty();
    summarySection_->setVisible(hasSummary);
    if (hasSummary)
        summary_->setText(*post.summary);

    refreshTextCard(ocr_, post.ocrText, ocrExpanded_);
    refreshTextCard(transcript_, post.transcript, transcriptExpanded_);

    const bool busy = InspectorRules::isAnalysing(post);
    reprocess_->setLook(reprocessLook(busy));
    reprocess_->setLabel(busy ? QStringLiteral("Processing…") : QStringLiteral("Reprocess with AI"));
    reprocess_->setEnabled(!busy);

    auto* statsLayout = static_cast<QHBoxLayout*>(statsRow_->layout());
    qDeleteAll(stats_);
    stats_.clear();
    delete age_;
    age_ = nullptr;
    while (QLayoutItem* item = statsLayout->takeAt(0))
        delete item;
    for (const InspectorRules::Stat& stat : InspectorRules::stats(post)) {
        auto* label = new PanelStat(stat.symbol, stat.value, statsRow_);
        statsLayout->addWidget(label);
        stats_.append(label);
    }
    statsLayout->addStretch(1);
    if (post.createdAt) {
        age_ = panelLabel(relativeText(*post.createdAt, QDateTime::currentDateTime()), 10.5, QFont::Normal, 0.55, statsRow_);
        statsLayout->addWidget(age_);
    }
}

void ViewerDetailsPanel::fitNoteHeight()
{
    const double documentHeight = note_->document()->size().height() * note_->fontMetrics().lineSpacing()
        + note_->contentsMargins().top() + note_->contentsMargins().bottom() + 8;
    note_->setFixedHeight(int(std::clamp(documentHeight, noteMinHeight, noteMaxHeight)));
}

void ViewerDetailsPanel::chooseCategory()
{
    if (!bookmark_)
        return;
    QMenu menu(this);
    const QString id = bookmark_->id;
    CategoryPickerMenuItems::fill(menu, state_, bookmark_->categoryId,
                                  [this, id](const std::optional<QString>& categoryId) { state_.setCategory(id, categoryId); });
    menu.exec(categoryButton_->mapToGlobal(QPoint(0, categoryButton_->height())));
}

void ViewerDetailsPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(panelBackground));
    painter.fillRect(QRect(0, 0, 1, height()), white(0.06));
}

} // namespace tallowpin
