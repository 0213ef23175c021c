#pragma once

#include "Views/Components/PaintedWidget.h"
#include "Views/Sidebar/SidebarRow.h"

#include <QList>

class QVBoxLayout;

namespace tallowpin {

class AppState;
class SidebarFooter;

// The left column of the main window: the product's mark and name (dragging there moves the
// window), then a scrolling list of the library rows, the boards and the category tree, each group
// under its caption, and the footer with the endpoint's state. Board and category rows have their
// context menus. The rows are built again when the categories, the collapsed branches or the boards
// change; counts, curation spinners and the selection are updated in place.
class Sidebar : public PaintedWidget {
    Q_OBJECT
public:
    explicit Sidebar(AppState& state, QWidget* parent = nullptr);

    // Every row in display order: the two library rows, the boards, the visible categories.
    QList<SidebarRow*> rows() const;
    SidebarFooter* footer() const { return footer_; }
    // The narrowest the sidebar may be drawn: its two library rows show whole, selected, beside their
    // counts. The footer wraps within whatever width it gets.
    int narrowestWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildBoards();
    void rebuildCategories();
    void updateLibraryCounts();
    void updateBoardCounts();
    void updateCategoryCounts();
    void updateSelection();
    void syncRows(QList<SidebarRow*>& rows, QWidget* box, const QList<SidebarRow::Spec>& specs);
    // The sum of the direct counts over each subtree of subtrees_.
    QList<qint64> categoryCounts() const;
    void showMenu(SidebarRow* row, const QPoint& globalPos);

    AppState& state_;
    SidebarRow* allRow_ = nullptr;
    SidebarRow* uncategorizedRow_ = nullptr;
    QWidget* boardsBox_ = nullptr;
    QWidget* categoriesBox_ = nullptr;
    QList<SidebarRow*> boardRows_;
    QList<SidebarRow*> categoryRows_;
    // The subtree ids of each category row, read when the rows are built: the tree changes only
    // then, the counts far more often.
    QList<QStringList> subtrees_;
    SidebarFooter* footer_ = nullptr;
};

}   // namespace tallowpin
