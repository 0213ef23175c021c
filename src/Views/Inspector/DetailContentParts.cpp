/*
 * Paints and lays out the small widgets that the inspector and the viewer panel are assembled
 * from. Content arrives through a constructor or a setter, is kept in members and is read back
 * when the widget is measured or painted. Clicks leave as signals, so whoever connects to them
 * decides what happens. The custom-painted widgets resolve their theme colours inside paintEvent,
 * which is why a palette change needs no more than a repaint. The media preview and the
 * collapsible text are built empty and depend on a later setItem or setText call for their
 * content.
 */
#include "Views/Inspector/DetailContentParts.h"

#include "Views/Components/Painting.h"
#include "Views/Components/Spinner.h"
#include "Views/Components/SymbolButton.h"
#include "Views/IconMap.h"
#include "Views/Inspector/InspectorRules.h"
#include "Views/Inspector/InspectorWidgets.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"
#include "Views/Viewer/ViewerGeometry.h"
#include "Views/Viewer/ViewerPanelParts.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QTextDocument>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tallowpin {

namespace {

// Used for both the image clip and the border, so the two curves stay together.
constexpr double tileRadius = 10;
constexpr double tileMaxPixel = 900;
constexpr double badgePoints = 36;

// Names a family first. The style hint lets Qt substitute another fixed-width font where that
// family is not installed.
QFont monospacedFont(double points)
{
    QFont font = uiFont(points);
    font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

// The viewer panel's monospaced design: the system's fixed font at the point size.
QFont panelMonospacedFont(double points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system font arrives with its own size. Taking the size from uiFont keeps this text in
    // step with the labels around it.
    font.setPointSizeF(uiFont(points).pointSizeF());
    return font;
}

} // namespace

// ---- MediaTile ----

MediaTile::MediaTile(const MediaItem& item, ThumbnailLoader& loader, QWidget* parent)
    : ThumbnailImage(loader, parent), item_(item)
{
    setAspectMode(Qt::KeepAspectRatio);
    setSource(item.localPath.value_or(QString()), item.url, tileMaxPixel);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Pairs with the hasHeightForWidth override: the layout fixes the width first, then asks
    // heightForWidth for the height that belongs to it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(InspectorRules::hasPlayBadge(item) ? QStringLiteral("Video") : QStringLiteral("Photo"));
}

int MediaTile::heightForWidth(int width) const
{
    // Width divided by the aspect and rounded: 298 wide at an aspect of 1.5 gives 198.67, so 199.
    // The floor of 1 keeps an extremely wide item from collapsing to nothing. The division relies
    // on tileAspect returning a value above zero.
    return std::max(1, int(std::lround(width / InspectorRules::tileAspect(item_))));
}

QSize MediaTile::sizeHint() const
{
    return QSize(298, heightForWidth(298));
}

void MediaTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    QPainterPath clip;
    clip.addRoundedRect(bounds, tileRadius, tileRadius);
    // The save and restore pair limits the rounded clip to the image. Left active, it would also
    // cut into the border and the badge painted afterwards.
    painter.save();
    painter.setClipPath(clip);
    Paint::paintThumbnail(painter, bounds, scaledImage(), Qt::KeepAspectRatio);
    painter.restore();
    painter.setPen(QPen(Theme::border().resolve(this), 1));
    painter.setBrush(Qt::NoBrush);
    // A pen one unit wide straddles its path, so the half-unit inset keeps the whole line inside
    // the widget. The radius shrinks by the same half to stay concentric with the clip.
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), tileRadius - 0.5, tileRadius - 0.5);
    if (InspectorRules::hasPlayBadge(item_)) {
        const double side = IconMap::glyphSide(badgePoints);
        const QRectF badge(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
        // The shadow is cast by a disc slightly smaller than the glyph's square. A corner radius
        // of half its side turns the square into a circle, and painting it first leaves the icon
        // on top.
        const double disc = side * 0.8;
        const QRectF discRect(bounds.center().x() - disc / 2, bounds.center().y() - disc / 2, disc, disc);
        Paint::paintShadow(painter, discRect, disc / 2, QColor(0, 0, 0, int(0.33 * 255)), 6, QPointF());
        IconMap::paintIcon(painter, badge, QStringLiteral("play.circle.fill"), badgePoints,
                           QColor(255, 255, 255, int(0.92 * 255)));
    }
}

