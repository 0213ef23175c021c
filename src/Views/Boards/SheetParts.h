#pragma once

#include "Views/Components/PaintedWidget.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace tallowpin {

// The pieces the board sheets share: captions, rounded field backgrounds and the sheet buttons.
// Colours come from Theme and are resolved while painting, so a switch of appearance only repaints.

// A section or field caption: small semibold capitals with letter tracking, in the secondary text
// colour at opacity 0.8. The text is shown as given, as plain text.
class SheetCaption : public QLabel {
    Q_OBJECT
public:
    explicit SheetCaption(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A rounded rectangle (corner radius `radius`) in Theme::cardSecondary behind its children.
class RoundedPanel : public PaintedWidget {
    Q_OBJECT
public:
    explicit RoundedPanel(double radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
};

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

} // namespace tallowpin
