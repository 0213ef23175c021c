/*
 * Widgets for the detail column that paint themselves and report clicks as signals, leaving the
 * reaction to whoever connects to them. The media tile takes its height from its width and paints
 * a cached, scaled copy of the loaded image, while the preview positions its image and badge by
 * hand on each resize or new item. The collapsible text holds no toggle logic: its buttons emit
 * signals, and its display changes when setText is called with a new text or expanded state. The
 * category button takes its size from the layout placed inside it and paints its own background.
 */
#include "Views/Details/DetailContentParts.h"

#include "Views/ThemeStyle.h"

#include "Views/Components/AspectRect.h"
#include "Views/Components/Painting.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SymbolButton.h"
#include "Views/IconMap.h"
#include "Views/Details/InspectorRules.h"
#include "Views/Details/InspectorWidgets.h"
#include "Views/Theme.h"
#include "Views/ThemeInk.h"
#include "Views/UiFont.h"

#include <QEvent>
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

constexpr double tileRadius = 10;
constexpr double tileMaxPixel = 900;
constexpr double badgePoints = 36;

QFont namedMonospacedFont(double points)
{
    // The size comes from uiFont and the family is replaced afterwards; the style hint steers Qt
    // to another fixed-width font where the named family is not installed.
    QFont font = uiFont(points);
    font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

}   // namespace

// ---- MediaTile ----

MediaTile::MediaTile(const MediaItem& item, ThumbnailLoader& loader, QWidget* parent)
    : ThumbnailImage(loader, parent), item_(item)
{
    setAspectMode(Qt::KeepAspectRatio);
    setSource(item.localPath.value_or(QString()), item.url, tileMaxPixel);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth only when the policy carries this flag, so it has to be set
    // on the copy before that is handed to setSizePolicy.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(InspectorRules::hasPlayBadge(item) ? QStringLiteral("Video") : QStringLiteral("Photo"));
}

// Width divided by aspect, rounded: 298 wide at 16:9 gives 167.6, so 168. The floor of 1 keeps a
// very narrow or very wide tile from collapsing to zero height.
int MediaTile::heightForWidth(int width) const
{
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
    // The rounded clip applies to the picture alone; restoring before the border and badge keeps
    // their edges from being cut by it.
    painter.save();
    painter.setClipPath(clip);
    Paint::paintThumbnail(painter, bounds, scaledImage(), Qt::KeepAspectRatio);
    painter.restore();
    painter.setPen(QPen(Theme::border().resolve(this), 1));
    painter.setBrush(Qt::NoBrush);
    // A one-unit pen is centred on its path, so insetting by half keeps the whole line inside the
    // tile, and the radius shrinks by the same half to stay concentric with the clip.
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), tileRadius - 0.5, tileRadius - 0.5);
    if (InspectorRules::hasPlayBadge(item_)) {
        const double side = IconMap::glyphSide(badgePoints);
        const QRectF badge(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
        // The shadow is cast from a disc smaller than the glyph's square: a side of 40 gives a
        // disc of 32 and a corner radius of 16. It is painted first so that the icon lies on top.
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
        scaled_ = QImage();
        return scaled_;
    }
    // Fitted in logical units, then turned into device pixels: an 800x600 image in a 298x224 tile
    // fits as 298x223.5, which is 596x447 at a ratio of 2.
    const QSize pixels = (source.deviceIndependentSize().scaled(QSizeF(size()), Qt::KeepAspectRatio) * ratio).toSize();
    // The cache key changes with the image's content and the size is compared in device pixels, so
    // a new image, a resize or a screen of another density each cause a rescale. The aspect is
    // already settled in `pixels`, hence IgnoreAspectRatio.
    if (scaledFrom_ != source.cacheKey() || scaled_.size() != pixels) {
        scaled_ = pixels.isEmpty() ? QImage() : source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled_.setDevicePixelRatio(ratio);
        scaledFrom_ = source.cacheKey();
    }
    return scaled_;
}

void MediaTile::mouseReleaseEvent(QMouseEvent* event)
{
    // A click counts on release, and only if the pointer is still over the tile, so dragging off
    // cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    ThumbnailImage::mouseReleaseEvent(event);
}

// ---- MediaPreview ----

