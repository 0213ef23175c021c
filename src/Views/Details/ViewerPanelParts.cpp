/*
 * Supplies the colours, looks and small widgets of a panel that stays dark in both appearances.
 * Most tints are white at some opacity, and colour pairs hold the same value twice, so a switch
 * between light and dark leaves them alone. The text button looks start from one bare base and
 * override what differs, while apply() sets the palette for whatever draws by role. The label at
 * the end paints itself with a colour it is given and shortens its text at each paint.
 */
#include "Views/Details/ViewerPanelParts.h"

#include "Desktop/AppearancePalette.h"
#include "Views/Components/CompactFormat.h"
#include "Views/Components/Painting.h"
#include "Views/Components/SectionCaption.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Components/ThemedLabel.h"
#include "Views/IconMap.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace tallowpin {

namespace ViewerPanelPalette {

QColor white(double opacity)
{
    return withOpacity(Qt::white, opacity);
}

QColor field()
{
    return white(0.07);
}

QColor secondary()
{
    return white(0.55);
}

const DynamicColor& fixedWhite()
{
    // Built on the first call and kept for the rest of the run, so callers may hold on to the
    // reference.
    static const DynamicColor colour{Qt::white, Qt::white};
    return colour;
}

StatLabel::Look statLook()
{
    return StatLabel::Look::compact({secondary(), secondary()});
}

namespace {

// The panel's text buttons: bare titles at the padding.
PrimaryButton::Look panelButtonLook(double points)
{
    // Callers get their own copy to alter. Links keep the zero padding, which leaves the bare
    // title flush with the text around it; filled buttons set their own.
    PrimaryButton::Look look = PrimaryButton::Look::barText(points);
    look.padding = QSizeF(0, 0);
    look.align = PrimaryButton::Align::padding;
    return look;
}

}   // namespace

PrimaryButton::Look linkLook(double points)
{
    PrimaryButton::Look look = panelButtonLook(points);
    look.ink = DynamicColor{QColor(accent), QColor(accent)};
    return look;
}

PrimaryButton::Look openLook()
{
    PrimaryButton::Look look = panelButtonLook(11);
    look.ink = DynamicColor{Qt::black, Qt::black};
    look.fill = DynamicColor{white(0.92), white(0.92)};
    look.radius = -1;
    look.padding = QSizeF(10, 5.5);
    look.symbolPoints = 9;
    look.spacing = 4;
    return look;
}

PrimaryButton::Look reprocessLook()
{
    PrimaryButton::Look look = panelButtonLook(11.5);
    look.ink = fixedWhite();
    // The busy opacity below is a factor on this value: 0.9 times 0.667 gives 0.6. Changing this
    // number alone would shift the busy label as well.
    look.inkOpacity = 0.9;
    look.fill = DynamicColor{white(0.1), white(0.1)};
    look.radius = 8;
    look.padding = QSizeF(0, 8);
    look.spacing = 6;
    look.symbolPoints = 10.5;
    look.widthPolicy = QSizePolicy::Expanding;
    // Busy: the label at 0.6 in place of 0.9.
    look.busyInkOpacity = 0.6 / 0.9;
    return look;
}

Chip::Look chipLook()
{
    Chip::Look look;
    look.sizes.symbolPoints = 7.5;
    look.sizes.textPoints = 10.5;
    look.fill = fieldFill();
    look.ink = {white(0.75), white(0.75)};
    look.wholePixels = true;
    return look;
}

void apply(QWidget& widget)
{
    // The dark appearance's palette throughout, so that every role a part of the panel (or a menu it
    // opens) draws with is dark, whatever the application's appearance; then the panel's own colours.
    QPalette palette = AppearancePalette::dark();
    // These come after the dark palette because they replace some of its roles. Without a colour
    // group, setColor() writes the active, inactive and disabled groups alike, so a disabled part
    // gets the same colours.
    palette.setColor(QPalette::Window, QColor(panelBackground));
    palette.setColor(QPalette::Base, QColor(panelBackground));
    palette.setColor(QPalette::WindowText, white(0.88));
    palette.setColor(QPalette::Text, white(0.9));
    palette.setColor(QPalette::PlaceholderText, white(0.3));
    palette.setColor(QPalette::Highlight, QColor(accent));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x2A2A2E));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    widget.setPalette(palette);
}

const DynamicColor& fieldFill()
{
    static const DynamicColor colour{field(), field()};
    return colour;
}

SymbolButton::Look copyLook()
{
    SymbolButton::Look look;
    look.color = fixedWhite();
    // White at this opacity matches secondary(); the two numbers have to change together.
    look.opacity = 0.55;
    look.pressedOpacity = 0.7;
    return look;
}

SymbolButton* copyButton(double points, QWidget* parent)
{
    return new SymbolButton(QStringLiteral("doc.on.doc"), points, copyLook(), parent);
}

ThemedLabel* panelText(const QString& text, double points, QFont::Weight weight, double opacity)
{
    // The label is created without a parent, so the caller has to place it in a layout or under a
    // widget that takes ownership.
    return new ThemedLabel(text, uiFont(points, weight), fixedWhite(), opacity);
}

SectionTitleLook titleLook()
{
    SectionTitleLook look;
    look.caption.points = 9;
    look.ink = fixedWhite();
    look.opacity = 0.5;
    return look;
}

QFont monospacedFont(double points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size goes through uiFont() so that monospaced text gets the same point size as
    // panelText() for the same `points`.
    font.setPointSizeF(uiFont(points).pointSizeF());
    return font;
}

}   // namespace ViewerPanelPalette

MiddleElidedLabel::MiddleElidedLabel(const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), font_(font), colour_(colour)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MiddleElidedLabel::setText(const QString& text)
{
    if (text_ == text)
        return;
    text_ = text;
    setToolTip(text.toHtmlEscaped());
    update();
}

QSize MiddleElidedLabel::sizeHint() const
{
    const QFontMetricsF metrics(font_);
    // Rounded up, so a text 87.3 wide asks for 88 and is not cut for a fraction of a pixel. A text
    // 300 wide asks for 240 and takes more only if the layout has it; an empty one still keeps a
    // line's height.
    return {int(std::ceil(std::min(metrics.horizontalAdvance(text_), 240.0))), int(std::ceil(metrics.height()))};
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    // The small minimum lets a narrow row squeeze the label, whose text is then cut, instead of
    // forcing the row wider.
    return {20, sizeHint().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(colour_);
    const QFontMetricsF metrics(font_);
    // Cut from the full text at the current width, so widening the label brings the hidden middle
    // back; a text that fits comes through unchanged.
    const QString shown = metrics.elidedText(text_, Qt::ElideMiddle, width());
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}   // namespace tallowpin
