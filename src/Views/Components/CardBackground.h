#pragma once

#include "Views/Components/PaintedWidget.h"

namespace tallowpin {

// A card surface behind its child widgets (Paint::paintCardBackground): the card fills the widget,
// children laid out inside it; the shadow falls just outside, so leave a few pixels around it.
class CardBackground : public PaintedWidget {
    Q_OBJECT
public:
    explicit CardBackground(QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_ = false;
};

}   // namespace tallowpin
