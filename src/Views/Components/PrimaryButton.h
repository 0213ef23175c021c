#pragma once

#include "Views/Theme.h"

#include <QFont>
#include <QSizeF>
#include <QString>
#include <QToolButton>

#include <optional>

namespace tallowpin {

class Spinner;

// A text button of the windows, sheets and panes, sized by its title, an optional symbol before it
// and padding: a label on a rounded fill, on a bordered plate, or the bare label. Return never
// presses it (it is never a dialog's default button); given a menu, a press opens the menu at once.
// Colours are resolved at paint time against the button's own palette, so it draws dark inside a
// dark panel. How it looks and answers is its Look.
class PrimaryButton : public QToolButton {
    Q_OBJECT
public:
    enum class Align {
        // The symbol and title at their own width in the middle of the frame.
        centre,
        // Where the size hint's padding puts them; a frame wider than the hint shares the rest on
        // both sides.
        padding,
    };

    struct Look {
        double points = 12.5;
        QFont::Weight weight = QFont::DemiBold;
        QSizeF padding{14, 7};   // on each side
        // The rounded fill behind the label; none: the bare label. A radius below 0: a capsule.
        std::optional<DynamicColor> fill = Theme::buttonFill();
        double radius = 8;
        // A one-pixel line inside the fill's edge.
        std::optional<DynamicColor> border;
        DynamicColor ink = Theme::buttonText();
        double inkOpacity = 1.0;
        // The symbol before the title (when the button has one), and the room between them.
        double symbolPoints = 10.5;
        double spacing = 5;
        // The title's width counted in whole points when sizing and placing.
        bool wholeTitleWidth = false;
        Align align = Align::centre;
        Qt::FocusPolicy focus = Qt::StrongFocus;
        Qt::CursorShape cursor = Qt::PointingHandCursor;
        QSizePolicy::Policy widthPolicy = QSizePolicy::Minimum;
        // While pressed and while disabled: the opacity of the whole button, of its symbol and
        // title, and of its fill (1: unchanged).
        double pressedOpacity = 1.0;
        double pressedInkOpacity = 1.0;
        double pressedFillOpacity = 1.0;
        double disabledOpacity = 0.4;
        double disabledInkOpacity = 1.0;
        // The opacity of the symbol's place and title while busy.
        double busyInkOpacity = 1.0;
        // A fill in the fill's shape shown only while pressed.
        std::optional<DynamicColor> pressedFill;
        // Only the capsule inscribed in the frame takes clicks.
        bool capsuleHitArea = false;
        // While busy: a spinner of this diameter in a square of this side in place of the symbol.
        double spinnerDiameter = 9;
        double spinnerSide = 12;

        // The sheets' prominent button.
        static Look prominent();
        // The category manager's prominent button: a size smaller, fading a little while pressed.
        static Look compact();
        // A sheet's secondary action: its bare label in medium weight, in the secondary text colour.
        static Look plain();
        // The bare title of a bar or panel: takes no focus, keeps the arrow, as wide as its hint,
        // its symbol and title dimmed while pressed.
        static Look barText(double points);
        // A bare label inline with text, in `ink`: dimmed while pressed and while disabled.
        static Look inlineText(const DynamicColor& ink, double points, QFont::Weight weight);
        // A prominent symbol and title filling the width it is given.
        static Look wide();
        // The category manager's symbol and title on a prominent capsule: the compact look's size
        // and press.
        static Look compactCapsule();
        // A symbol and title of the window's header bar on a prominent capsule: no focus, the title
        // dimmed while pressed.
        static Look barCapsule();
        // The same on the card colour inside a hairline border.
        static Look barPlate();
        // A symbol and title over a dark bar in a fixed colour at 0.92, with a faint capsule while
        // pressed; only the capsule takes clicks.
        static Look overBar(const QColor& ink);
    };

    PrimaryButton(const QString& text, const Look& look, QWidget* parent = nullptr);
    explicit PrimaryButton(const QString& text, QWidget* parent = nullptr);
    // With `symbol` before the title.
    PrimaryButton(const QString& symbol, const QString& text, const Look& look, QWidget* parent = nullptr);

    const Look& look() const { return look_; }
    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    // Shows a spinner in place of the symbol and takes no clicks while busy.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    // The opacity the whole button is drawn at now.
    double drawnOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool hasSymbol() const { return busy_ || !symbol_.isEmpty(); }
    double symbolSide() const;
    double titleWidth() const;
    QSizeF contentSize() const;
    double contentLeft() const;
    void placeSpinner();

    Look look_;
    QString symbol_;
    bool busy_ = false;
    Spinner* spinner_ = nullptr;
};

}   // namespace tallowpin
