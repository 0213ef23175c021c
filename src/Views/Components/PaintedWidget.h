#pragma once

#include <QWidget>

namespace tallowpin {

// Base of the widgets that paint themselves from Theme colours: they repaint, and are never rebuilt,
// when the application switches between light and dark.
class PaintedWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // A painted size rounded up to whole pixels, for size hints.
    static QSize pixelSize(const QSizeF& size);

protected:
    void changeEvent(QEvent* event) override;
};

}   // namespace tallowpin
