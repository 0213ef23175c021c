#pragma once

#include "Views/Components/PaintedWidget.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QVariant>

class QVariantAnimation;

namespace tallowpin {

// A segmented picker of capsules on a track: the selected option sits on a raised capsule that
// slides to the next choice (250 ms, ease-out). A click on another option, or the arrow keys,
// select it and emit activated(); the owner keeps the selection (setSelection).
class PillPicker : public PaintedWidget {
    Q_OBJECT
public:
    struct Option {
        QVariant value;   // identifies the option
        QString title;
    };

    explicit PillPicker(QWidget* parent = nullptr);

    void setOptions(const QList<Option>& options);
    const QList<Option>& options() const { return options_; }

    // Selects the option with this value (none when no option has it); animates from the old one.
    void setSelection(const QVariant& value);
    QVariant selection() const;
    int selectedIndex() const { return selected_; }

    // The area of option `index`, in widget coordinates.
    QRectF optionRect(int index) const;
    // Where the raised capsule is drawn now (mid-slide while it moves).
    QRectF capsuleRect() const { return capsule_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The user picked another option.
    void activated(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void select(int index, bool animate);
    void pick(int index);
    double optionWidth(int index) const;
    int indexAt(QPointF point) const;

    QList<Option> options_;
    int selected_ = -1;
    QRectF capsule_;
    QVariantAnimation* slide_ = nullptr;
};

}   // namespace tallowpin
