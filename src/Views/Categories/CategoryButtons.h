#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QToolButton>

#include <functional>

class QFrame;

namespace tallowpin {

// A borderless button that draws a filled circle, with a white ring inside its edge when marked.
class SwatchButton : public QToolButton {
    Q_OBJECT

public:
    SwatchButton(const QString& colorHex, double diameter, QWidget* parent = nullptr);

    void setColorHex(const QString& colorHex);
    QString colorHex() const { return colorHex_; }
    void setRinged(bool ringed);
    bool isRinged() const { return ringed_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString colorHex_;
    double diameter_;
    bool ringed_ = false;
};

}   // namespace tallowpin

namespace tallowpin {

// Escapes "&" so that a name shows as written in a menu title.
QString menuTitle(const QString& name);

// A one-pixel horizontal divider in the border colour at 50%.
QWidget* sheetDivider(QWidget* parent);

}   // namespace tallowpin
