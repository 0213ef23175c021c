#pragma once

#include "Views/Components/PaintedWidget.h"

#include <QColor>
#include <QToolButton>

class QAbstractButton;

namespace tallowpin {

// The pieces the board sheets share beyond the kit: the menu field.
// Colours come from Theme and are resolved while painting, so a switch of appearance only repaints.

// A menu drawn as a field: the current value, a flexible space and an up-down chevron on a rounded
// Theme::cardSecondary; a click opens the menu.
class MenuField : public QToolButton {
    Q_OBJECT
public:
    explicit MenuField(QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const { return value_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString value_;
};

// Return (or Enter) in any text field of `sheet` presses `button`, the sheet's default, while it is
// enabled; in a field of several lines Shift+Return still breaks the line. Fields added to the sheet
// later are not covered.
void pressDefaultOnReturn(QWidget& sheet, QAbstractButton& button);

}   // namespace tallowpin
