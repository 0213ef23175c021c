#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QSlider;

namespace tallowpin {

class PlayerModel;
class SymbolButton;

// The control bar under a playing video: play and pause, elapsed time, the scrub slider, the total
// time, the mute button and the volume slider, on a translucent capsule. It follows the model it is
// given and writes the position, the volume and the scrubbing flag through it.
class VideoControlBar : public QWidget {
    Q_OBJECT
public:
    // Slider positions are kept in milliseconds.
    static constexpr int sliderScale = 1000;

    explicit VideoControlBar(PlayerModel& model, QWidget* parent = nullptr);

    // "m:ss" for a number of seconds rounded to the nearest second (halves away from zero); minutes
    // are not folded into hours. Not a finite number, or negative: "0:00".
    static QString timeString(double seconds);
    // The mute button's symbol for a volume.
    static QString volumeSymbol(double volume);
    // The volume after a press of the mute button: 0 from any volume above 0, else full.
    static double mutePressed(double volume);
    // The upper end of the scrub range: the duration, but at least 0.1 s.
    static double scrubUpperBound(double duration);

    SymbolButton* playButton() const { return play_; }
    SymbolButton* muteButton() const { return mute_; }
    QSlider* scrubSlider() const { return scrub_; }
    QSlider* volumeSlider() const { return volumeSlider_; }
    QLabel* elapsedLabel() const { return elapsed_; }
    QLabel* totalLabel() const { return total_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QPointer<PlayerModel> model_;
    SymbolButton* play_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QSlider* scrub_ = nullptr;
    QLabel* total_ = nullptr;
    SymbolButton* mute_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
};

}   // namespace tallowpin
