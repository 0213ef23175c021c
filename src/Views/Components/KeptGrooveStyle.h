#pragma once

#include <QHash>
#include <QImage>
#include <QProxyStyle>

namespace tallowpin {

// The application's style, with the groove of a scroll bar drawn from a picture kept for its size
// and look instead of afresh at every paint.
//
// The groove of a tall scroll bar is a gradient and lines the whole height of the view, and the
// raster painter hands fills that tall to the shared thread pool and waits for it on the painting
// thread. A scroll bar whose handle moves at every step (a list that pages as it scrolls) would pay
// that wait at every step, and under load the pool's threads wait for a core first. The groove does
// not change as the handle moves: it is drawn once for each size, palette and state, and the handle
// and the arrows are drawn over it by the style as always, so the bar looks exactly as the style
// draws it. Styles whose bars fade in and out (transient bars) are drawn as they are.
class KeptGrooveStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The one instance, over the application's style as it is when first asked for; it lives as long
    // as the application.
    static KeptGrooveStyle* instance();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

private:
    explicit KeptGrooveStyle(QStyle* base);

    struct Kept {
        QSize size;
        qreal devicePixelRatio = 0;
        QStyle::State state;
        qint64 palette = 0;
        int colorGroup = 0;
        QImage groove;
    };
    // Per scroll bar, until it goes.
    mutable QHash<const QWidget*, Kept> kept_;
};

}   // namespace tallowpin
