#pragma once

#include "Models/Category.h"
#include "Views/Components/Painting.h"
#include "Views/Components/PaintedWidget.h"
#include "Views/Theme.h"

namespace tallowpin {

// A capsule with an optional symbol and one line of text: a tag, a label seen in the media, a
// category. It draws as the cards and rows draw theirs (Paint::paintChip), cutting its text with "…"
// when squeezed. Its Look gives the sizes, where the colours come from and whether it answers a click;
// theme colours are resolved against the chip's own palette, so a chip in a dark panel draws dark.
class Chip : public PaintedWidget {
    Q_OBJECT
public:
    struct Look {
        Paint::ChipSizes sizes;
        DynamicColor fill = Theme::pillTrack();
        DynamicColor ink = Theme::textSecondary();
        // Inked in the chip's own colour on a 12 % fill of it (a category's), in place of the two above.
        bool ownColor = false;
        // The symbol's place is kept even without a symbol (the neutral square stands in it).
        bool keepsSymbolPlace = false;
        // A pointing hand, and clicked() on a left click.
        bool answersClicks = false;
        // Sized as text widgets are (by the text's advance, rounded up to whole pixels) with the capsule
        // filling the chip and the content centred in it; otherwise the capsule keeps the size the
        // cards draw. The two differ by less than a pixel.
        bool wholePixels = false;

        // "#" and a tag, or a symbol and a label, on the neutral fill.
        static Look tag(bool answersClicks = false);
        // The inspector's labels seen in the media: the tag's look on whole pixels, answering a click.
        static Look mediaLabel();
        // A category's chip in its colour; the compact one is the cards' and the rows'.
        static Look category(bool compact = false);
    };

    explicit Chip(const Look& look, const QString& symbol = {}, const QString& text = {}, QWidget* parent = nullptr);

    // The category's symbol, name and colour.
    void setCategory(const Category& category);
    void setContent(const QString& symbol, const QString& text);
    void setColor(const QColor& color);

    const QString& symbol() const { return symbol_; }
    const QString& text() const { return text_; }
    // The text as it is drawn at the chip's width: cut with "…" when squeezed below its size.
    QString shownText() const;
    const QColor& color() const { return color_; }
    const Look& look() const { return look_; }
    // The fill and the ink the chip draws with now.
    QColor fillColor() const;
    QColor inkColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool withSymbol() const { return look_.keepsSymbolPlace || !symbol_.isEmpty(); }

    Look look_;
    QString symbol_;
    QString text_;
    QColor color_;
};

}   // namespace tallowpin
