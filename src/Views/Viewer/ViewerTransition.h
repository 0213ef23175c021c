#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace tallowpin {

// The media viewer's entrance and exit, played from a picture of the viewer: the picture grows from
// 0.965 of its size about the centre while it fades in over a picture of the window as it was (0.35 s,
// ease-out), the live viewer waiting beneath; or it shrinks back while it fades out over the live
// window (0.2 s, ease-out). The widget deletes itself at the end, after calling `done`. It takes no
// input.
class ViewerTransition : public QWidget {
    Q_OBJECT
public:
    static constexpr double startScale = 0.965;
    static constexpr int openMs = 350;
    static constexpr int closeMs = 200;

    enum class Direction { in, out };

    // Plays over `parent` (covering it) from `picture`, over `backdrop` when one is given (else over
    // what the parent shows); `done` runs when it ends.
    static ViewerTransition* play(QWidget* parent, const QPixmap& picture, const QPixmap& backdrop, Direction direction,
                                  std::function<void()> done = {});

    // How far it is, 0 (small and clear) to 1 (the viewer as it stands).
    double progress() const { return progress_; }
    double scale() const { return startScale + (1 - startScale) * progress_; }
    Direction direction() const { return direction_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ViewerTransition(QWidget* parent, const QPixmap& picture, const QPixmap& backdrop, Direction direction);

    QPixmap picture_;
    QPixmap backdrop_;
    Direction direction_;
    double progress_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

}   // namespace tallowpin
