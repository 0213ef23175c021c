#pragma once

#include "App/Toast.h"
#include "Views/Components/PaintedWidget.h"

#include <QPixmap>

class QVariantAnimation;

namespace tallowpin {

// One toast capsule: white symbol and text on near-black, or a turning arc for a working notice
// (Paint::paintToast). The widget's area includes the capsule's shadow (see toastShadowMargins). It
// keeps its last drawing and draws it again while it fades and moves, at its own opacity: toasts come
// in runs (a sync delivers many payloads), and each would otherwise be drawn anew, shadow and all,
// for every frame of every toast's motion. Views of notices that look alike share one drawing.
class ToastView : public PaintedWidget {
    Q_OBJECT
public:
    explicit ToastView(const Toast& toast = {}, QWidget* parent = nullptr);

    void setToast(const Toast& toast);
    const Toast& toast() const { return toast_; }
    // The arc's turn, in degrees (0 while motion is off).
    double spinnerAngle() const { return angle_; }
    // How opaque the whole toast is drawn, 0 to 1 (the overlay fades it in and out).
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);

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
    void changeEvent(QEvent* event) override;

private:
    void updateSpinner();
    // The toast as drawn at full opacity, remade when the toast, the arc's turn, the size or the
    // pixel ratio changed.
    const QPixmap& drawing();

    Toast toast_;
    QVariantAnimation* spin_ = nullptr;
    double angle_ = 0;
    double opacity_ = 1.0;
    QPixmap drawing_;
    double drawnAngle_ = 0;
};

}   // namespace tallowpin
