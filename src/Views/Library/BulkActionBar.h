#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;

namespace tallowpin {

class AppState;

// The floating bar shown while posts are selected: a capsule of selection shortcuts over a capsule
// with the number selected and the actions on the whole selection (file into a category, add to a
// board or a new one, reprocess, save the media, delete at once) and the button that clears the
// selection. Drawn in fixed white on black, the same in light and dark. Its size hint includes the
// room its shadow takes below and beside it.
class BulkActionBar : public QWidget {
    Q_OBJECT
public:
    struct Hint {
        QString key;
        QString meaning;
    };
    // The selection shortcuts, named as this desktop names its keys.
    static QList<Hint> shortcutHints();
    // "1 selected", "12 selected".
    static QString countText(qint64 count);

    explicit BulkActionBar(AppState& state, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showCount();
    void openCategoryMenu();
    void openBoardMenu();
    void popUpAbove(QMenu* menu, QWidget* anchor);

    AppState& state_;
    QWidget* capsule_ = nullptr;
    QLabel* count_ = nullptr;
    QWidget* categoryButton_ = nullptr;
    QWidget* boardButton_ = nullptr;
    QMenu* categoryMenu_ = nullptr;
    QMenu* boardMenu_ = nullptr;
};

}   // namespace tallowpin
