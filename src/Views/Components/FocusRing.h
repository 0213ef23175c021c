#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tallowpin {

// The mark of the control the keyboard has reached: a ring in the accent colour just inside the
// control's edge, shown while it holds the focus that Tab, Backtab or a shortcut gave it (a click
// gives none, and takes the mark away). A menu or another window taking the focus for a while hides
// it until the focus comes back. One for the whole application, so every control that takes Tab gets
// it; text fields keep their own caret, and the views of posts mark their focused post instead.
class FocusRing : public QObject {
    Q_OBJECT
public:
    // Installs the ring on the application; calls after the first do nothing.
    static void install();
    // The control the ring marks now; null for none.
    static QWidget* marked();
    // Whether a control takes the ring when the keyboard reaches it.
    static bool marks(const QWidget* widget);
    // A control may set this property (a number) to the ring's corner radius, below 0 for a capsule
    // (half its height); otherwise the corners are rounded by 6, or as a capsule when it is lower
    // than 12.
    static constexpr const char* radiusProperty = "focusRingRadius";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusRing(QObject* parent);
    void mark(QWidget* widget);

    QPointer<QWidget> target_;
    QPointer<QWidget> ring_;
    // The control marked before a menu or another window took the focus.
    QPointer<QWidget> away_;
};

}   // namespace tallowpin
