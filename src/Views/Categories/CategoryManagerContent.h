#pragma once

#include "Views/Categories/CategoryDraftRow.h"

#include "Models/Category.h"
#include "Models/CategoryTree.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <array>
#include <limits>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace tallowpin {

class AppState;
class CategoryEditRow;
class ScanSheet;

// The category tree as an editor: a toolbar with "New Category", then every category in tree order as
// a row, with at most one pending category (on top, or under the category it will belong to). Rows are
// kept per category id while the list changes, so a row keeps its typed text and its focus when another
// row's save refreshes the tree. Its own are only the pending category and the open scan sheet.
class CategoryManagerContent : public QWidget {
    Q_OBJECT

public:
    // `listMaxHeight`: the largest height of the scrolling list (at least 300); unbounded by default.
    explicit CategoryManagerContent(AppState& state, QWidget* parent = nullptr);
    CategoryManagerContent(AppState& state, double listMaxHeight, QWidget* parent = nullptr);
    ~CategoryManagerContent() override;

    const std::optional<CategoryDraft>& draft() const { return draft_; }
    // A new pending category (top level when `parentId` is absent), replacing any other.
    void openDraft(const std::optional<QString>& parentId);
    // Creates the pending category when its trimmed name is not empty; clears it either way.
    void commitDraft();

    // The row of a category, if it is shown.
    CategoryEditRow* row(const QString& categoryId) const { return rows_.value(categoryId); }
    // The rows and the pending row, top to bottom.
    QList<QWidget*> rowsInOrder() const;
    CategoryDraftRow* draftRow() const { return draftRow_; }
    QScrollArea* list() const { return scroll_; }
    ScanSheet* scanSheet() const;

    // The posts of the category and all its subcategories, as the sidebar counts them.
    qint64 count(const QString& categoryId) const;

    // Opens the scan sheet for a subcategory.
    void openScan(const Category& target);

private:
    std::array<QMetaObject::Connection, 2> stateConnections_;
    void rebuild();
    void refreshCounts();
    // The posts of every shown category's subtree, by id.
    QHash<QString, qint64> subtreeCounts(const QList<CategoryTree::Node>& nodes) const;

    AppState& state_;
    double listMaxHeight_;
    std::optional<CategoryDraft> draft_;
    QHash<QString, CategoryEditRow*> rows_;
    QList<QWidget*> order_;
    CategoryDraftRow* draftRow_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* listWidget_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QPointer<ScanSheet> scanSheet_;
};

}   // namespace tallowpin
