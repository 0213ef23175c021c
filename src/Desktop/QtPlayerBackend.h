#pragma once

#include "Platform/PlayerBackend.h"

#include <QPointer>

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;

namespace tallowpin {

// The player on Qt Multimedia: a QMediaPlayer with an audio output, and a video widget (made when
// the picture is first asked for) that letterboxes the picture.
class QtPlayerBackend : public PlayerBackend {
    Q_OBJECT
public:
    explicit QtPlayerBackend(const QUrl& url, QObject* parent = nullptr);
    ~QtPlayerBackend() override;

    // The factory of the application.
    static PlayerBackendFactory factory();

    void play() override;
    void pause() override;
    void seek(double seconds, bool exact) override;
    double volume() const override;
    void setVolume(float volume) override;
    double currentTime() const override;
    double duration() const override;
    bool isAvailable() const override;
    QString errorText() const override;
    QWidget* takeVideoView() override;

private:
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    QPointer<QVideoWidget> video_;
    QString error_;
};

}   // namespace tallowpin
