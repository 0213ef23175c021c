/*
 * Fills two grids with one button per entry of the style lists, eight to a row, and hands the
 * clicked entry to the caller's function. Neither picker records the click itself; the colour grid
 * sets its ring only during construction.
 */
#include "Views/Categories/CategoryPickers.h"

#include "Views/Categories/CategoryButtons.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Categories/CategoryStyle.h"
#include "Views/Theme.h"

#include <QGridLayout>

namespace tallowpin {

namespace {

constexpr int columnCount = 8;

}   // namespace

IconGridPicker::IconGridPicker(const QColor& color, std::function<void(const QString&)> action, QWidget* parent)
    : QScrollArea(parent)
{
    setFixedSize(330, 280);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* grid = new QWidget;
    grid->setAutoFillBackground(false);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(6);
    const QStringList& symbols = CategoryStyle::symbols();
    for (qsizetype i = 0; i < symbols.size(); ++i) {
        auto* cell = new SymbolButton(symbols[i], 13, SymbolButton::Look::tileFrame(QSizeF(32, 30)), grid);
        cell->setFixedColor(color);
        cell->setTile(Theme::pillTrack(), 6);
        cell->setToolTip(symbols[i]);
        // Each connection holds its own copy of the function and the symbol, so the caller's
        // function object need not outlive the constructor. An empty function would throw on the
        // click.
        QObject::connect(cell, &SymbolButton::clicked, this, [action, symbol = symbols[i]] { action(symbol); });
        // The index runs row by row: entry 10 lands in row 1, column 2.
        layout->addWidget(cell, int(i / columnCount), int(i % columnCount), Qt::AlignCenter);
        cells_.append(cell);
    }
    for (int c = 0; c < columnCount; ++c)
        layout->setColumnMinimumWidth(c, 32);
    // The scroll area takes ownership of the grid and sizes it from its size hint here, so the
    // layout has to be filled first.
    setWidget(grid);
    viewport()->setAutoFillBackground(false);
}

ColorGridPicker::ColorGridPicker(const QString& selected, std::function<void(const QString&)> action, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(8);
    const QStringList& palette = CategoryStyle::palette();
    for (qsizetype i = 0; i < palette.size(); ++i) {
        auto* cell = new SwatchButton(palette[i], 22, this);
        cell->setRinged(palette[i] == selected);
        cell->setToolTip(palette[i]);
        QObject::connect(cell, &QToolButton::clicked, this, [action, entry = palette[i]] { action(entry); });
        layout->addWidget(cell, int(i / columnCount), int(i % columnCount), Qt::AlignCenter);
        cells_.append(cell);
    }
    for (int c = 0; c < columnCount; ++c)
        layout->setColumnMinimumWidth(c, 26);
    // The picker keeps to the grid's size: 8 columns of at least 26, 7 gaps of 8 and two margins
    // of 12 make 288 across.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}   // namespace tallowpin
