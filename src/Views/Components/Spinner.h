#pragma once

#include "Views/Components/PaintedWidget.h"

class QVariantAnimation;

namespace tallowpin {

// The indeterminate progress indicator of every view: a three-quarter arc that turns once a second
// while it is shown and motion is on (Motion::spinAnimation is its clock), and stands still otherwise.
// The arc of `diameter` points sits centred in the widget; by default the widget is as large as the
// arc, `setSide` gives it a fixed square of its own around it.
class Spinner : public PaintedWidget {
    Q_OBJECT
public:
    enum class Look {
        secondary,   // Theme::textSecondary, resolved against the palette it sits in
        white,       // white in both appearances, over media; lets clicks through
    };

    explicit Spinner(double diameter, QWidget* parent = nullptr, Look look = Look::secondary);

    // A fixed square of `side` points with the arc in its middle.
    void setSide(double side);

    double angle() const { return angle_; }
    bool turning() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double diameter_;
    Look look_;
    double angle_ = 0;
    QVariantAnimation* spin_ = nullptr;
};

}   // namespace tallowpin
