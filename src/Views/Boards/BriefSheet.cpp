/*
 * Fetches a board's posts, has a brief written from them and shows it in a dialog that switches
 * between a spinner page, the brief and an empty page. Control runs from showEvent, which resets
 * the state, to generate, whose two asynchronous steps land in showMembers and showBrief. Both
 * store their result and call refresh, which derives labels, buttons, swatches and page from the
 * fields. The counter run_ ties a result to the showing that asked for it: showEvent and done
 * raise it, and a continuation holding an older number returns at once.
 */
#include "Views/Boards/BriefSheet.h"

#include "App/AppState.h"
#include "App/CategoryBoardActions.h"
#include "App/BriefExport.h"
#include "Platform/Delivery.h"
#include "Platform/Platform.h"
#include "Views/Boards/SheetParts.h"
#include "Views/Components/SectionCaption.h"
#include "Views/Components/Surface.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Components/Divider.h"
#include "Views/Components/PaintedWidget.h"
#include "Views/Components/Spinner.h"
#include "Views/Components/SymbolView.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/IconMap.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace tallowpin {

namespace {

constexpr int sheetWidth = 520;
constexpr int sheetHeight = 560;
constexpr int swatchWidth = 52;
constexpr int swatchHeight = 40;

QFont monospaced(double points)
{
    QFont font = uiFont(points);
    font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    font.setStyleHint(QFont::Monospace);
    return font;
}

// One palette colour: a rounded sample with a hairline border and its hex text under it. A click
// anywhere on it copies the text.
class ColourSwatch : public PaintedWidget {
public:
    ColourSwatch(const QString& hex, std::function<void(const QString&)> clicked)
        : hex_(hex), clicked_(std::move(clicked))
    {
        setObjectName(hex);
        setCursor(Qt::PointingHandCursor);
        setToolTip(hex.toHtmlEscaped());
        // The height is the sample, a gap of 4 and one line of the hex font, so the text that
        // paintEvent draws from y = 44 just fits. Changing the gap or the font size here means
        // changing it there too.
        setFixedSize(swatchWidth, swatchHeight + 4 + QFontMetrics(monospaced(9)).height());
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acting on release inside the bounds lets the user back out of a click by dragging off
        // the swatch before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            clicked_(hex_);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF sample(0, 0, swatchWidth, swatchHeight);
        QPainterPath path;
        path.addRoundedRect(sample, 7, 7);
        p.fillPath(path, hexColor(hex_));
        QPainterPath edge;
        // A one-point pen is centred on its path, so the path is inset by half a point to keep the
        // whole stroke inside the sample. The radius shrinks by the same half, from 7 to 6.5, so
        // that both curves stay parallel.
        edge.addRoundedRect(sample.adjusted(0.5, 0.5, -0.5, -0.5), 6.5, 6.5);
        p.setPen(QPen(Theme::border().resolve(palette()), 1));
        p.drawPath(edge);
        p.setFont(monospaced(9));
        p.setPen(Theme::textSecondary().resolve(palette()));
        p.drawText(QRectF(0, swatchHeight + 4, width(), height() - swatchHeight - 4), Qt::AlignLeft | Qt::AlignTop,
                   hex_);
    }

private:
    QString hex_;
    std::function<void(const QString&)> clicked_;
};

// Plain text, selectable, with 3 points between lines, as tall as its text at the width it gets
// (the sheet's scroll view scrolls it).
class PlainTextBlock : public QTextEdit {
public:
    PlainTextBlock()
    {
        setReadOnly(true);
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        QPalette colours = palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        setPalette(colours);
        // The document reports a new size whenever its text or wrapping width changes, and the
        // widget takes that height, rounded up plus one: a document 100.2 high gives 101 + 1 =
        // 102. With both scroll bars off, text beyond the widget's height could not be reached by
        // a bar of its own.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this](const QSizeF& size) { setFixedHeight(int(std::ceil(size.height())) + 1); });
    }

