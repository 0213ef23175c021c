#pragma once

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

// Layout helpers the detail sections share.
namespace tallowpin::DetailLayout {

// A vertical stack filling `owner` edge to edge, `spacing` apart.
inline QVBoxLayout* stack(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Removes and deletes every item of the layout, widgets included.
inline void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

}   // namespace tallowpin::DetailLayout
