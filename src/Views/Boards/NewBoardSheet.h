#pragma once

#include <QDialog>

namespace tallowpin {

class AppState;

// The sheet that creates a board. Not built yet: it says so and closes.
class NewBoardSheet : public QDialog {
    Q_OBJECT
public:
    explicit NewBoardSheet(AppState& state, QWidget* parent = nullptr);
};

} // namespace tallowpin
