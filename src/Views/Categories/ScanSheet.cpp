/*
 * Runs a similarity scan for one category and lets the user pick which of the found posts to move
 * into it. The first show event starts the scan, whose result goes into the model; the model
 * preselects the strong matches and announces the selection, which refreshes the footer. The
 * delegate paints rows straight from the model, and a click on a row toggles its tick there. The
 * ticked ids in the model are the one record of the choice: the footer counts them and the move
 * button hands them to the application state before closing the sheet.
 */
#include "Views/Categories/ScanSheet.h"

#include "App/CategoryBoardActions.h"

#include "Media/ThumbnailLoader.h"
#include "Platform/Delivery.h"
#include "Views/Categories/CategoryButtons.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Components/Painting.h"
#include "Views/IconMap.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tallowpin {

namespace {

constexpr int sheetWidth = 560;
constexpr int sheetHeight = 540;

// Plain text is forced because some labels contain category names, which could otherwise be read
// as rich text. The colour goes into the label's own palette and stays as resolved at creation.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}   // namespace

// ---- model ----

void ScanCandidateModel::setCandidates(const QList<AppState::ScanCandidate>& candidates)
{
    beginResetModel();
    candidates_ = candidates;
    // Ticks from an earlier result are dropped, so the selection can't hold ids that are no longer
    // listed.
    selected_.clear();
    for (const AppState::ScanCandidate& candidate : candidates_) {
        if (candidate.score >= preselectThreshold)
            selected_.insert(candidate.bookmark.id);
    }
    endResetModel();
    // Sent after the reset has ended, so that listeners read the new candidates and the new ticks
    // together.
    emit selectionChanged();
}

void ScanCandidateModel::toggle(int row)
{
    // Covers the row of an invalid index, which is -1, as well as a row past the end.
    if (row < 0 || row >= candidates_.size())
        return;
    const QString& id = candidates_[row].bookmark.id;
    // The set's remove tells whether the id was there: if it was, the row is now unticked,
    // otherwise the id is added.
    if (!selected_.remove(id))
        selected_.insert(id);
    const QModelIndex changed = index(row);
    // Two signals with different listeners: dataChanged makes the view repaint this row,
    // selectionChanged brings the footer's count and button up to date.
    emit dataChanged(changed, changed, {SelectedRole});
    emit selectionChanged();
}

int ScanCandidateModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, meaning a row, has no children.
    return parent.isValid() ? 0 : int(candidates_.size());
}

QVariant ScanCandidateModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= candidates_.size())
        return {};
    const AppState::ScanCandidate& candidate = candidates_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return postText(candidate.bookmark);
    case ScoreRole:
        return candidate.score;
    case SelectedRole:
        return selected_.contains(candidate.bookmark.id);
    case IdRole:
        return candidate.bookmark.id;
    default:
        return {};
    }
}

QString ScanCandidateModel::percentText(double score)
{
    // Truncation keeps the badge in step with the tick: 0.548 gives 54.8 and shows as "54%".
    // Rounded, it would read "55%" on a row that stayed below the 0.55 threshold.
    return QString::number(static_cast<long long>(std::trunc(score * 100))) + QLatin1Char('%');
}

QString ScanCandidateModel::postText(const Bookmark& bookmark)
{
    const QString clean = bookmark.cleanText();
    return clean.isEmpty() ? QStringLiteral("@") + bookmark.author.handle : clean;
}

// ---- delegate ----

ScanCandidateDelegate::ScanCandidateDelegate(ThumbnailLoader& loader, QObject* parent)
    : QStyledItemDelegate(parent), loader_(loader)
{}

QSize ScanCandidateDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height is the same for every row, which the view's uniform item sizes depend on; the
    // width is whatever the view offers.
    return QSize(option.rect.width(), rowHeight);
}

void ScanCandidateDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The delegate needs the candidate itself, not just its roles, so it works only when the view
    // is set directly on this model. Behind a proxy model the cast fails and the row stays blank.
    const auto* model = qobject_cast<const ScanCandidateModel*>(index.model());
    if (!model)
        return;
    const AppState::ScanCandidate& candidate = model->candidates().at(index.row());
    const bool selected = model->selected().contains(candidate.bookmark.id);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The bottom 2 pixels of the 56 stay unpainted as the gap to the next row, which leaves 54 for
    // the row.
    const QRectF row = QRectF(option.rect).adjusted(0, 0, 0, -2);
    const QColor accent = Theme::accent().resolve(*painter);
    const QColor secondary = Theme::textSecondary().resolve(*painter);
    if (selected) {
        QPainterPath fill;
        fill.addRoundedRect(row, 8, 8);
        painter->fillPath(fill, withOpacity(accent, 0.07));
    }
    // With 6 taken off at the top and bottom, 42 of the 54 remain, exactly the height of the
    // thumbnail. From here x moves right past each element as it is placed.
    const QRectF inner = row.adjusted(6, 6, -6, -6);
    double x = inner.left();
    // The tick.
    const double tick = IconMap::glyphSide(15);
    IconMap::paintIcon(*painter, QRectF(x, inner.center().y() - tick / 2, tick, tick),
                       selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 15,
                       selected ? accent : withOpacity(secondary, 0.5));
    x += tick + 10;
    // The thumbnail, or a tile for a post without media.
    const QRectF thumb(x, inner.center().y() - 21, 42, 42);
    QPainterPath clip;
    clip.addRoundedRect(thumb, 6, 6);
    if (!candidate.bookmark.media.isEmpty()) {
        const MediaItem& first = candidate.bookmark.media.first();
        // Only the first media item is shown, and an absent local path is passed as an empty
        // string. When the loader later reports a loaded image, the sheet repaints the list and
        // this line asks again.
        const QImage image = loader_.image({first.localPath.value_or(QString()), first.url, thumbnailPixels});
        // The inner save and restore confine the rounded clip to the thumbnail; without them the
        // badge and the text would be clipped away.
        painter->save();
        painter->setClipPath(clip);
        Paint::paintThumbnail(*painter, thumb, image, Qt::KeepAspectRatioByExpanding);
        painter->restore();
    } else {
        painter->fillPath(clip, Theme::pillTrack().resolve(*painter));
        IconMap::paintIcon(*painter, thumb, QStringLiteral("text.alignleft"), 12, secondary);
    }
    x += 42 + 10;
    // The badge, right-aligned.
    const QString percent = ScanCandidateModel::percentText(candidate.score);
    const bool strong = candidate.score >= ScanCandidateModel::preselectThreshold;
    const QFont badgeFont = uiFont(10.5, QFont::DemiBold);
    const QFontMetricsF badgeMetrics(badgeFont);
    const QSizeF badgeSize(badgeMetrics.horizontalAdvance(percent) + 14, badgeMetrics.height() + 6);
    const QRectF badge(inner.right() - badgeSize.width(), inner.center().y() - badgeSize.height() / 2,
                       badgeSize.width(), badgeSize.height());
    Paint::paintCapsule(*painter, badge, strong ? withOpacity(accent, 0.12) : Theme::pillTrack().resolve(*painter));
    painter->setFont(badgeFont);
    painter->setPen(strong ? accent : secondary);
    painter->drawText(badge, Qt::AlignCenter, percent);
    // The text: two lines at most, then the handle.
    const QRectF textArea(x, inner.top(), badge.left() - 6 - x, inner.height());
    const QFont textFont = uiFont(11.5);
    const QFont handleFont = uiFont(10);
    const QFontMetricsF textMetrics(textFont);
    const QFontMetricsF handleMetrics(handleFont);
    QString text = ScanCandidateModel::postText(candidate.bookmark);
    // A newline would start a line of its own when drawn and upset the two-line limit measured
    // below.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter->setFont(textFont);
    painter->setPen(Theme::textPrimary().resolve(*painter));
    const double lineHeight = textMetrics.lineSpacing();
    QTextOption wrap;
    // The same wrapping serves the measuring and the drawing, so the breaks agree. A word wider
    // than the line, such as a long link, may break anywhere.
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Cut to what two lines hold, with "…" at the end of the second.
    QString shown = text;
    int lines = 1;
    {
        QTextLayout layout(text, textFont);
        layout.setTextOption(wrap);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        if (first.isValid()) {
            // The first line needs its width before the second is created, since the second begins
            // where the first ends.
            first.setLineWidth(textArea.width());
            QTextLine second = layout.createLine();
            // There is a second line only if text is left over; otherwise the text is shown whole
            // and counts as one line.
            if (second.isValid()) {
                second.setLineWidth(textArea.width());
                lines = 2;
                const int start = second.textStart();
                // The first line is kept as it is and all the rest is elided to one line's width.
                // If the second line starts at character 40, characters 0 to 39 stay and the text
                // from 40 on is shortened.
                shown = text.left(start) + textMetrics.elidedText(text.mid(start), Qt::ElideRight, textArea.width());
            }
        }
        layout.endLayout();
    }
    const double textHeight = lines * lineHeight;
    // Text and handle are centred as one block, so a short post doesn't stick to the top. With a
    // line spacing of 14 and a handle height of 12, two lines make 28 + 2 + 12 = 42, and one line
    // makes 28.
    const double blockHeight = textHeight + 2 + handleMetrics.height();
    const double top = inner.center().y() - blockHeight / 2;
    painter->drawText(QRectF(textArea.left(), top, textArea.width(), textHeight), shown, wrap);
    painter->setFont(handleFont);
    painter->setPen(secondary);
    painter->drawText(QRectF(textArea.left(), top + textHeight + 2, textArea.width(), handleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      handleMetrics.elidedText(QStringLiteral("@") + candidate.bookmark.author.handle, Qt::ElideRight,
                                               textArea.width()));
    painter->restore();
}

