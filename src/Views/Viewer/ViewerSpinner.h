#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tallowpin {

// A large white indeterminate spinner: a turning arc while motion is on, a still one otherwise.
class ViewerSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ViewerSpinner(double side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* spin_ = nullptr;
    double angle_ = 0;
};

} // namespace tallowpin
