/*
 * Paints one sidebar row and turns mouse input into calls on the application state. The owner
 * supplies the content through setSpec(), setCount() and setCurating(), each of which returns
 * early when nothing changed and otherwise schedules a repaint. The selection is not stored: it is
 * compared with the state at each paint, so a change of selection needs a repaint but no new spec.
 * Painting and hit testing share contentLeft() and chevronRect(), which keeps the clickable
 * chevron where it is drawn. Two animations, made on first need, drive the chevron's turn and the
 * curation spinner.
 */
#include "Views/Sidebar/SidebarRow.h"

#include "App/AppState.h"
#include "App/CategoryBoardActions.h"
#include "Views/Components/Painting.h"
#include "Views/IconMap.h"
#include "Views/Motion.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QCursor>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace tallowpin {

namespace {

constexpr double padH = 8, padV = 5.5, spacing = 8, radius = 7;
constexpr double labelPoints = 12.5, symbolPoints = 11.5, countPoints = 10.5, chevronPoints = 8;
constexpr double symbolFrame = 18, chevronFrame = 12, spinnerSide = 11, minGap = 4;
constexpr int chevronTurnMs = 150;

// The row height, measured once: every row has the same.
double rowHeight()
{
    // Takes the taller of the text and the symbol, adds 5.5 above and below and rounds up: 15.2
    // becomes 26.2, then 27. The text is measured in the heavier weight, the one a selected row
    // uses, so selecting a row never changes its height.
    static const double height = [] {
        const double text = QFontMetricsF(uiFont(labelPoints, QFont::DemiBold)).height();
        return std::ceil(std::max(text, IconMap::glyphSide(symbolPoints)) + 2 * padV);
    }();
    return height;
}

}   // namespace

SidebarRow::SidebarRow(AppState& state, QWidget* parent) : PaintedWidget(parent), state_(state)
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SidebarRow::setSpec(const Spec& spec)
{
    // An equal spec leaves a running chevron turn alone, so rebuilding the list with the same
    // content does not cut it short.
    if (spec == spec_)
        return;
    const double target = spec.isCollapsed ? 0 : 90;
    // The same category collapsed or expanded: its chevron turns; a row given another category (or
    // with motion off) shows the new turn at once.
    const bool turns =
        spec.selection == spec_.selection && spec.isCollapsed != spec_.isCollapsed && isVisible() && Motion::enabled();
    spec_ = spec;
    if (turns) {
        if (!chevronTurn_) {
            chevronTurn_ = new QVariantAnimation(this);
            chevronTurn_->setDuration(chevronTurnMs);
            chevronTurn_->setEasingCurve(QEasingCurve::InOutQuad);
            connect(chevronTurn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                chevronAngle_ = value.toDouble();
                update();
            });
        }
        // The turn starts from the angle drawn now, not from the old end: a branch collapsed again
        // when its chevron has reached 40 degrees turns from 40 back to 0 without a jump.
        chevronTurn_->stop();
        chevronTurn_->setStartValue(chevronAngle_);
        chevronTurn_->setEndValue(target);
        chevronTurn_->start();
    } else {
        if (chevronTurn_)
            chevronTurn_->stop();
        // A turn still running was stopped first, since its next value would overwrite this angle.
        chevronAngle_ = target;
    }
    // This can only clear the hover, never set it; enterEvent() does that.
    hovering_ = hovering_ && underMouse();
    update();
}

void SidebarRow::setCount(qint64 count)
{
    if (count == spec_.count)
        return;
    // The count is kept inside the spec, so the next setSpec() compares against the number really
    // shown.
    spec_.count = count;
    update();
}

void SidebarRow::setCurating(bool curating)
{
    if (curating == curating_)
        return;
    curating_ = curating;
    updateSpinner();
    update();
}

bool SidebarRow::isSelected() const
{
    return state_.sidebarSelection() == spec_.selection;
}

bool SidebarRow::showsChevron() const
{
    return spec_.hasChildren && spec_.selection.kind == SidebarSelection::Kind::category;
}

// Each level indents by 14, and a nested row gets one extra gap of 8: depth 0 starts at 8, depth 1
// at 30, depth 2 at 44.
double SidebarRow::contentLeft() const
{
    return padH + (spec_.depth > 0 ? spec_.depth * indentPerLevel + spacing : 0);
}

QRectF SidebarRow::chevronRect() const
{
    if (!showsChevron())
        return {};
    return QRectF(contentLeft(), (height() - chevronFrame) / 2, chevronFrame, chevronFrame);
}

QString SidebarRow::countText() const
{
    if (curating_ && spec_.selection.kind == SidebarSelection::Kind::board)
        return {};
    return spec_.count > 0 ? QString::number(spec_.count) : QString();
}

// Adds up the parts paintEvent() lays out for a row without indentation or chevron, with the count
// measured as a run of 8s. A label 70.3 wide beside a count of 13 needs 8 + 18 + 8 + 70.3 + 4 + 13
// + 8 = 129.3, which gives 130 and, with one pixel to spare, 131.
double SidebarRow::widthToShow(const QString& label, int countDigits)
{
    const double labelWidth = QFontMetricsF(uiFont(labelPoints, QFont::DemiBold)).horizontalAdvance(label);
    const double countWidth = std::ceil(
        QFontMetricsF(uiFont(countPoints, QFont::Medium)).horizontalAdvance(QString(countDigits, QLatin1Char('8'))));
    return std::ceil(padH + symbolFrame + spacing + labelWidth + minGap + countWidth + padH) + 1;
}

