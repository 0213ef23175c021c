#pragma once

#include <QColor>
#include <QProxyStyle>

namespace tallowpin {

// The application's style: Fusion, with the edges of its controls (check boxes, radio buttons, text
// fields, pop-up and spin boxes) drawn in Theme::controlEdge, so that each control stands out from
// the surface it sits on in either appearance (Fusion draws them a shade darker than the window,
// which leaves them nearly invisible on a dark one), and with a pop-up box's current text ending in
// "…" where its box is too narrow for it, in place of being cut.
class ThemeStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Makes a ThemeStyle over Fusion the application's style, unless it is already; the light and
    // dark palettes are made for it.
    static void install();

    // The edge of a control the application draws itself (a field, a pop-up, a menu button): a line
    // of one pixel just inside `rect`, rounded by `radius`, in `edge` (Theme::controlEdge resolved).
    static void strokeControlEdge(QPainter& painter, const QRectF& rect, double radius, const QColor& edge);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

private:
    explicit ThemeStyle(QStyle* base);
};

}   // namespace tallowpin
