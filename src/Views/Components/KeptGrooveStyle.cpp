#include "Views/Components/KeptGrooveStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace tallowpin {

KeptGrooveStyle::KeptGrooveStyle(QStyle* base) : QProxyStyle(base) {}

KeptGrooveStyle* KeptGrooveStyle::instance()
{
    static KeptGrooveStyle* style = [] {
        // A style of the application's kind of its own (a proxy owns its base).
        auto* made = new KeptGrooveStyle(QStyleFactory::create(QApplication::style()->name()));
        made->setParent(qApp);
        return made;
    }();
    return style;
}

void KeptGrooveStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                         const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    if (control != CC_ScrollBar || !bar || !widget || !(bar->subControls & SC_ScrollBarGroove) || option->rect.isEmpty()
        || styleHint(SH_ScrollBar_Transient, option, widget)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The groove depends on the bar's size, its palette and its state, not on where the handle is or
    // which part is under the pointer or pressed.
    const QStyle::State grooveState = option->state & (State_Enabled | State_Active | State_Horizontal | State_Window);
    auto found = kept_.find(widget);
    if (found == kept_.end()) {
        found = kept_.insert(widget, Kept{});
        connect(widget, &QObject::destroyed, this, [this, widget] { kept_.remove(widget); });
    }
    Kept& kept = *found;
    if (kept.size != option->rect.size() || kept.devicePixelRatio != ratio || kept.state != grooveState
        || kept.palette != option->palette.cacheKey() || kept.colorGroup != int(option->palette.currentColorGroup())) {
        QStyleOptionSlider groove = *bar;
        groove.rect = QRect(QPoint(0, 0), option->rect.size());
        groove.subControls = SC_ScrollBarGroove;
        groove.activeSubControls = SC_None;
        groove.state &= ~(State_Sunken | State_MouseOver);
        QImage image((QSizeF(groove.rect.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter into(&image);
            QProxyStyle::drawComplexControl(control, &groove, &into, widget);
        }
        kept = Kept{option->rect.size(),
                    ratio,
                    grooveState,
                    option->palette.cacheKey(),
                    int(option->palette.currentColorGroup()),
                    std::move(image)};
    }
    // Copied pixel for pixel: a smoothing painter would take the general path, span by span.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(option->rect.topLeft(), kept.groove);
    painter->restore();
    QStyleOptionSlider rest = *bar;
    rest.subControls &= ~SC_ScrollBarGroove;
    QProxyStyle::drawComplexControl(control, &rest, painter, widget);
}

}   // namespace tallowpin
