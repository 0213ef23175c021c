#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace tallowpin {

// A player for one video address: it plays, pauses, seeks, has a volume, reports where it is and
// how long its item is, and tells when the item has played to its end. Main thread only.
//
// A player that cannot play on this machine (no media engine, no decoder) says so through
// isAvailable() and errorText(); it never pretends to be playing a picture it cannot show.
class PlayerBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PlayerBackend() override = default;

    virtual void play() = 0;
    virtual void pause() = 0;
    // Moves to `seconds`; `exact` asks for the very frame rather than the nearest key frame.
    virtual void seek(double seconds, bool exact) = 0;

    // 0 to 1.
    virtual double volume() const = 0;
    virtual void setVolume(float volume) = 0;

    // Seconds from the start of the item.
    virtual double currentTime() const = 0;
    // The item's length in seconds; 0, or not a finite number, while it is not known.
    virtual double duration() const = 0;

    // Whether a media engine is there to play anything at all.
    virtual bool isAvailable() const = 0;
    // Why the item cannot be played; empty while nothing went wrong.
    virtual QString errorText() const = 0;

    // The view that shows the picture, scaled to fit with its aspect ratio kept; made on first use,
    // owned by the caller once handed out (reparent it). Null when the player has no picture to show.
    virtual QWidget* takeVideoView() = 0;

signals:
    // The item has played to its end.
    void ended();
    // errorText() or isAvailable() changed.
    void availabilityChanged();
};

// Makes the player for one address.
using PlayerBackendFactory = std::function<std::unique_ptr<PlayerBackend>(const QUrl& url)>;

}   // namespace tallowpin
