#pragma once

#include <QDialog>

namespace tallowpin {

class AppState;
class CategoryManagerContent;

// The category editor as a sheet over the main window: a header with "Categories" and a close button,
// then the editing content with a list at most 480 high. The window opens it with open() while the
// state asks for it and resets the request when it finishes.
class CategoryManagerView : public QDialog {
    Q_OBJECT

public:
    explicit CategoryManagerView(AppState& state, QWidget* parent = nullptr);

    CategoryManagerContent* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CategoryManagerContent* content_ = nullptr;
};

}   // namespace tallowpin
