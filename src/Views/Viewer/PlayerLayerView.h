#pragma once

#include <QPointer>
#include <QWidget>

namespace tallowpin {

class PlayerBackend;
class PlayerModel;

// The picture of the playing video, letterboxed in the whole view. When the player cannot play here
// (no media engine, an undecodable or unreachable file) it says so in place of the picture.
class PlayerLayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerLayerView(PlayerModel& model, QWidget* parent = nullptr);

    // The text shown in place of the picture; empty while the player can play.
    QString unavailableText() const;
    PlayerModel* model() const { return model_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QPointer<PlayerModel> model_;
    QPointer<QWidget> video_;
};

}   // namespace tallowpin
