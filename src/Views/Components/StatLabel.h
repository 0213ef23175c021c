#pragma once

#include "Views/Components/PaintedWidget.h"

namespace tallowpin {

// A symbol with a compact count (Paint::paintStatLabel).
class StatLabel : public PaintedWidget {
    Q_OBJECT
public:
    explicit StatLabel(const QString& symbol = {}, qint64 value = 0, QWidget* parent = nullptr);

    void setValue(qint64 value);
    qint64 value() const { return value_; }
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qint64 value_ = 0;
};

} // namespace tallowpin
