#pragma once

#include <QMainWindow>

namespace tallowpin {

class AppState;
class TranslationWorker;

// The main window: the library, its header and the inspector live here. Every time it is shown it
// starts the application state, which opens the library the first time and does nothing once it is
// open (a start that failed is tried again at the next showing). Closing it only hides it, so the
// same window with the same state comes back when it is opened again.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppState& state, QWidget* parent = nullptr);

    AppState& state() const { return state_; }
    // Translates the pivot chain's batches for as long as the window exists.
    TranslationWorker& translationWorker() const { return *translationWorker_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppState& state_;
    TranslationWorker* translationWorker_;
};

} // namespace tallowpin
