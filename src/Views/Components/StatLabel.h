#pragma once

#include "Views/Components/PaintedWidget.h"
#include "Views/Theme.h"

namespace tallowpin {

// A symbol with a compact count (Paint::paintStatLabel). Its Look gives the sizes and the colour:
// by default the list's and the inspector's, in the secondary text colour.
class StatLabel : public PaintedWidget {
    Q_OBJECT
public:
    struct Look {
        double symbolPoints = 10.5;
        double textPoints = 11.5;
        DynamicColor color = Theme::textSecondary();

        // The smaller label of the viewer's details panel, in the given colour.
        static Look compact(const DynamicColor& color);
    };

    explicit StatLabel(const QString& symbol = {}, qint64 value = 0, QWidget* parent = nullptr);
    StatLabel(const Look& look, const QString& symbol, qint64 value, QWidget* parent = nullptr);

    void setValue(qint64 value);
    qint64 value() const { return value_; }
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    void setStat(const QString& symbol, qint64 value);
    // The count as it is shown ("1.5K").
    QString text() const;
    const Look& look() const { return look_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    QString symbol_;
    qint64 value_ = 0;
};

}   // namespace tallowpin
