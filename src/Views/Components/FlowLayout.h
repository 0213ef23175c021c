#pragma once

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QSizeF>

#include <optional>

namespace tallowpin {

// Where a wrapping row layout puts items of the given sizes: left to right, a new row when an item
// would cross `width` (the first item of a row never wraps, however wide), rows `spacing` apart and
// as tall as their tallest item, items aligned to the row's top.
struct FlowPlacement {
    QList<QPointF> positions;   // top-left of each item, from (0, 0)
    // The width given, or with no width the sum of the items' widths, one spacing after each;
    // the height of all rows.
    QSizeF size;
};
FlowPlacement flowPositions(const QList<QSizeF>& sizes, std::optional<double> width, double spacing);

// A layout that wraps its items like text (chips of tags and labels); its height follows its width.
class FlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit FlowLayout(double spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QSizeF> itemSizes() const;

    double spacing_;
    QList<QLayoutItem*> items_;
};

}   // namespace tallowpin
