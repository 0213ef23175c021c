#pragma once

#include "App/Toast.h"
#include "Views/Components/PaintedWidget.h"

class QVariantAnimation;

namespace tallowpin {

// One toast capsule: white symbol and text on near-black, or a turning arc for a working notice
// (Paint::paintToast). The widget's area includes the capsule's shadow (see toastShadowMargins).
class ToastView : public PaintedWidget {
    Q_OBJECT
public:
    explicit ToastView(const Toast& toast = {}, QWidget* parent = nullptr);

    void setToast(const Toast& toast);
    const Toast& toast() const { return toast_; }
    // The arc's turn, in degrees (0 while motion is off).
    double spinnerAngle() const { return angle_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A lasting notice was clicked: the user dismisses it.
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSpinner();

    Toast toast_;
    QVariantAnimation* spin_ = nullptr;
    double angle_ = 0;
};

} // namespace tallowpin
