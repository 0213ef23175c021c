#pragma once

#include <QDialog>

namespace tallowpin {

class AppState;

// The design-brief sheet of the board in AppState::briefBoard(). Not built yet: it says so and closes.
class BriefSheet : public QDialog {
    Q_OBJECT
public:
    explicit BriefSheet(AppState& state, QWidget* parent = nullptr);
};

} // namespace tallowpin
