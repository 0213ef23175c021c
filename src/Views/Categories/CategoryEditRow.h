#pragma once

#include "Models/Category.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;

namespace tallowpin {

class AppState;
class SwatchButton;
class SymbolButton;

// One category in the editor: its icon and colour (each opens a picker in a popup under its button),
// its name (saved on Return and when the field loses focus), the hover buttons (scan, add
// subcategory, the menu with "Move Under" and "Delete") and the number of posts in its subtree. Every
// change goes straight to the application state; the row shows what the state loaded.
class CategoryEditRow : public QWidget {
    Q_OBJECT

public:
    CategoryEditRow(AppState& state, QWidget* parent = nullptr);

    // The category as loaded; a changed name replaces what is typed. `scannable`: offer the scan.
    void setCategory(const Category& category, int depth, bool scannable);
    void setCount(qint64 count);
    const Category& category() const { return category_; }

    bool isHovering() const { return hovering_; }
    void setHovering(bool hovering);

    QLineEdit* nameField() const { return name_; }
    SymbolButton* iconButton() const { return icon_; }
    SwatchButton* colorButton() const { return color_; }
    SymbolButton* scanButton() const { return scan_; }
    SymbolButton* addButton() const { return add_; }
    SymbolButton* menuButton() const { return more_; }
    QLabel* countLabel() const { return count_; }
    // The open picker, if any.
    QFrame* popover() const { return popover_; }

    void openIconPicker();
    void openColorPicker();
    // The overflow menu as it is now ("Move Under", a separator, "Delete"); the caller owns it.
    QMenu* buildMenu(QWidget* parent);
    void commitRename();

signals:
    void addChildRequested(const QString& categoryId);
    void scanRequested(const Category& category);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void showPopover(QWidget* content, QWidget* anchor);
    void closePopover();
    void updateHoverButtons();

    AppState& state_;
    Category category_;
    bool loaded_ = false;
    bool scannable_ = false;
    bool hovering_ = false;
    QHBoxLayout* layout_ = nullptr;
    QWidget* indent_ = nullptr;
    SymbolButton* icon_ = nullptr;
    QLineEdit* name_ = nullptr;
    SymbolButton* scan_ = nullptr;
    SymbolButton* add_ = nullptr;
    SymbolButton* more_ = nullptr;
    SwatchButton* color_ = nullptr;
    QLabel* count_ = nullptr;
    QPointer<QFrame> popover_;
};

}   // namespace tallowpin
