#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tallowpin {

class Divider;

// A side column of the main window: a pane of fixed width with its divider on the side that faces
// the middle. Showing or hiding it animates its width (280 ms, ease-out cubic; at once with motion
// off), and the pane slides in from, or out to, its own edge of the window while the divider rides
// along; once hidden, the column is not visible at all.
class SideColumn : public QWidget {
    Q_OBJECT
public:
    enum class Edge { leading, trailing };
    static constexpr int animationMs = 280;

    SideColumn(Edge edge, QWidget* pane, int paneWidth, QWidget* parent = nullptr);

    QWidget* pane() const { return pane_; }
    Divider* divider() const { return divider_; }
    // The width of the shown column: the pane and its divider.
    int fullWidth() const { return paneWidth() + 1; }
    // The pane's width now: its own width, less what it gives way to a narrow window.
    int paneWidth() const { return paneWidth_ - squeeze_; }
    // Narrows the pane by `pixels` (0 gives it back its own width), at once.
    void setSqueeze(int pixels);
    int squeeze() const { return squeeze_; }
    // Where the column is going (the animation may still be on its way).
    bool isShown() const { return shown_; }
    bool isAnimating() const;

    // Shows or hides the column, animated unless `animated` is false (the window's first layout).
    void setShown(bool shown, bool animated = true);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setCurrentWidth(int width);
    void place();

    Edge edge_;
    QWidget* pane_;
    Divider* divider_;
    int paneWidth_;
    int squeeze_ = 0;
    bool shown_ = true;
    QVariantAnimation* animation_;
};

}   // namespace tallowpin
