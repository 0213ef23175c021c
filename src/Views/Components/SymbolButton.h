#pragma once

#include "Views/Theme.h"

#include <QAbstractButton>
#include <QString>

namespace tallowpin {

// A plain, bezel-less button that shows one symbol centred in a fixed frame; the whole frame is
// its hit area. It takes no keyboard focus, so clicking it leaves the focus where it was. The
// colour is resolved at paint time, so the button follows a switch of appearance.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, double points, QSize frame, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    // Drawn in a Theme colour at an opacity (the default: secondary text, fully opaque).
    void setColor(const DynamicColor& color, double opacity = 1.0);
    // Drawn in the same colour in both appearances.
    void setFixedColor(const QColor& color);
    // Turns the symbol clockwise by `degrees` (a chevron that points down while expanded).
    void setRotation(double degrees);
    double rotation() const { return rotation_; }
    // A round hit area inscribed in the frame, in place of the whole rectangle.
    void setRoundHitArea(bool round) { round_ = round; }

    QSize sizeHint() const override { return frame_; }
    QSize minimumSizeHint() const override { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;

private:
    QString symbol_;
    double points_;
    QSize frame_;
    DynamicColor color_;
    double opacity_ = 1.0;
    double rotation_ = 0;
    bool round_ = false;
};

} // namespace tallowpin
