#pragma once

#include <QWidget>

namespace tallowpin {

class AppState;
class CenteredNotice;

// What the list area shows while the library holds no posts: that it is empty, and how the browser
// extension reaches the application.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingView(AppState& state, QWidget* parent = nullptr);

private:
    void refresh();

    AppState& state_;
    CenteredNotice* notice_;
};

} // namespace tallowpin