// ---- sheet ----

ScanSheet::ScanSheet(AppState& state, const Category& target, QWidget* parent)
    : ScanSheet(state, target, *state.viewServices().thumbnails, parent)
{}

// The state and the loader are held by reference and must outlive the sheet, while the target is a
// copy. The title and the empty text are composed once here; the progress and footer texts are
// refreshed by signals.
ScanSheet::ScanSheet(AppState& state, const Category& target, ThumbnailLoader& loader, QWidget* parent)
    : QDialog(parent), state_(state), target_(target), loader_(loader)
{
    setWindowTitle(titleText());
    // The fixed size keeps the sheet steady when the content switches between its three pages.
    setFixedSize(sheetWidth, sheetHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->setSpacing(8);
    auto* symbol = new SymbolButton(QStringLiteral("sparkle.magnifyingglass"), 14,
                                    SymbolButton::Look::tileFrame(QSizeF(20, 20)), this);
    symbol->setFixedColor(hexColor(target.colorHex));
    // A button serves as a mere picture here, so the mouse passes through it. The tray on the
    // empty page does the same.
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->addWidget(symbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    QLabel* title = plainLabel(titleText(), uiFont(14, QFont::DemiBold), Theme::textPrimary().resolve(this), this);
    title->setObjectName(QStringLiteral("scanTitle"));
    titles->addWidget(title);
    titles->addWidget(plainLabel(QStringLiteral("Best matches are preselected — review and move them."), uiFont(11),
                                 Theme::textSecondary().resolve(this), this));
    header->addLayout(titles, 1);
    auto* close =
        new SymbolButton(QStringLiteral("xmark.circle.fill"), 15, SymbolButton::Look::tileFrame(QSizeF(22, 22)), this);
    close->setToolTip(QStringLiteral("Close"));
    QObject::connect(close, &SymbolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(sheetDivider(this));

    // Content: loading, empty, list.
    stack_ = new QStackedWidget(this);
    auto* loadingPage = new QWidget(stack_);
    auto* loadingColumn = new QVBoxLayout(loadingPage);
    loadingColumn->addStretch();
    auto* spinner = new QProgressBar(loadingPage);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator, as the progress comes
    // as text and not as a fraction.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingColumn->addSpacing(10);
    progress_ = plainLabel(QString(), uiFont(12), Theme::textSecondary().resolve(this), loadingPage);
    progress_->setAlignment(Qt::AlignCenter);
    loadingColumn->addWidget(progress_, 0, Qt::AlignHCenter);
    loadingColumn->addStretch();
    stack_->addWidget(loadingPage);

    auto* emptyPage = new QWidget(stack_);
    auto* emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->addStretch();
    auto* tray = new SymbolButton(QStringLiteral("tray"), 24, SymbolButton::Look::tileFrame(QSizeF(36, 36)), emptyPage);
    tray->setColor(Theme::textSecondary(), 0.5);
    tray->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyColumn->addWidget(tray, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(8);
    QLabel* empty = plainLabel(emptyText(), uiFont(12), Theme::textSecondary().resolve(this), emptyPage);
    empty->setObjectName(QStringLiteral("scanEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    emptyColumn->addWidget(empty);
    emptyColumn->addStretch();
    stack_->addWidget(emptyPage);

    auto* listPage = new QWidget(stack_);
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(10, 10, 10, 10);
    list_ = new QListView(listPage);
    listColumn->addWidget(list_);
    list_->setModel(&model_);
    // The view doesn't take ownership of its delegate, so the list is made its parent as well. The
    // model is a member of the sheet.
    list_->setItemDelegate(new ScanCandidateDelegate(loader_, list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    // The view's own selection is off because the ticks live in the model, by post id.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->viewport()->setAutoFillBackground(false);
    list_->setMouseTracking(true);
    QObject::connect(list_, &QListView::clicked, this,
                     [this](const QModelIndex& index) { model_.toggle(index.row()); });
    // With the viewport as context, the connection ends when the viewport is destroyed, though the
    // loader lives on.
    QObject::connect(&loader_, &ThumbnailLoader::loaded, list_->viewport(), [this] { list_->viewport()->update(); });
    stack_->addWidget(listPage);
    column->addWidget(stack_, 1);
    column->addWidget(sheetDivider(this));

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 14, 14, 14);
    footer_ = plainLabel(QString(), uiFont(11.5), Theme::textSecondary().resolve(this), this);
    footer->addWidget(footer_);
    footer->addStretch();
    auto* cancel = new QToolButton(this);
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setAutoRaise(true);
    cancel->setFont(uiFont(12, QFont::Medium));
    cancel->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; }").arg(Theme::textSecondary().resolve(this).name()));
    QObject::connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    move_ = new PrimaryButton(moveText(), PrimaryButton::Look::compact(), this);
    QObject::connect(move_, &PrimaryButton::clicked, this, [this] {
        // The button is already disabled while nothing is ticked; this check also keeps an empty
        // set from reaching the move.
        if (model_.selected().isEmpty())
            return;
        state_.categoriesAndBoards().moveScanned(model_.selected(), target_);
        accept();
    });
    footer->addWidget(move_);
    column->addLayout(footer);

    QObject::connect(&model_, &ScanCandidateModel::selectionChanged, this, &ScanSheet::updateFooter);
    QObject::connect(&state_, &AppState::scanProgressChanged, this, &ScanSheet::updateProgress);
    // Both updates use widgets built above, so they come last. Until the result arrives, the
    // footer reads "0 of 0 selected" and the move button is disabled.
    updateProgress();
    updateFooter();
    stack_->setCurrentIndex(0);
}

void ScanSheet::showEvent(QShowEvent* event)
{
    // A dialog can be shown more than once; startScan makes sure that only the first time scans.
    QDialog::showEvent(event);
    startScan();
}

void ScanSheet::startScan()
{
    if (started_)
        return;
    started_ = true;
    // The scan goes on if the sheet closes meanwhile; its result then finds no sheet and is dropped.
    QPointer<ScanSheet> self(this);
    // The continuation is tied to the state, not to the sheet. The pointer turns null when the
    // sheet is deleted, and the check inside then skips the call.
    after(&state_, state_.categoriesAndBoards().computeScanCandidates(target_))
        .next([self](const QList<AppState::ScanCandidate>& candidates) {
            if (self)
                self->showCandidates(candidates);
        });
}

// Setting the model first refreshes the footer through its signal, before the page appears. Scores
// of 0.8, 0.55 and 0.4 give two ticks, "2 of 3 selected" and "Move 2 to" the target.
void ScanSheet::showCandidates(const QList<AppState::ScanCandidate>& candidates)
{
    model_.setCandidates(candidates);
    loading_ = false;
    stack_->setCurrentIndex(candidates.isEmpty() ? 1 : 2);
}

// Looks the parent up in the current categories at each call. A target without a parent id, or one
// whose parent is no longer listed, gets the plain word "parent".
QString ScanSheet::parentName() const
{
    if (target_.parentId) {
        for (const Category& category : state_.categories()) {
            if (category.id == *target_.parentId)
                return category.name;
        }
    }
    return QStringLiteral("parent");
}

QString ScanSheet::titleText() const
{
    return QStringLiteral("Scan “") + parentName() + QStringLiteral("” for ") + target_.name;
}

QString ScanSheet::progressText() const
{
    const QString& progress = state_.scanProgress();
    // A progress text from the state takes the place of the parent's name and the ellipsis; the
    // name only fills in while that text is empty.
    return QStringLiteral("Analyzing ") + (progress.isEmpty() ? parentName() + QStringLiteral("…") : progress);
}

QString ScanSheet::emptyText() const
{
    return QStringLiteral("Nothing to scan — “") + parentName() + QStringLiteral("” has no unsorted bookmarks.");
}

QString ScanSheet::footerText() const
{
    return QStringLiteral("%1 of %2 selected").arg(model_.selected().size()).arg(model_.candidates().size());
}

QString ScanSheet::moveText() const
{
    // The name is appended after the number has been filled in, so a "%1" typed into a category
    // name stays as it is.
    return QStringLiteral("Move %1 to ").arg(model_.selected().size()) + target_.name;
}

void ScanSheet::updateFooter()
{
    footer_->setText(footerText());
    move_->setText(moveText());
    move_->setEnabled(!model_.selected().isEmpty());
    // The button's text changes width with the count, as from "Move 9" to "Move 10", so the layout
    // is told to measure it again.
    move_->updateGeometry();
    list_->viewport()->update();
}

void ScanSheet::updateProgress()
{
    progress_->setText(progressText());
}

void ScanSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::card().resolve(this));
}

}   // namespace tallowpin
