/*
 * Mirrors the playback state of a PlayerBackend and announces differences through one signal.
 * Commands such as togglePlay and scrub reach the backend at once, while a repeating timer and the
 * backend's end signal bring its progress in through queued calls. teardown sets a flag that the
 * queued handlers test, so a call already posted by then has no effect.
 */
#include "Views/Viewer/PlayerModel.h"

#include <QPointer>

#include <cmath>

namespace tallowpin {

PlayerModel::PlayerModel(std::unique_ptr<PlayerBackend> player, bool loops, QObject* parent)
    : QObject(parent), player_(std::move(player)), loops_(loops)
{
    // Starts from the backend's own volume instead of the field's default of 1.0.
    setVolume(player_->volume());

    timer_.setInterval(tickMs);
    connect(&timer_, &QTimer::timeout, this, &PlayerModel::tick);
    timer_.start();

    endConnection_ = connect(player_.get(), &PlayerBackend::ended, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<PlayerModel>(this)] {
                if (self)
                    self->handleEnd();
            },
            Qt::QueuedConnection);
    });
    // The picture's availability shows in the views that read the player.
    connect(player_.get(), &PlayerBackend::availabilityChanged, this, &PlayerModel::changed);

    player_->play();
    isPlaying_ = true;
}

PlayerModel::~PlayerModel() = default;

void PlayerModel::setVolume(double volume)
{
    const bool same = volume_ == volume;
    volume_ = volume;
    player_->setVolume(float(volume));
    if (!same)
        emit changed();
}

void PlayerModel::setCurrentTime(double seconds)
{
    if (currentTime_ == seconds)
        return;
    currentTime_ = seconds;
    emit changed();
}

void PlayerModel::setScrubbing(bool scrubbing)
{
    if (isScrubbing_ == scrubbing)
        return;
    isScrubbing_ = scrubbing;
    emit changed();
}

void PlayerModel::togglePlay()
{
    if (isPlaying_) {
        player_->pause();
        isPlaying_ = false;
    } else {
        // With a length of 10 s, a position of 9.9 s is past 9.85 and playing starts over. The
        // length must be above 0 because, while it is unknown, 0 >= 0 - 0.15 would hold and cause
        // a needless seek.
        if (duration_ > 0 && currentTime_ >= duration_ - restartWindow)
            player_->seek(0, false);
        player_->play();
        isPlaying_ = true;
    }
    emit changed();
}

void PlayerModel::scrub(double seconds)
{
    setCurrentTime(seconds);
    player_->seek(seconds, true);
}

void PlayerModel::teardown()
{
    player_->pause();
    timer_.stop();
    disconnect(endConnection_);
    tornDown_ = true;
}

void PlayerModel::tick()
{
    if (tornDown_)
        return;
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<PlayerModel>(this)] {
            if (self)
                self->handleTick();
        },
        Qt::QueuedConnection);
}

void PlayerModel::handleTick()
{
    if (tornDown_)
        return;
    bool moved = false;
    // During a scrub the position belongs to the slider; a reading taken now would pull it back.
    if (!isScrubbing_) {
        const double t = player_->currentTime();
        if (currentTime_ != t) {
            currentTime_ = t;
            moved = true;
        }
    }
    const double length = player_->duration();
    // A length that is not finite or not above 0 is ignored, and the last good one stays.
    if (std::isfinite(length) && length > 0 && duration_ != length) {
        duration_ = length;
        moved = true;
    }
    if (moved)
        emit changed();
}

void PlayerModel::handleEnd()
{
    if (tornDown_)
        return;
    // A looping clip goes on without a signal, since isPlaying_ has not changed.
    if (loops_) {
        player_->seek(0, false);
        player_->play();
        return;
    }
    if (isPlaying_) {
        isPlaying_ = false;
        emit changed();
    }
}

}   // namespace tallowpin
