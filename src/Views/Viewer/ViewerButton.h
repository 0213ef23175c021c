#pragma once

#include <QAbstractButton>

namespace tallowpin {

// A bare symbol button of the media viewer: the symbol in white at an opacity, optionally on a white
// circle, in a fixed square frame whose whole area takes clicks. It never takes the keyboard focus,
// so the viewer keeps its keys.
class ViewerButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        double side = 28;            // the frame, in points (width and height)
        double width = 0;            // a narrower or wider frame than `side`; 0: square
        double points = 11.5;        // the symbol's size
        double symbolOpacity = 0.75;
        double disabledOpacity = 0.2;
        double circleOpacity = 0;    // 0: no circle
    };

    ViewerButton(const QString& symbol, const Look& look, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    void setLook(const Look& look);
    const Look& look() const { return look_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    Look look_;
};

} // namespace tallowpin
