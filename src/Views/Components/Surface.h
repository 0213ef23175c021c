#pragma once

#include "Views/Components/PaintedWidget.h"
#include "Views/Theme.h"

namespace tallowpin {

// A rounded rectangle filled with a Theme colour behind its children (fields, inner panels, bars);
// optionally a hairline across its top edge instead of rounded corners (a bar). The colour is
// resolved against the surface's own palette while painting.
class Surface : public PaintedWidget {
    Q_OBJECT
public:
    Surface(const DynamicColor& fill, double radius, QWidget* parent = nullptr);

    void setFill(const DynamicColor& fill);
    void setTopLine(bool on);
    // Strokes the rounded edge in Theme::controlEdge: the surface is a field's.
    void setControlEdge(bool on);
    // Clicks anywhere on the surface (also on its children that take no clicks) emit clicked().
    void setClickable(bool on);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    DynamicColor fill_;
    double radius_;
    bool topLine_ = false;
    bool controlEdge_ = false;
    bool clickable_ = false;
    bool pressed_ = false;
};

}   // namespace tallowpin
