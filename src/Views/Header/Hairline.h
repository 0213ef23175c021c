#pragma once

#include "Views/Components/PaintedWidget.h"

namespace tallowpin {

// A one-pixel rule in the border colour across its whole width.
class Hairline : public PaintedWidget {
    Q_OBJECT
public:
    explicit Hairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tallowpin
