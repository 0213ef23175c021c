#pragma once

#include "Views/Components/PaintedWidget.h"

namespace tallowpin {

// A one-pixel rule in the border colour at an opacity, across its whole width or starting `indent`
// points in from the leading edge.
class Hairline : public PaintedWidget {
    Q_OBJECT
public:
    explicit Hairline(QWidget* parent = nullptr);
    explicit Hairline(double opacity, double indent = 0, QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double opacity_;
    double indent_;
};

} // namespace tallowpin
