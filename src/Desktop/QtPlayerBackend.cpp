/*
 * Plays one address through a QMediaPlayer and turns the engine's signals into ended and
 * availabilityChanged. Player and audio output are children of the backend and go with it, while
 * the picture widget is made on demand and may pass to another parent. Callers count time in
 * seconds, the engine in milliseconds, and the conversions happen here.
 */
#include "Desktop/QtPlayerBackend.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoWidget>

namespace tallowpin {

QtPlayerBackend::QtPlayerBackend(const QUrl& url, QObject* parent)
    : PlayerBackend(parent), player_(new QMediaPlayer(this)), audio_(new QAudioOutput(this))
{
    player_->setAudioOutput(audio_);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            emit ended();
    });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
        if (error == QMediaPlayer::NoError)
            return;
        // The text is stored before the signal goes out, so a slot that reads errorText sees the
        // new message.
        error_ = text.isEmpty() ? QStringLiteral("The video cannot be played") : text;
        qWarning().noquote() << "Tallowpin video playback failed:" << error_;
        emit availabilityChanged();
    });
    if (!player_->isAvailable())
        qWarning("Tallowpin video playback is unavailable: no media engine");
    // The source comes last, so that the handlers above already hear whatever loading reports.
    player_->setSource(url);
}

QtPlayerBackend::~QtPlayerBackend()
{
    player_->stop();
    // A video view handed out belongs to its new parent; one never handed out goes with the player.
    if (video_ && !video_->parent())
        delete video_;
}

PlayerBackendFactory QtPlayerBackend::factory()
{
    return [](const QUrl& url) -> std::unique_ptr<PlayerBackend> { return std::make_unique<QtPlayerBackend>(url); };
}

void QtPlayerBackend::play()
{
    player_->play();
}

void QtPlayerBackend::pause()
{
    player_->pause();
}

void QtPlayerBackend::seek(double seconds, bool /*exact*/)
{
    // The engine seeks to the exact position it is given; there is no looser mode to choose.
    player_->setPosition(qint64(seconds * 1000.0 + 0.5));
}

double QtPlayerBackend::volume() const
{
    return audio_->volume();
}

void QtPlayerBackend::setVolume(float volume)
{
    audio_->setVolume(volume);
}

double QtPlayerBackend::currentTime() const
{
    return double(player_->position()) / 1000.0;
}

double QtPlayerBackend::duration() const
{
    return double(player_->duration()) / 1000.0;
}

bool QtPlayerBackend::isAvailable() const
{
    return player_->isAvailable();
}

// Empty until the engine reports an error.
QString QtPlayerBackend::errorText() const
{
    return error_;
}

// Repeated calls return the same widget while it lives. Once a parent has destroyed it, the
// QPointer reads null and a new one is made and attached.
QWidget* QtPlayerBackend::takeVideoView()
{
    if (!video_) {
        video_ = new QVideoWidget();
        video_->setAspectRatioMode(Qt::KeepAspectRatio);
        player_->setVideoOutput(video_.data());
    }
    return video_.data();
}

}   // namespace tallowpin
