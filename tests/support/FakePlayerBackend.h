#pragma once

#include "Platform/PlayerBackend.h"

#include <QList>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <utility>

namespace tallowpin::test {

// A player that plays nothing: tests set where it is and how long its item is, make it reach its end,
// and read back what was asked of it.
class FakePlayerBackend : public PlayerBackend {
    Q_OBJECT
public:
    explicit FakePlayerBackend(const QUrl& url = {}, QObject* parent = nullptr) : PlayerBackend(parent), url(url) {}

    void play() override
    {
        playing = true;
        ++playCalls;
    }
    void pause() override
    {
        playing = false;
        ++pauseCalls;
    }
    void seek(double seconds, bool exact) override
    {
        seeks.append({seconds, exact});
        time = seconds;
    }
    double volume() const override { return volumeValue; }
    void setVolume(float volume) override
    {
        volumeValue = volume;
        volumeWrites.append(volume);
    }
    double currentTime() const override { return time; }
    double duration() const override { return length; }
    bool isAvailable() const override { return available; }
    QString errorText() const override { return error; }
    QWidget* takeVideoView() override { return nullptr; }

    // Plays to the end: the time reaches the length and the end is told.
    void reachEnd()
    {
        time = length;
        emit ended();
    }

    QUrl url;
    bool playing = false;
    int playCalls = 0;
    int pauseCalls = 0;
    double time = 0;
    double length = 0;
    double volumeValue = 1.0;
    bool available = true;
    QString error;
    QList<std::pair<double, bool>> seeks;
    QList<float> volumeWrites;
};

// A factory that makes fake players and remembers the last one made (it stays null once destroyed).
struct FakePlayerFactory {
    QList<QUrl> urls;
    QPointer<FakePlayerBackend> last;

    PlayerBackendFactory factory()
    {
        return [this](const QUrl& url) -> std::unique_ptr<PlayerBackend> {
            auto player = std::make_unique<FakePlayerBackend>(url);
            urls.append(url);
            last = player.get();
            return player;
        };
    }
};

}   // namespace tallowpin::test
