#pragma once

#include "Media/MediaStore.h"
#include "support/TestHttpServer.h"
#include "support/TestImages.h"
#include "support/TestRecords.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFuture>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace tallowpin::test {

// A media store on a temporary folder, with a test HTTP server and short network limits.
class MediaFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(server.isListening());
        makeStore({});
    }

    // The test server on 127.0.0.1 is reachable only under the loopback policy; `realPolicy` keeps the
    // one the application uses.
    void makeStore(MediaDownloader::Options network, bool realPolicy = false)
    {
        store.reset();
        MediaStore::Options options;
        options.basePath = temp.filePath(QStringLiteral("Library/Media"));
        if (!realPolicy)
            network.policy = FetchPolicy::admittingLoopback();
        options.network = network;
        store = std::make_unique<MediaStore>(options);
    }

    QString base() const { return store->basePath(); }

    static MediaDownloader::Options network(int timeoutMs, qint64 maxBytes)
    {
        MediaDownloader::Options options;
        options.timeoutMs = timeoutMs;
        options.maxBytes = maxBytes;
        return options;
    }

    // Bodies that pass the content checks, told apart by `tag`: a small PNG with the tag after its end,
    // and an MP4 signature followed by the tag.
    static QByteArray photoBytes(const QByteArray& tag) { return pngBytes(2, 2) + tag; }
    static QByteArray videoBytes(const QByteArray& tag)
    {
        return QByteArray("\0\0\0\x18"
                          "ftypmp42",
                          12)
            + tag;
    }

    template <typename T>
    T await(const QFuture<T>& future, int timeoutMs = 10000)
    {
        EXPECT_TRUE(waitFor(future, timeoutMs));
        return future.result();
    }

    // A post with these media.
    Bookmark post(const QString& id, QList<MediaItem> media) const { return PostBuilder(id).media(std::move(media)); }

    // Every file below a folder, relative to it, sorted.
    static QStringList filesBelow(const QString& folder)
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(folder).relativeFilePath(it.next()));
        files.sort();
        return files;
    }

    TempFolder temp;
    TestHttpServer server;
    std::unique_ptr<MediaStore> store;
};

}   // namespace tallowpin::test
