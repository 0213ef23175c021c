#pragma once

#include "Views/Components/PaintedWidget.h"

namespace tallowpin {

// A hairline between panes in Theme::border: 1 point wide and as high as its place (vertical), or
// 1 point high and as wide as its place (horizontal).
class PaneDivider : public PaintedWidget {
    Q_OBJECT
public:
    explicit PaneDivider(Qt::Orientation orientation, QWidget* parent = nullptr);

    Qt::Orientation orientation() const { return orientation_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation orientation_;
};

} // namespace tallowpin
