#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tallowpin {

class AppState;

// Shown in the list area in place of the first-run view while the library cannot be opened: what
// went wrong, where the library file is, a button that shows the file in the file browser and one
// that tries the start again. A library that cannot be opened is not an empty one, so nothing here
// suggests starting afresh, and nothing touches the file.
class LibraryErrorView : public QWidget {
    Q_OBJECT
public:
    explicit LibraryErrorView(AppState& state, QWidget* parent = nullptr);

    QLabel* reasonLine() const { return reason_; }
    QLabel* pathLine() const { return path_; }
    QPushButton* showInFolderButton() const { return showInFolder_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }

private:
    void showError();
    void revealLibrary();

    AppState& state_;
    QLabel* reason_ = nullptr;
    QLabel* path_ = nullptr;
    QPushButton* showInFolder_ = nullptr;
    QPushButton* tryAgain_ = nullptr;
};

}   // namespace tallowpin
