#pragma once

#include <QWidget>

class QStackedLayout;

namespace tallowpin {

class AppState;
class DetailContent;

// The inspector column: a notice while several posts are selected, a placeholder while no loaded
// post is focused, otherwise the details of the focused post. It takes all the room it is given and
// paints the card colour behind everything.
class DetailPanel : public QWidget {
    Q_OBJECT
public:
    explicit DetailPanel(AppState& state, QWidget* parent = nullptr);
    ~DetailPanel() override;

    enum class Shown { multiSelection, empty, details };
    Shown shown() const;
    // The details of the focused post; null unless they are shown.
    DetailContent* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A panel that is not on screen translates nothing.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildMultiSelectionState();
    QWidget* buildEmptyState();
    void showCurrentState();
    void dropContent();

    AppState& state_;
    QStackedLayout* pages_ = nullptr;
    QWidget* multiSelection_ = nullptr;
    QWidget* empty_ = nullptr;
    class ThemedLabel* selectedCount_ = nullptr;
    DetailContent* content_ = nullptr;
};

}   // namespace tallowpin