    // Hides QTextEdit::setText, which is not virtual and may read its argument as HTML. Call it
    // through a PlainTextBlock pointer, or the text loses both its literal reading and its line
    // spacing.
    void setText(const QString& text)
    {
        setPlainText(text);
        // The spacing belongs to the text blocks present when it is merged, so it has to be
        // applied after setPlainText has created them, and again for each new text.
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        QTextBlockFormat spacing;
        spacing.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
        all.mergeBlockFormat(spacing);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The text colour follows the appearance, resolved against the application's palette.
        const QColor wanted = Theme::textPrimary().resolve(this);
        // Setting a palette asks for another repaint, so it happens only when the colour really
        // differs; doing it on each paint would keep the widget repainting.
        if (palette().color(QPalette::Text) != wanted) {
            QPalette colours = palette();
            colours.setColor(QPalette::Text, wanted);
            setPalette(colours);
        }
        QTextEdit::paintEvent(event);
    }
};

QPushButton* footerButton(const QString& text, const QString& symbol)
{
    auto* button = new QPushButton(IconMap::icon(symbol, QColor(), 14), text);
    button->setFont(uiFont(12, QFont::Medium));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return could then
    // trigger a copy or an export that nobody asked for.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}   // namespace

// Builds all the widgets once and leaves their changing content to refresh. No work starts here:
// the board is read for the first title, and showEvent reads it again before generate uses it.
BriefSheet::BriefSheet(AppState& state, QWidget* parent, std::shared_ptr<LanguageModel> model)
    : QDialog(parent), state_(state), model_(model ? std::move(model) : state.viewServices().language),
      board_(state.briefBoard())
{
    setWindowTitle(QStringLiteral("Design Brief"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->setSpacing(8);
    header->addWidget(new SymbolView(QStringLiteral("wand.and.stars"), 14, QColor(Theme::boardPurple)));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    title_ = new ThemedLabel(QString(), uiFont(14, QFont::DemiBold), Theme::textPrimary());
    title_->setObjectName(QStringLiteral("title"));
    subtitle_ = new ThemedLabel(QString(), uiFont(11), Theme::textSecondary());
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    auto* close = new SymbolButton(QStringLiteral("xmark.circle.fill"), 15, SymbolButton::Look::sheet());
    close->setObjectName(QStringLiteral("close"));
    close->setToolTip(QStringLiteral("Close"));
    // Rejecting ends in done, which also invalidates the results still under way, so the close
    // button needs no cleanup of its own.
    connect(close, &SymbolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);

    // Content: working, the brief, or nothing.
    content_ = new QStackedWidget;
    auto* working = new QWidget;
    auto* workingLayout = new QVBoxLayout(working);
    workingLayout->setSpacing(10);
    workingLayout->addStretch(1);
    auto* spinner = new Spinner(18);
    spinner->setSide(22);
    workingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* workingText = new ThemedLabel(QStringLiteral("Extracting palette and writing the brief…"), uiFont(12),
                                        Theme::textSecondary());
    workingLayout->addWidget(workingText, 0, Qt::AlignHCenter);
    workingLayout->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the viewport's width independent of the text's length.
    // Otherwise the bar's appearance could narrow the text, rewrap it and change the very height
    // that called for the bar.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(14, 14, 14, 14);
    pageLayout->setSpacing(14);

    paletteSection_ = new QWidget;
    auto* paletteLayout = new QVBoxLayout(paletteSection_);
    paletteLayout->setContentsMargins(0, 0, 0, 0);
    paletteLayout->setSpacing(7);
    paletteLayout->addWidget(new SectionCaption(QStringLiteral("PALETTE"), SectionCaption::Look::sheet()));
    swatchRow_ = new QHBoxLayout;
    swatchRow_->setSpacing(8);
    // This stretch keeps the swatches to the left and stays the last item of the row. refresh
    // relies on it: it removes items until one is left and inserts the new swatches in front of
    // it.
    swatchRow_->addStretch(1);
    paletteLayout->addLayout(swatchRow_);
    pageLayout->addWidget(paletteSection_);

    auto* briefSection = new QVBoxLayout;
    briefSection->setSpacing(7);
    briefSection->addWidget(new SectionCaption(QStringLiteral("BRIEF"), SectionCaption::Look::sheet()));
    auto* briefPanel = new Surface(Theme::cardSecondary(), 9);
    auto* briefPanelLayout = new QVBoxLayout(briefPanel);
    briefPanelLayout->setContentsMargins(10, 10, 10, 10);
    auto* markdown = new PlainTextBlock;
    markdown->setObjectName(QStringLiteral("markdown"));
    markdown->setFont(monospaced(12));
    // The field has the base type because PlainTextBlock is local to this source file. refresh
    // casts it back, which holds as long as this is the one place that assigns it.
    markdown_ = markdown;
    briefPanelLayout->addWidget(markdown_);
    briefSection->addWidget(briefPanel);
    pageLayout->addLayout(briefSection);
    pageLayout->addStretch(1);
    scroll->setWidget(page);
    // QScrollArea::setWidget switches the page's background filling on, so it has to be switched
    // off again after that call; the earlier setting alone would not last.
    page->setAutoFillBackground(false);   // the sheet's own colour shows through

    // The order of these three calls fixes the page numbers that refresh selects and contentPage
    // reports: 0 working, 1 the brief, 2 the empty page.
    content_->addWidget(working);
    content_->addWidget(scroll);
    content_->addWidget(new QWidget);

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->setSpacing(10);
    footer->addStretch(1);
    copy_ = footerButton(QStringLiteral("Copy Brief"), QStringLiteral("doc.on.doc"));
    export_ = footerButton(QStringLiteral("Export Brief Folder"), QStringLiteral("square.and.arrow.up"));
    connect(copy_, &QPushButton::clicked, this, &BriefSheet::copyBrief);
    connect(export_, &QPushButton::clicked, this, &BriefSheet::exportBriefFolder);
    footer->addWidget(copy_);
    footer->addWidget(export_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(new Divider(0.5));
    layout->addWidget(content_, 1);
    layout->addWidget(new Divider(0.5));
    layout->addLayout(footer);

    // With loading_ still true and no members or brief, this first pass selects the spinner page
    // and disables both footer buttons.
    refresh();
}

QLabel* BriefSheet::titleLabel() const
{
    return title_;
}

QLabel* BriefSheet::subtitleLabel() const
{
    return subtitle_;
}

int BriefSheet::contentPage() const
{
    return content_->currentIndex();
}

QList<QWidget*> BriefSheet::swatches() const
{
    QList<QWidget*> list;
    for (int i = 0; i < swatchRow_->count(); ++i) {
        // The trailing stretch is a layout item without a widget, so it is passed over and the
        // list holds just the swatches.
        if (QWidget* widget = swatchRow_->itemAt(i)->widget())
            list.append(widget);
    }
    return list;
}

void BriefSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. The brief on display is kept then, instead of being thrown away and written again.
    if (event->spontaneous())
        return;
    // Every showing starts afresh, with the board asked for now.
    ++run_;
    board_ = state_.briefBoard();
    brief_.reset();
    members_.clear();
    membersLoaded_ = false;
    loading_ = true;
    refresh();
    generate();
}

// Accepting and rejecting both pass through here, so raising the counter in this one place covers
// either way of closing.
void BriefSheet::done(int result)
{
    ++run_;   // whatever is still on its way is dropped
    QDialog::done(result);
}

void BriefSheet::generate()
{
    // Returning here leaves loading_ true, as showEvent set it, so the spinner page stays up.
    if (!board_ || !state_.hasLibrary())
        return;
    // The number is copied so that the continuations can compare it later. If the first showing
    // has run 1, closing makes it 2 and the next showing 3, so a late answer for run 1 matches
    // neither.
    const quint64 run = run_;
    // The state outlives every sheet, so it carries the continuations; a sheet closed (or deleted)
    // meanwhile drops what arrives. Each step acts once per showing, so a continuation that runs
    // twice does nothing more.
    const QPointer<BriefSheet> self(this);
    after(&state_, state_.categoriesAndBoards().boardMembers(board_->id, memberLimit))
        .next([self, run](const QList<Bookmark>& members) {
            // The pointer is tested first because the other two conditions read members of the
            // sheet. membersLoaded_ stops a repeated delivery from asking the model for a second
            // brief.
            if (!self || run != self->run_ || self->membersLoaded_)
                return;
            self->membersLoaded_ = true;
            // Showing the members before the model is asked puts the number of posts in the
            // subtitle and enables the export while the brief is still being written.
            self->showMembers(members);
            // board_ can be dereferenced here without a new test: it was set when generate began,
            // and showEvent, which alone replaces it, raises run_ at the same time.
            after(&self->state_, Moodboard::generateBrief(self->board_->name, self->members_, self->model_))
                .next([self, run](const Moodboard::Brief& brief) {
                    // showBrief clears loading_, so a second delivery within the same showing ends
                    // here.
                    if (!self || run != self->run_ || !self->loading_)
                        return;
                    self->showBrief(brief);
                });
        });
}

void BriefSheet::showMembers(const QList<Bookmark>& members)
{
    members_ = members;
    refresh();
}

void BriefSheet::showBrief(const Moodboard::Brief& brief)
{
    brief_ = brief;
    loading_ = false;
    refresh();
    // Emitted after refresh, so a listener already finds the brief page selected and the swatches
    // in place.
    emit briefShown();
}

// Brings every changing widget in line with the fields and may be called at any time. Whoever
// changes board_, members_, brief_ or loading_ has to call it afterwards.
void BriefSheet::refresh()
{
    title_->setText(QStringLiteral("Design Brief — ") + (board_ ? board_->name : QString()));
    subtitle_->setText(QString::number(members_.size())
                       + QStringLiteral(" designs analyzed · paste the brief into any AI tool"));
    copy_->setEnabled(brief_.has_value());
    // The export needs members but no finished brief, so this button can come alive before the
    // copy button does.
    export_->setEnabled(!members_.isEmpty());

    // Taking the first item until one remains spares the trailing stretch: five swatches and the
    // stretch make six items and five rounds. Deleting a layout item does not delete its widget,
    // so both are deleted.
    while (swatchRow_->count() > 1) {
        QLayoutItem* item = swatchRow_->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (brief_) {
        for (qsizetype i = 0; i < brief_->palette.size(); ++i) {
            swatchRow_->insertWidget(
                int(i), new ColourSwatch(brief_->palette[i], [this](const QString& hex) { copyColour(hex); }));
        }
        // A brief without colours hides the whole section, caption included, rather than leaving
        // an empty row.
        paletteSection_->setVisible(!brief_->palette.isEmpty());
        static_cast<PlainTextBlock*>(markdown_)->setText(brief_->markdown);
    }
    content_->setCurrentIndex(loading_ ? 0 : brief_ ? 1 : 2);
}

void BriefSheet::copyColour(const QString& hex)
{
    state_.platform().copyText(hex);
    state_.showToast(QStringLiteral("paintpalette"), hex + QStringLiteral(" copied"));
}

void BriefSheet::copyBrief()
{
    // The method is public and can be called while the button is disabled, so it checks for a
    // brief itself.
    if (!brief_)
        return;
    state_.platform().copyText(brief_->markdown);
    state_.showToast(QStringLiteral("doc.on.doc"), QStringLiteral("Brief copied as Markdown"));
}

void BriefSheet::exportBriefFolder()
{
    if (!board_ || members_.isEmpty())
        return;
    // brief_ is handed over as an optional and may still be empty, since the export is open as
    // soon as the members are there.
    BriefExport::run(state_, *board_, brief_, members_);
}

void BriefSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The colour is resolved on each paint, so a change of palette shows at the next repaint. The
    // scroll area and its page leave their background unfilled and let this fill through.
    p.fillRect(rect(), Theme::card().resolve(palette()));
}

}   // namespace tallowpin
