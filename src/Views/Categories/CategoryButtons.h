#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QToolButton>

#include <functional>

class QFrame;

namespace tallowpin {

// A borderless button that draws one symbol centred on an optional rounded tile; the whole tile takes
// clicks. Colours are asked for at paint time, so the button follows a switch of appearance.
class TileSymbolButton : public QToolButton {
    Q_OBJECT

public:
    using Color = std::function<QColor()>;

    TileSymbolButton(const QString& symbol, double points, QSizeF tile, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    void setSymbolColor(Color color);
    // No colour: no tile.
    void setTile(Color color, double radius);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double points_;
    QSizeF tile_;
    Color symbolColor_;
    Color tileColor_;
    double radius_ = 0;
};

// A borderless button that draws a filled circle, with a white ring inside its edge when marked.
class SwatchButton : public QToolButton {
    Q_OBJECT

public:
    SwatchButton(const QString& colorHex, double diameter, QWidget* parent = nullptr);

    void setColorHex(const QString& colorHex);
    QString colorHex() const { return colorHex_; }
    void setRinged(bool ringed);
    bool isRinged() const { return ringed_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString colorHex_;
    double diameter_;
    bool ringed_ = false;
};

} // namespace tallowpin

namespace tallowpin {

// A sheet's primary button: semibold text in the button text colour on a rounded fill, drawn at 40%
// while disabled.
class FilledButton : public QToolButton {
    Q_OBJECT

public:
    explicit FilledButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// Escapes "&" so that a name shows as written in a menu title.
QString menuTitle(const QString& name);

// A one-pixel horizontal divider in the border colour at 50%.
QWidget* sheetDivider(QWidget* parent);

} // namespace tallowpin
