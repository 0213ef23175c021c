#pragma once

#include "Views/Theme.h"

#include <QAbstractButton>
#include <QFont>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tallowpin {

// A text button of the sheets and panes, sized by its text and padding: a prominent label on a
// rounded fill, or the bare label. Return never presses it (it is never a dialog's default button).
// Colours are resolved at paint time against the button's own palette. How it looks is its Look.
class PrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        double points = 12.5;
        QFont::Weight weight = QFont::DemiBold;
        QSizeF padding{14, 7};   // on each side
        // The rounded fill behind the label; none: the bare label.
        std::optional<DynamicColor> fill = Theme::buttonFill();
        double radius = 8;
        DynamicColor ink = Theme::buttonText();
        Qt::FocusPolicy focus = Qt::StrongFocus;
        // The whole button's opacity while pressed and while disabled (1: unchanged).
        double pressedOpacity = 1.0;
        double disabledOpacity = 0.4;

        // The sheets' prominent button.
        static Look prominent();
        // The category manager's prominent button: a size smaller, fading a little while pressed.
        static Look compact();
        // A sheet's secondary action: its bare label in medium weight, in the secondary text colour.
        static Look plain();
    };

    PrimaryButton(const QString& text, const Look& look, QWidget* parent = nullptr);
    explicit PrimaryButton(const QString& text, QWidget* parent = nullptr);

    const Look& look() const { return look_; }
    // The opacity it is drawn at now.
    double drawnOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Look look_;
};

} // namespace tallowpin