const QImage& MediaTile::scaledImage()
{
    // Scaled once per image and size: a repaint then copies pixels instead of resampling them.
    const QImage& source = image();
    const qreal ratio = devicePixelRatioF();
    if (source.isNull()) {
        // The old cache key stays behind here. The next image is still rescaled, because this
        // empty copy's size differs from any non-empty target.
        scaled_ = QImage();
        return scaled_;
    }
    // The target is the fitted size in device pixels. A 900 by 600 image in a 300 by 200 tile on a
    // screen with ratio 2 becomes 600 by 400.
    const QSize pixels = (source.deviceIndependentSize().scaled(QSizeF(size()), Qt::KeepAspectRatio) * ratio).toSize();
    // The key catches a different image. The size, also in device pixels, catches a resized tile
    // and a move to a screen with another pixel ratio.
    if (scaledFrom_ != source.cacheKey() || scaled_.size() != pixels) {
        // The aspect ratio is already part of the target. Fitting a second time could round to a
        // slightly different size, and the comparison above would then fail on each repaint.
        scaled_ = pixels.isEmpty() ? QImage() : source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Without the ratio the copy would count as larger in logical units than the tile it was
        // made for.
        scaled_.setDevicePixelRatio(ratio);
        scaledFrom_ = source.cacheKey();
    }
    return scaled_;
}

void MediaTile::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the tile cancels the click, as with an ordinary button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    // The base handler still runs after the signal, so a connected slot must not delete the tile
    // on the spot. deleteLater is the way to remove it from there.
    ThumbnailImage::mouseReleaseEvent(event);
}

// ---- MediaPreview ----

MediaPreview::MediaPreview(ThumbnailLoader& loader, QWidget* parent) : QWidget(parent)
{
    // Only the height is fixed; the width comes from the surrounding layout. There is no inner
    // layout, so place() positions both children by hand.
    setFixedHeight(int(frameHeight));
    image_ = new ThumbnailImage(loader, this);
    badge_ = new QLabel(this);
    badge_->setObjectName(QStringLiteral("badge"));
    badge_->setTextFormat(Qt::PlainText);
    QFont badgeFont = uiFont(8.5, QFont::Bold);
    badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    badge_->setFont(badgeFont);
    badge_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0,0,0,140); padding: 3px 6px;"
                                         " border-radius: 8px; }"));
}

void MediaPreview::setItem(const MediaItem& item)
{
    badge_->setText(InspectorRules::hasPlayBadge(item) ? QStringLiteral("MP4") : QStringLiteral("IMG"));
    ratio_ = InspectorRules::tileAspect(item);
    image_->setSource(item.localPath.value_or(QString()), item.url, maxPixel);
    // Runs after the ratio and the badge text are set, because place() derives the image rectangle
    // and the badge position from them.
    place();
}

QString MediaPreview::badgeText() const
{
    return badge_->text();
}

void MediaPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void MediaPreview::place()
{
    const QRectF frame(rect());
    image_->setGeometry(ViewerGeometry::covering(frame, ratio_).toAlignedRect());
    // The badge must take the size of its text before it is moved, since its left edge follows
    // from its width: in a preview 300 wide, a badge of 40 starts at 254.
    badge_->adjustSize();
    badge_->move(width() - 6 - badge_->width(), 6);
    badge_->raise();
    QPainterPath clip;
    clip.addRoundedRect(frame, 9, 9);
    // A mask also cuts child widgets, which a painter clip in this widget would not. It is tied to
    // the current size, so it is rebuilt on each resize.
    setMask(QRegion(clip.toFillPolygon().toPolygon()));
}

// ---- CollapsibleText ----

