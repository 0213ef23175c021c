/*
 * Declares a widget whose only state is its tag, from which both its size and its picture follow.
 */
#pragma once

#include "Views/Components/PaintedWidget.h"

namespace tallowpin {

// A grey capsule with "#" and the tag (Paint::paintTagChip).
class TagChip : public PaintedWidget {
    Q_OBJECT
public:
    explicit TagChip(const QString& tag = {}, QWidget* parent = nullptr);

    void setTag(const QString& tag);
    const QString& tag() const { return tag_; }

    QSize sizeHint() const override;
    // A layout short of room cannot squeeze the chip below its full size.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString tag_;
};

} // namespace tallowpin
