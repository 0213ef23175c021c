#pragma once

#include <QString>
#include <QWidget>

namespace tallowpin {

class AppState;

// The full-window media viewer: an opaque dark stage with the image of the item in
// AppState::viewer(). It takes the keyboard focus when shown; Escape closes it, Left and Right step
// to the previous and next item. The main window shows it while the viewer is set.
class MediaViewer : public QWidget {
    Q_OBJECT
public:
    explicit MediaViewer(AppState& state, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onLoaded(const QString& key);

    AppState& state_;
};

} // namespace tallowpin
