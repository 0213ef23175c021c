#pragma once

#include "Views/Theme.h"

#include <QFont>
#include <QLabel>
#include <QString>

namespace tallowpin {

// A label of plain text (never rich text: names and texts from the library show literally) in a
// Theme colour, re-coloured when the application switches between light and dark.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(const QFont& font, const DynamicColor& color, double opacity = 1.0, QWidget* parent = nullptr);
    ThemedLabel(const QString& text, const QFont& font, const DynamicColor& color, double opacity = 1.0,
                QWidget* parent = nullptr);
    // In the font it inherits.
    ThemedLabel(const QString& text, const DynamicColor& color, QWidget* parent = nullptr);

    void setColor(const DynamicColor& color, double opacity = 1.0);
    // The same colour in both appearances.
    void setFixedColor(const QColor& color);
    // One line cut off with "…" when narrower than its text (a long name never widens the window).
    // A label marked as keeping its contents at its top left (Qt::WA_StaticContents) is painted only
    // where a new size adds room, and whole again when the new width cuts the line elsewhere.
    void setElided(bool elided);
    // Lets the user select the text with the mouse and copy it.
    void setSelectable(bool selectable);

    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyColor();
    QString cutLine() const;

    DynamicColor color_;
    double opacity_;
    bool elided_ = false;
    // The line the last paint drew, as cut.
    QString shownLine_;
};

}   // namespace tallowpin
