#pragma once

#include "Views/Components/PaintedWidget.h"

class QBoxLayout;
class QLabel;

namespace tallowpin {

class AppState;
class PillPicker;
class SearchField;

// The band above the gallery or list: what the list shows (the scope's title and the number of
// matching posts) and every control that shapes it: the sidebar and details toggles, the search
// field, the "Design Brief" button of a board, the sort menu, the gallery/list toggle, the sync
// request and the content-type pills. Every control reads or writes one field of the state or calls
// one of its operations. Dragging the header's background moves the window.
class ContentHeader : public PaintedWidget {
    Q_OBJECT
public:
    explicit ContentHeader(AppState& state, QWidget* parent = nullptr);

    SearchField* searchField() const { return search_; }
    // The narrowest the header can be with its search field at a usable width.
    int comfortableWidth() const;

    // The title of the list's scope: "Library", "Uncategorized", the category's name ("Category"
    // when it is not loaded) or the board's name ("Moodboard" when it is not loaded).
    static QString scopeTitle(const AppState& state);
    // "0 bookmarks", "1 bookmark", "25 bookmarks".
    static QString countText(qint64 count);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showScope();
    void showCount();
    void showPadding();

    AppState& state_;
    QBoxLayout* column_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* count_ = nullptr;
    SearchField* search_ = nullptr;
    QWidget* designBrief_ = nullptr;
    PillPicker* tabs_ = nullptr;
};

}   // namespace tallowpin
