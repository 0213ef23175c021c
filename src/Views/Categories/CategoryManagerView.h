#pragma once

#include <QDialog>

namespace tallowpin {

class AppState;

// The sheet that edits the category tree. Not built yet: it says so and closes.
class CategoryManagerView : public QDialog {
    Q_OBJECT
public:
    explicit CategoryManagerView(AppState& state, QWidget* parent = nullptr);
};

} // namespace tallowpin
