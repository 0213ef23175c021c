#pragma once

#include "Views/Components/PaintedWidget.h"
#include "Views/Theme.h"

#include <QColor>
#include <QString>

namespace tallowpin {

// A symbol of the icon map drawn alone, in a Theme colour at an opacity or in a fixed colour.
class SymbolView : public PaintedWidget {
    Q_OBJECT
public:
    SymbolView(const QString& symbol, double points, const DynamicColor& color, double opacity = 1,
               QWidget* parent = nullptr);
    // The same colour in both appearances.
    SymbolView(const QString& symbol, double points, const QColor& color, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double points_;
    DynamicColor color_;
    double opacity_;
};

}   // namespace tallowpin
