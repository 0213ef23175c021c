#pragma once

#include "Platform/PlayerBackend.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace tallowpin {

// The state of the one video or animated clip the media viewer plays: playing or not, position,
// length and volume, over a PlayerBackend. It starts playing when made. Every 0.2 s it reads the
// position, and it learns when the item ends; both are handled on a later turn of the event loop,
// so one that arrives after teardown() (or after the model is gone) changes nothing.
class PlayerModel : public QObject {
    Q_OBJECT
public:
    static constexpr int tickMs = 200;
    // Play within this many seconds of the end starts the item over.
    static constexpr double restartWindow = 0.15;

    PlayerModel(std::unique_ptr<PlayerBackend> player, bool loops, QObject* parent = nullptr);
    ~PlayerModel() override;

    PlayerBackend& player() const { return *player_; }
    bool loops() const { return loops_; }

    bool isPlaying() const { return isPlaying_; }
    double currentTime() const { return currentTime_; }
    double duration() const { return duration_; }
    double volume() const { return volume_; }
    bool isScrubbing() const { return isScrubbing_; }
    bool isTornDown() const { return tornDown_; }

    // Every assignment, also of the same value, is written to the player.
    void setVolume(double volume);
    void setCurrentTime(double seconds);
    void setScrubbing(bool scrubbing);

    // Pauses when playing; otherwise plays, from the start when at or near the end.
    void togglePlay();
    // The scrub slider moved to `seconds`: the position shows it and the player lands on that frame.
    void scrub(double seconds);
    // Pauses and stops listening to the player. The owner calls it before dropping the model.
    void teardown();

    // One periodic reading (the timer calls it; tests may too): handled on a later turn.
    void tick();

signals:
    // Any of the fields above changed.
    void changed();

private:
    void handleTick();
    void handleEnd();

    std::unique_ptr<PlayerBackend> player_;
    bool loops_ = false;
    bool isPlaying_ = false;
    double currentTime_ = 0;
    double duration_ = 0;
    double volume_ = 1.0;
    bool isScrubbing_ = false;
    bool tornDown_ = false;
    QTimer timer_;
    QMetaObject::Connection endConnection_;
};

}   // namespace tallowpin
