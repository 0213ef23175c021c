#pragma once

#include "Views/Components/Chip.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/StatLabel.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Details/InspectorWidgets.h"
#include "Views/Theme.h"

#include <QColor>
#include <QFont>
#include <QWidget>

namespace tallowpin {

class ThemedLabel;

// The pieces the viewer's dark details panel is built from. They draw in the panel's own fixed
// colours, whatever the application's appearance.
namespace ViewerPanelPalette {
inline constexpr QRgb panelBackground = 0x1E1E21;
inline constexpr QRgb accent = 0x8B8BF5;
QColor white(double opacity);
QColor field();       // cards, fields, menu labels and chips
QColor secondary();   // secondary text and icons
// White in both appearances: the panel's tints are white at an opacity.
const DynamicColor& fixedWhite();
// The field colour in both appearances, for surfaces.
const DynamicColor& fieldFill();
// The copy symbol's look: the secondary colour, sized by its glyph.
SymbolButton::Look copyLook();
// The copy symbol at `points` in that look.
SymbolButton* copyButton(double points, QWidget* parent = nullptr);
// The stat label's compact look, in the secondary colour.
StatLabel::Look statLook();
// A link's bare label in the accent colour ("Show original", "Show more").
PrimaryButton::Look linkLook(double points);
// The author card's "Open" capsule: black on white at 0.92.
PrimaryButton::Look openLook();
// The reprocess button across the panel's width on a faint fill; dimmed with the spinner while busy.
PrimaryButton::Look reprocessLook();
// The panel's chips: smaller, white at 0.75 on the field colour, taking no clicks.
Chip::Look chipLook();
// Gives the widget the panel's dark palette, which its children inherit.
void apply(QWidget& widget);
// A plain text label in white at an opacity; outside text stays literal.
ThemedLabel* panelText(const QString& text, double points, QFont::Weight weight, double opacity);
// A section title: upper-cased, 9 points semibold with tracking, white at 0.5.
SectionTitleLook titleLook();
// The panel's monospaced design: the system's fixed font at the point size.
QFont monospacedFont(double points);
}   // namespace ViewerPanelPalette

// One line of text cut in the middle with "…" when it does not fit.
class MiddleElidedLabel : public QWidget {
public:
    MiddleElidedLabel(const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    QColor colour_;
};

}   // namespace tallowpin