MediaPreview::MediaPreview(ThumbnailLoader& loader, QWidget* parent) : QWidget(parent)
{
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
    // No resize follows a new item, so the image has to be placed again here for the new ratio.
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
    image_->setGeometry(AspectRect::covering(frame, ratio_).toAlignedRect());
    // The badge is sized to its text before it is moved, because its right-aligned position uses
    // its width: 298 wide with a badge of 40 puts it at x = 252.
    badge_->adjustSize();
    badge_->move(width() - 6 - badge_->width(), 6);
    badge_->raise();
    QPainterPath clip;
    clip.addRoundedRect(frame, 9, 9);
    // The mask also cuts the child widgets, which painting a rounded shape in this widget would
    // not do. It is fixed to the current size, so it is rebuilt on each placement.
    setMask(QRegion(clip.toFillPolygon().toPolygon()));
}

// ---- CollapsibleText ----

CollapsibleText::Look CollapsibleText::Look::inspector()
{
    // Look's defaults leave both fonts unset, so a look built by hand needs to fill them in as
    // well.
    Look look;
    look.font = uiFont(11.5);
    look.monospacedFont = namedMonospacedFont(11.5);
    return look;
}

CollapsibleText::CollapsibleText(const QString& title, const QString& copyTip, bool monospaced, const Look& look,
                                 QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(look.spacing);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(look.headerSpacing);
    header->addWidget(sectionTitleLabel(title, look.title));
    header->addStretch(1);
    copy_ = new SymbolButton(QStringLiteral("doc.on.doc"), look.copyPoints, look.copy);
    if (!copyTip.isEmpty()) {
        // Tooltips may be interpreted as rich text, so markup characters are escaped there; the
        // accessible name takes the plain tip.
        copy_->setToolTip(copyTip.toHtmlEscaped());
        copy_->setAccessibleName(copyTip);
    }
    connect(copy_, &QAbstractButton::clicked, this, &CollapsibleText::copyClicked);
    header->addWidget(copy_);
    layout->addLayout(header);

    auto* box = new Surface(look.fill, 8);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(9, 9, 9, 9);
    label_ = new ClampedLabel(monospaced ? look.monospacedFont : look.font, look.ink, look.inkOpacity);
    label_->setSelectable(true);
    boxLayout->addWidget(label_);
    layout->addWidget(box);

    expand_ = new PrimaryButton(InspectorRules::expandTitle(false), look.expand);
    connect(expand_, &QAbstractButton::clicked, this, &CollapsibleText::expandClicked);
    layout->addWidget(expand_, 0, Qt::AlignLeft);
}

void CollapsibleText::setText(const QString& text, bool expanded)
{
    // `shown_` lets the first call through even when it passes an empty, collapsed text equal to
    // the initial fields; otherwise the expand button would never get its visibility.
    if (shown_ && text == text_ && expanded == expanded_)
        return;
    // Whether to offer expansion depends on the text alone, so toggling reuses the earlier answer.
    if (!shown_ || text != text_)
        offersExpand_ = InspectorRules::offersExpand(text);
    shown_ = true;
    text_ = text;
    expanded_ = expanded;
    label_->setMaxLines(expanded ? 0 : InspectorRules::collapsedLines);
    label_->setFullText(text);
    expand_->setVisible(offersExpand_);
    expand_->setText(InspectorRules::expandTitle(expanded));
    expand_->updateGeometry();
}

// ---- CategoryMenuButton ----

CategoryMenuButton::CategoryMenuButton(QWidget* parent) : CategoryMenuButton(Theme::cardSecondary(), 1, parent) {}

CategoryMenuButton::CategoryMenuButton(const DynamicColor& fill, double opacity, QWidget* parent)
    : QToolButton(parent), fill_(fill), opacity_(opacity)
{
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Category"));
}

// The button's content is a row of child widgets, which QToolButton's own hint ignores. With a
// fixed vertical policy this hint decides the height unless one is set explicitly.
QSize CategoryMenuButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QToolButton::sizeHint();
}

QSize CategoryMenuButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QToolButton::minimumSizeHint();
}

// The base paint is not called, so the style draws no frame, text or menu arrow; the pressed state
// shows only through the slightly darker fill.
void CategoryMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = withOpacity(fill_.resolve(this), opacity_);
    if (isDown())
        fill = fill.darker(106);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    ThemeStyle::strokeControlEdge(painter, QRectF(rect()), 8, Theme::controlEdge().resolve(this));
}

}   // namespace tallowpin
