#pragma once

#include "Views/Components/PaintedWidget.h"

#include <QColor>

namespace tallowpin {

// A filled circle `side` points across in one colour (a running or stopped service, a state).
class StatusDot : public PaintedWidget {
    Q_OBJECT
public:
    explicit StatusDot(double side, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return color_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double side_;
    QColor color_;
};

}   // namespace tallowpin
