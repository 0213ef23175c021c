#pragma once

#include <QColor>
#include <QList>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>

namespace tallowpin {

class SwatchButton;
class SymbolButton;

// The grid of category icons: every symbol of CategoryStyle in `color`, in 8 columns, scrolling in a
// frame of 330 × 280. A click reports the symbol; the current icon is not marked.
class IconGridPicker : public QScrollArea {
    Q_OBJECT

public:
    IconGridPicker(const QColor& color, std::function<void(const QString&)> action, QWidget* parent = nullptr);

    // The cells, in list order.
    const QList<SymbolButton*>& cells() const { return cells_; }

private:
    QList<SymbolButton*> cells_;
};

// The grid of category colours: the 16 colours of CategoryStyle in 8 columns, the one equal to
// `selected` (exactly, case included) ringed. A click reports the colour, ringed or not.
class ColorGridPicker : public QWidget {
    Q_OBJECT

public:
    ColorGridPicker(const QString& selected, std::function<void(const QString&)> action, QWidget* parent = nullptr);

    const QList<SwatchButton*>& cells() const { return cells_; }

private:
    QList<SwatchButton*> cells_;
};

}   // namespace tallowpin