CollapsibleText::CollapsibleText(const QString& title, const QString& copyTip, bool monospaced, Look look,
                                 QWidget* parent)
    : QWidget(parent)
{
    // Both looks share one structure: a title row with the copy button, the boxed text, then the
    // expand button. They differ in spacing, fonts, colours and the kind of buttons.
    const bool panel = look == Look::panel;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(panel ? 5 : 7);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    if (panel) {
        header->setSpacing(4);
        header->addWidget(ViewerPanelPalette::panelTitle(title));
        header->addStretch(1);
        copy_ = ViewerPanelPalette::copyButton(9);
    } else {
        header->addWidget(sectionTitleLabel(title));
        header->addStretch(1);
        copy_ = PlainButton::withSymbol(QStringLiteral("doc.on.doc"), 10, Theme::textSecondary(), copyTip);
    }
    // The widget does no copying itself; it passes the click on and the owner handles it.
    connect(copy_, &QAbstractButton::clicked, this, &CollapsibleText::copyClicked);
    header->addWidget(copy_);
    layout->addLayout(header);

    QWidget* box = panel ? static_cast<QWidget*>(new Surface(ViewerPanelPalette::fieldFill(), 8))
                         : new Surface(Theme::cardSecondary(), 8);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(9, 9, 9, 9);
    if (panel) {
        label_ = new ClampedLabel(monospaced ? panelMonospacedFont(10.5) : uiFont(10.5), ViewerPanelPalette::fixedWhite(),
                                  0.75);
    } else {
        label_ = new ClampedLabel(monospaced ? monospacedFont(11.5) : uiFont(11.5), Theme::textSecondary());
    }
    label_->setSelectable(true);
    boxLayout->addWidget(label_);
    layout->addWidget(box);

    if (panel)
        expand_ = new PanelButton(PanelButton::accentLook(10.5));
    else
        expand_ = PlainButton::labelled(InspectorRules::expandTitle(false), uiFont(11, QFont::Medium), Theme::accent());
    // A click does not change the state here. The owner answers the signal by calling setText with
    // the new expanded value.
    connect(expand_, &QAbstractButton::clicked, this, &CollapsibleText::expandClicked);
    layout->addWidget(expand_, 0, Qt::AlignLeft);
}

void CollapsibleText::setText(const QString& text, bool expanded)
{
    // The shown_ flag lets the first call through. An empty, collapsed text equals the initial
    // member values, so without the flag the label and button would never be set up for it.
    if (shown_ && text == text_ && expanded == expanded_)
        return;
    // Whether a text is long enough depends on the text alone, so toggling it reuses the earlier
    // answer.
    if (!shown_ || text != text_)
        offersExpand_ = InspectorRules::offersExpand(text);
    shown_ = true;
    text_ = text;
    expanded_ = expanded;
    // A limit of 0 means no limit, which is how the expanded state shows the full text.
    label_->setMaxLines(expanded ? 0 : InspectorRules::collapsedLines);
    label_->setFullText(text);
    expand_->setVisible(offersExpand_);
    expand_->setText(InspectorRules::expandTitle(expanded));
    // The two titles differ in width, so the layout has to ask for the size again.
    expand_->updateGeometry();
}

// ---- CategoryMenuButton ----

CategoryMenuButton::CategoryMenuButton(QWidget* parent) : CategoryMenuButton(Theme::cardSecondary(), 1, parent)
{
}

CategoryMenuButton::CategoryMenuButton(const DynamicColor& fill, double opacity, QWidget* parent)
    : QToolButton(parent), fill_(fill), opacity_(opacity)
{
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Category"));
}

// The visible row consists of child widgets in a layout installed on the button, so the size comes
// from that layout. Until one is installed, the tool button's own size applies. minimumSizeHint
// follows the same rule.
QSize CategoryMenuButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QToolButton::sizeHint();
}

QSize CategoryMenuButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QToolButton::minimumSizeHint();
}

void CategoryMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = withOpacity(fill_.resolve(this), opacity_);
    // The darkening comes after the opacity and leaves alpha alone, so a translucent fill stays
    // equally translucent while pressed.
    if (isDown())
        fill = fill.darker(106);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

// ---- PanelNoteEditor ----

PanelNoteEditor::PanelNoteEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFont(uiFont(11.5));
    setPlaceholderText(QStringLiteral("Add a note…"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The panel is dark in both appearances: the note's own colours, which a palette the application
    // sets later does not reach through the style sheet.
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: rgba(255, 255, 255, 230); }"));
    QPalette notePalette = palette();
    notePalette.setColor(QPalette::Text, ViewerPanelPalette::white(0.9));
    notePalette.setColor(QPalette::PlaceholderText, ViewerPanelPalette::white(0.3));
    setPalette(notePalette);
    // Tab moves on to the next control instead of inserting a tab character into the note.
    setTabChangesFocus(true);
    fit();
}

