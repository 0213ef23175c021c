#pragma once

#include "App/AppStateOperationsFixture.h"
#include "Media/MediaStore.h"
#include "Media/ThumbnailLoader.h"
#include "Platform/FetchPolicy.h"
#include "Platform/TranslatorChoice.h"
#include "support/FakePlayerBackend.h"
#include "support/FakeTranslator.h"
#include "support/TestHttpServer.h"
#include "Views/Motion.h"

#include <QCoreApplication>

#include <memory>

namespace tallowpin::test {

// The media viewer's world: a state over a real store, a media folder whose downloads may reach the
// test's own loopback server, an image loader over it, fake players, and motion off. Media addresses
// point at the test server, so nothing beyond this machine is ever asked for.
class ViewerFixture : public AppStateOperationsFixture {
protected:
    void SetUp() override
    {
        AppStateOperationsFixture::SetUp();
        Motion::setEnabled(false);
        ASSERT_TRUE(server.isListening());
        MediaStore::Options options;
        options.basePath = folder.filePath(QStringLiteral("media"));
        options.network.policy = FetchPolicy::admittingLoopback();
        options.network.timeoutMs = 5000;
        media = std::make_unique<MediaStore>(options);
        loader = std::make_unique<ThumbnailLoader>(*media);
        makeViewerState();
    }

    void TearDown() override { Motion::setEnabled(true); }
    // The state goes before the media folder it was given (and after the test's own widgets).
    ~ViewerFixture() override { state.reset(); }

    // A state over a new library, with the fixture's media folder and these translation engines.
    void makeViewerState(std::shared_ptr<TranslatorChoice> translators = nullptr)
    {
        AppState::Services services;
        services.media = media.get();
        services.translators = std::move(translators);
        makeOperatingState(std::move(services));
    }

    // A post with `photos` photos, `minutesAgo` older than the newest.
    Bookmark photoPost(const QString& id, int minutesAgo, int photos = 1)
    {
        Bookmark bookmark = post(id, minutesAgo);
        for (int i = 0; i < photos; ++i)
            bookmark.media.append(photo(QStringLiteral("/img/%1-%2").arg(id).arg(i)));
        return bookmark;
    }
    MediaItem photo(const QString& path, std::optional<qint64> width = 1200, std::optional<qint64> height = 600) const
    {
        return photoItem(server.url(path), width, height);
    }
    MediaItem clip(const QString& type, const std::optional<QString>& video) const
    {
        return videoItem(server.url(QStringLiteral("/poster.jpg")), video, 640, 360, type);
    }

    // Stores the posts and loads them as the visible list.
    void load(const QList<Bookmark>& posts)
    {
        store(posts);
        await(state->reload());
    }

    // Translation with a fake engine that serves the given source languages, on a state made again
    // (before anything is loaded).
    std::shared_ptr<FakeTranslator> useTranslator(const QSet<QString>& languages)
    {
        auto engine = std::make_shared<FakeTranslator>(languages);
        makeViewerState(std::make_shared<TranslatorChoice>(engine, nullptr));
        return engine;
    }

    TestHttpServer server;
    std::unique_ptr<MediaStore> media;
    std::unique_ptr<ThumbnailLoader> loader;
    FakePlayerFactory players;
};

}   // namespace tallowpin::test
