#pragma once

#include "AppStateFixture.h"

#include "Intelligence/EmbeddingService.h"
#include "Media/MediaStore.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFileInfo>

namespace tallowpin::test {

// A state with a store, a media folder of its own and a log of every notice shown.
class PostOpsFixture : public AppStateFixture {
protected:
    // The state goes first: it points at the media store and its notices feed the log.
    void TearDown() override { state.reset(); }

    AppState& makeOpsState(EmbeddingService* embeddings = nullptr)
    {
        if (!media) {
            MediaStore::Options options;
            options.basePath = folder.filePath(QStringLiteral("Media"));
            options.network.policy = FetchPolicy::admittingLoopback();   // the test server is on 127.0.0.1
            media = std::make_unique<MediaStore>(options);
        }
        AppState::Services services;
        services.media = media.get();
        services.embeddings = embeddings;
        makeStateWithStore(fastTimings(), std::move(services));
        QObject::connect(state.get(), &AppState::toastsChanged, state.get(), [this] {
            for (const Toast& toast : state->toasts()) {
                if (seenToasts.contains(toast.id))
                    continue;
                seenToasts.insert(toast.id);
                toastLog.append(toast.symbol + QStringLiteral(" | ") + toast.text);
            }
        });
        return *state;
    }

    // Stores the posts and shows them, as after a reload.
    void show(const QList<Bookmark>& posts)
    {
        store(posts);
        await(state->reload());
    }

    // A file in the post's media folder, as a finished download leaves it.
    QString putMedia(const QString& id)
    {
        const QString path = media->basePath() + QLatin1Char('/') + id + QStringLiteral("/0.jpg");
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        EXPECT_TRUE(writeFile(path, "image"));
        return path;
    }

    bool hasMediaFolder(const QString& id) const
    {
        return QFileInfo::exists(media->basePath() + QLatin1Char('/') + id);
    }

    static Category designCategory() { return cat(QStringLiteral("design"), QStringLiteral("Design")); }

    static QSet<QString> idSet(const QStringList& list) { return QSet<QString>(list.begin(), list.end()); }

    std::unique_ptr<MediaStore> media;
    QSet<QUuid> seenToasts;
    QStringList toastLog;
};

}   // namespace tallowpin::test
