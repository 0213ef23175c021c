#pragma once

#include <QWidget>

namespace tallowpin {

class AppState;

// The settings window. Its panes (general, intelligence, categories, tags, data, models) come later.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(AppState& state, QWidget* parent = nullptr);

    AppState& state() const { return state_; }

private:
    AppState& state_;
};

} // namespace tallowpin
