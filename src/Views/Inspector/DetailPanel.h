#pragma once

#include <QWidget>

class QLabel;
class QStackedLayout;

namespace tallowpin {

class AppState;
class CenteredNotice;

// The details column. For now it shows the focused post's text, or "No bookmark selected".
class DetailPanel : public QWidget {
    Q_OBJECT
public:
    explicit DetailPanel(AppState& state, QWidget* parent = nullptr);

private:
    void refresh();

    AppState& state_;
    QStackedLayout* pages_;
    CenteredNotice* empty_;
    QLabel* text_;
};

} // namespace tallowpin
