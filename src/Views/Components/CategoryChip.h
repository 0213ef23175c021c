/*
 * Declares a chip widget that keeps its own copy of a category and a compact flag, from which both
 * its size and its drawing follow.
 */
#pragma once

#include "Models/Category.h"
#include "Views/Components/PaintedWidget.h"

namespace tallowpin {

// A capsule in the category's colour with its symbol and name (Paint::paintCategoryChip).
class CategoryChip : public PaintedWidget {
    Q_OBJECT
public:
    // With the defaults a chip can be built first and given its category later.
    explicit CategoryChip(const Category& category = {}, bool compact = false, QWidget* parent = nullptr);

    void setCategory(const Category& category);
    const Category& category() const { return category_; }
    void setCompact(bool compact);
    bool isCompact() const { return compact_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Category category_;
    bool compact_ = false;
};

} // namespace tallowpin