QSize SidebarRow::sizeHint() const
{
    // The vertical policy is Fixed, so this height is binding, while the width is only a
    // preference.
    return QSize(120, int(rowHeight()));
}

QSize SidebarRow::minimumSizeHint() const
{
    return QSize(40, int(rowHeight()));
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area(rect());
    const bool selected = isSelected();
    if (selected || hovering_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected ? Theme::sidebarSelected().resolve(this) : Theme::hover().resolve(this));
        painter.drawRoundedRect(area, radius, radius);
    }
    const QColor secondary = Theme::textSecondary().resolve(this);
    double x = contentLeft();
    if (showsChevron()) {
        const QRectF chevron = chevronRect();
        painter.save();
        // Rotation works about the painter's origin, so the origin is moved to the chevron's
        // centre and back; save() and restore() keep the turn from reaching the symbol and the
        // label.
        painter.translate(chevron.center());
        painter.rotate(chevronAngle_);
        painter.translate(-chevron.center());
        IconMap::paintIcon(painter, chevron, QStringLiteral("chevron.right"), chevronPoints, secondary);
        painter.restore();
        x += chevronFrame + spacing;
    }
    IconMap::paintIcon(painter, QRectF(x, 0, symbolFrame, area.height()), spec_.symbol, symbolPoints, spec_.color);
    x += symbolFrame + spacing;

    // The trailing element, then the label in what is left.
    double right = area.width() - padH;
    const bool spinner = curating_ && spec_.selection.kind == SidebarSelection::Kind::board;
    const QString count = countText();
    // The spinner or count is placed first and moves the right edge inwards, so the label is
    // elided before it instead of running beneath it.
    if (spinner) {
        const QRectF arc(right - spinnerSide, (area.height() - spinnerSide) / 2, spinnerSide, spinnerSide);
        Paint::paintSpinnerArc(painter, arc, angle_, secondary);
        right -= spinnerSide + minGap;
    } else if (!count.isEmpty()) {
        QFont font = uiFont(countPoints, QFont::Medium);
        const QFontMetricsF metrics(font);
        const double w = std::ceil(metrics.horizontalAdvance(count));
        painter.setFont(font);
        painter.setPen(secondary);
        painter.drawText(QRectF(right - w, 0, w + 1, area.height()),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, count);
        right -= w + minGap;
    }
    const QFont font = uiFont(labelPoints, selected ? QFont::DemiBold : QFont::Normal);
    const QFontMetricsF metrics(font);
    // In a very narrow or deeply nested row the left edge can pass the right one; the width is
    // then held at 0 rather than going negative.
    const QString label = metrics.elidedText(spec_.label, Qt::ElideRight, std::max(0.0, right - x));
    painter.setFont(font);
    painter.setPen(Theme::textPrimary().resolve(this));
    painter.drawText(QRectF(x, 0, std::max(0.0, right - x) + 1, area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
}

void SidebarRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        PaintedWidget::mousePressEvent(event);
        return;
    }
    // Not passing the press on keeps it accepted, so Qt sends the matching release to this row
    // even when the pointer has left it.
    pressed_ = true;
}

void SidebarRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_) {
        PaintedWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    const QPointF at = event->position();
    // Dragging off the row before letting go cancels the click.
    if (!rect().contains(at.toPoint()))
        return;
    // Toggling and selecting exclude each other: a click on the chevron leaves the selection to
    // the state.
    if (showsChevron() && chevronRect().contains(at))
        state_.categoriesAndBoards().toggleCollapsed(spec_.selection.id);
    else
        state_.setSidebarSelection(spec_.selection);
}

void SidebarRow::enterEvent(QEnterEvent* event)
{
    hovering_ = true;
    update();
    PaintedWidget::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent* event)
{
    hovering_ = false;
    update();
    PaintedWidget::leaveEvent(event);
}

void SidebarRow::moveEvent(QMoveEvent* event)
{
    // A row that moves away from a pointer standing still gets no leave event: it looks for itself.
    if (hovering_ && !rect().contains(mapFromGlobal(QCursor::pos()))) {
        hovering_ = false;
        update();
    }
    PaintedWidget::moveEvent(event);
}

void SidebarRow::contextMenuEvent(QContextMenuEvent* event)
{
    // The row builds no menu itself; it passes on the screen position for whoever listens to open
    // one there.
    emit contextMenuRequested(event->globalPos());
}

void SidebarRow::showEvent(QShowEvent* event)
{
    PaintedWidget::showEvent(event);
    updateSpinner();
}

void SidebarRow::hideEvent(QHideEvent* event)
{
    PaintedWidget::hideEvent(event);
    updateSpinner();
}

// Brings the spinner's animation in line with three conditions: curating, visible and motion
// enabled. It has to run after a change of curation or visibility, so that a hidden row does not
// go on animating; showing the row again restarts the spin.
void SidebarRow::updateSpinner()
{
    const bool turning = curating_ && isVisible() && Motion::enabled();
    if (turning && !spin_)
        spin_ = Motion::spinAnimation(this, angle_);
    if (!spin_)
        return;
    if (turning && spin_->state() != QAbstractAnimation::Running)
        spin_->start();
    else if (!turning)
        spin_->stop();
}

}   // namespace tallowpin
