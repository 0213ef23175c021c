#pragma once

#include "App/AppState.h"
#include "Media/MediaStore.h"
#include "Media/ThumbnailLoader.h"
#include "Platform/Platform.h"
#include "support/NullPlatform.h"

#include <QImage>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QWidget;

namespace tallowpin::bench {

// What a view benchmark draws from: an AppState (without a store unless the services bring one), generated posts whose media are a
// few local photos (no remote address, so nothing reaches the network and no author has an avatar
// to fetch), and a thumbnail loader over a media store in a temporary folder.
class ViewsScene {
public:
    explicit ViewsScene(AppState::Services services = {});
    ~ViewsScene();

    // `count` generated posts, filed into categories the state knows, deterministic.
    QList<Bookmark> posts(int count, quint64 seed = 7);
    // Posts made from here on point at `count` distinct local photos (six unless asked), so scrolling
    // far meets images not decoded yet.
    void writePhotos(int count);
    // Decodes every local photo once at `maxPixel`, so the views find their thumbnails cached.
    void warmThumbnails(double maxPixel);
    // Loads the posts into the state as paging does: the first page, then pages of 150.
    void loadByPaging(const QList<Bookmark>& posts);

    AppState& state() { return *state_; }
    ThumbnailLoader& loader() { return *loader_; }
    MediaStore& media() { return *media_; }

    // Paints the widget's viewport into `target` (sized to it) as a repaint on screen would.
    static void paint(QWidget& viewport, QImage& target);

    static constexpr int width = 1440;
    static constexpr int height = 900;

private:
    QTemporaryDir folder_;
    NullPlatform platform_;
    std::unique_ptr<MediaStore> media_;
    std::unique_ptr<ThumbnailLoader> loader_;
    std::unique_ptr<AppState> state_;
    QStringList photos_;
};

}   // namespace tallowpin::bench
