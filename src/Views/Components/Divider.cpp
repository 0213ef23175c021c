#include "Views/Components/Divider.h"

#include "Views/Theme.h"

#include <QPainter>

#include <algorithm>

namespace tallowpin {

namespace {

// Device rows of each fill of a rule (see paintEvent).
constexpr int deviceRowsPerFill = 64;

}   // namespace

Divider::Look Divider::Look::pane(Qt::Orientation orientation)
{
    Look look;
    look.orientation = orientation;
    return look;
}

Divider::Look Divider::Look::row(double opacity, double indent)
{
    Look look;
    look.opacity = opacity;
    look.indent = indent;
    return look;
}

Divider::Divider(const Look& look, QWidget* parent) : PaintedWidget(parent), look_(look)
{
    const int across = 1 + 2 * look.margin;
    if (look.orientation == Qt::Vertical) {
        setSizePolicy(look.length > 0 ? QSizePolicy::Fixed : QSizePolicy::Preferred,
                      look.length > 0 ? QSizePolicy::Fixed : QSizePolicy::Expanding);
        setFixedWidth(across);
        if (look.length > 0)
            setFixedHeight(look.length);
    } else {
        setSizePolicy(look.length > 0 ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(across);
        if (look.length > 0)
            setFixedWidth(look.length);
    }
    if (look.length > 0)
        setAttribute(Qt::WA_TransparentForMouseEvents);
}

Divider::Divider(QWidget* parent) : Divider(Look{}, parent) {}

Divider::Divider(double opacity, double indent, QWidget* parent) : Divider(Look::row(opacity, indent), parent) {}

Divider::Divider(Qt::Orientation orientation, QWidget* parent) : Divider(Look::pane(orientation), parent) {}

QSize Divider::sizeHint() const
{
    const int across = 1 + 2 * look_.margin;
    const int along = look_.length > 0 ? look_.length : 1;
    return look_.orientation == Qt::Vertical ? QSize(across, along) : QSize(along, across);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor ink = look_.color ? *look_.color : Theme::border().resolve(this);
    const int from = int(look_.indent);
    const int m = look_.margin;
    QRect line;
    if (look_.orientation == Qt::Vertical)
        line = QRect(m, from, 1, height() - from);
    else if (layoutDirection() == Qt::RightToLeft)
        line = QRect(0, m, width() - from, 1);
    else
        line = QRect(from, m, width() - from, 1);
    // A colour that is not opaque filled over more than about a hundred rows is handed by the toolkit
    // to its threads in parts of 64 rows; for a rule one pixel wide, waking them costs many times the
    // fill (a pane's rule, repainted at each step of a sliding column). In runs of fewer rows the same
    // pixels are filled on this thread.
    const QColor color = withOpacity(ink, look_.opacity);
    const int rows = std::max(1, int(deviceRowsPerFill / devicePixelRatioF()));
    for (int top = line.top(); top <= line.bottom(); top += rows)
        painter.fillRect(QRect(line.left(), top, line.width(), std::min(rows, line.bottom() + 1 - top)), color);
}

}   // namespace tallowpin