// A plain text document reports its height in lines, not pixels, hence the multiplication. Three
// lines of 16 pixels without margins give 48 + 8 = 56, which is then clamped. Past the maximum the
// vertical scroll bar takes over. The result holds for the text at the time of the call, so it
// must run again when the line count changes.
void PanelNoteEditor::fit()
{
    const double documentHeight = document()->size().height() * fontMetrics().lineSpacing() + contentsMargins().top()
        + contentsMargins().bottom() + 8;
    setFixedHeight(int(std::clamp(documentHeight, minHeight, maxHeight)));
}

// ---- OpenButton ----

namespace {
// Shared by sizeHint and paintEvent, so the measured content and the painted content cannot drift
// apart.
constexpr double openIconPoints = 11;
constexpr double openGap = 6;
QFont openFont()
{
    return uiFont(12.5, QFont::DemiBold);
}
QString openTitle()
{
    return QStringLiteral("Open in X");
}
} // namespace

OpenButton::OpenButton(QWidget* parent) : QAbstractButton(parent)
{
    // paintEvent draws the title itself; setting it as the button's text makes it available to
    // accessibility tools.
    setText(openTitle());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize OpenButton::sizeHint() const
{
    const QFontMetricsF metrics(openFont());
    // The content is centred when painted, so the extra 24 leaves 12 on either side. The 18 added
    // to the height likewise gives 9 above and below.
    const double width = IconMap::glyphSide(openIconPoints) + openGap + metrics.horizontalAdvance(openTitle()) + 24;
    return PaintedWidget::pixelSize(QSizeF(width, metrics.height() + 18));
}

void OpenButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = Theme::buttonFill().resolve(this);
    if (isDown())
        fill = withOpacity(fill, 0.85);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
    const QColor ink = Theme::buttonText().resolve(this);
    const QFontMetricsF metrics(openFont());
    const double icon = IconMap::glyphSide(openIconPoints);
    const double textWidth = metrics.horizontalAdvance(openTitle());
    const double total = icon + openGap + textWidth;
    // Icon, gap and title are centred as one group: a group 100 wide in a button 300 wide starts
    // at 100.
    const double x = (width() - total) / 2;
    IconMap::paintIcon(painter, QRectF(x, (height() - icon) / 2, icon, icon), QStringLiteral("arrow.up.right"),
                       openIconPoints, ink);
    painter.setFont(openFont());
    painter.setPen(ink);
    // drawText clips to its rectangle, so the 2 extra units keep rounding from shaving the last
    // letter.
    painter.drawText(QRectF(x + icon + openGap, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     openTitle());
}

void OpenButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
}

// ---- ReprocessButton ----

ReprocessButton::ReprocessButton(QWidget* parent) : QAbstractButton(parent)
{
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Reprocess with AI"));
    setAccessibleName(QStringLiteral("Reprocess with AI"));
    // The small indicator at 0.7 of its size.
    spinner_ = new Spinner(16 * 0.7, this);
    spinner_->setGeometry(0, 0, 36, 36);
    // The spinner covers the whole button and would otherwise take the mouse events meant for it.
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->hide();
}

void ReprocessButton::setBusy(bool busy)
{
    busy_ = busy;
    // A disabled button emits no clicks, so a second run cannot be started from here while one is
    // in progress.
    setEnabled(!busy);
    spinner_->setVisible(busy);
    update();
}

void ReprocessButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::cardSecondary().resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
    // The background is painted in both states; while busy the icon gives way to the spinner
    // child.
    if (!busy_) {
        const double side = IconMap::glyphSide(12);
        IconMap::paintIcon(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                           QStringLiteral("sparkles"), 12, Theme::textPrimary().resolve(this));
    }
}

void ReprocessButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The base class handles the event first. The colours are looked up while painting, so
    // scheduling a repaint is enough.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
}

} // namespace tallowpin
