#pragma once

#include "Views/Theme.h"

#include <QAbstractButton>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tallowpin {

class Spinner;

// A bezel-less button that shows one symbol centred in its frame; the whole frame is its hit area.
// The colours are resolved at paint time against the button's own palette, so the button follows a
// switch of appearance and draws dark inside a dark panel. How it looks and answers is its Look.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        // The frame, fixed; an empty frame sizes the button by its glyph (the glyph's side and 4).
        QSizeF frame;
        DynamicColor color = Theme::textSecondary();
        double opacity = 1.0;
        // A rounded tile behind the symbol, filling the frame; a radius below 0: a circle inscribed
        // in the frame.
        std::optional<DynamicColor> tile;
        double tileRadius = 0;
        Qt::FocusPolicy focus = Qt::NoFocus;
        Qt::CursorShape cursor = Qt::ArrowCursor;
        // The symbol's opacity while pressed and while disabled (1: unchanged).
        double pressedOpacity = 0.6;
        double disabledOpacity = 1.0;
        // While busy: a spinner of this diameter in the middle of the frame, in place of the symbol.
        double spinnerDiameter = 11.2;

        // Tool buttons of the window's bars and fields: a fixed frame, no focus, arrow cursor,
        // dimmed while pressed.
        static Look bar(QSizeF frame);
        // A button on a tile-sized frame in a sheet or row: pointing hand, dimmed while pressed and
        // while disabled.
        static Look tileFrame(QSizeF frame);
        // A symbol among a sheet's fields: sized by its glyph, pointing hand, takes Tab focus,
        // unchanged while pressed.
        static Look sheet();
        // A symbol inline with text: sized by its glyph, pointing hand, takes Tab focus, dimmed
        // while pressed and while disabled.
        static Look inlineText();
        // A symbol on a rounded tile of the card colour that takes Tab and click focus, unchanged
        // while pressed.
        static Look cardTile(QSizeF frame, double radius);
        // A symbol over media in white at `opacity`, `disabled` when disabled, on a faint white
        // circle when `circle` is above 0; never takes the focus, so the viewer keeps its keys, and
        // is unchanged while pressed.
        static Look overMedia(double side, double opacity, double disabled, double circle);
    };

    SymbolButton(const QString& symbol, double points, QSize frame, QWidget* parent = nullptr);
    SymbolButton(const QString& symbol, double points, const Look& look, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    const Look& look() const { return look_; }
    void setLook(const Look& look);
    // Drawn in a Theme colour at an opacity (the default: secondary text, fully opaque).
    void setColor(const DynamicColor& color, double opacity = 1.0);
    // Drawn in the same colour in both appearances.
    void setFixedColor(const QColor& color);
    // A rounded tile in `color` behind the symbol, filling the frame; no colour: no tile.
    void setTile(const std::optional<DynamicColor>& color, double radius);
    // Turns the symbol clockwise by `degrees` (a chevron that points down while expanded).
    void setRotation(double degrees);
    double rotation() const { return rotation_; }
    // Shows a spinner in place of the symbol and takes no clicks while busy.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    // A round hit area inscribed in the frame, in place of the whole rectangle.
    void setRoundHitArea(bool round) { round_ = round; }
    // The opacity the symbol is drawn at now.
    double drawnOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;

private:
    QString symbol_;
    double points_;
    Look look_;
    double rotation_ = 0;
    bool round_ = false;
    bool busy_ = false;
    Spinner* spinner_ = nullptr;
};

}   // namespace tallowpin
