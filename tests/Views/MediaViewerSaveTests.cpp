/*
 * Checks how a media item becomes a file on disk: which address or local path is used, what name
 * is proposed, where the bytes end up and which toast reports the result. The fixture tests go
 * through save(), which queues the panel's answer and waits for the state to finish; they then
 * compare the recorded panel requests, the server's counters and the bytes in the "out" folder.
 * The last test calls the MediaSave rules directly, with no server or panel, to pin down the
 * choice of source and extension.
 */
#include "App/MediaSave.h"
#include "ViewerFixture.h"

#include <QDir>
#include <QFile>

namespace tallowpin::test {
namespace {

class MediaViewerSaveTest : public ViewerFixture {
protected:
    // Saves the item into `destination` as if the user chose it in the panel.
    void save(const MediaItem& item, const std::optional<QString>& destination)
    {
        // The answer has to be queued before the save starts, because the save asks the panel
        // along the way.
        platform.saveFileAnswers.push_back(destination);
        await(state->saveMedia(item));
    }
    QString proposed() const
    {
        // Reads the latest panel request, so after a save that opens no panel it still gives an
        // earlier name. last() must not be called on an empty list, hence the check.
        return platform.saveFileRequests.isEmpty() ? QString() : platform.saveFileRequests.last().proposedName;
    }
    QString destination(const QString& name = QStringLiteral("saved.bin"))
    {
        // Saves go to a subfolder of their own, so that source files written directly into
        // `folder` do not show up in leftovers(). mkpath also succeeds when the folder already
        // exists.
        QDir().mkpath(folder.filePath(QStringLiteral("out")));
        return folder.filePath(QStringLiteral("out/") + name);
    }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        // A marker instead of empty bytes keeps a missing file from passing for an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        // The bytes are flushed when `file` goes out of scope, so they are on disk before the
        // caller starts a save. A failed ASSERT leaves only this helper, not the calling test.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Files the save left in the destination's folder besides the destination.
    QStringList leftovers() const
    {
        // The saved file is in the list too, so a save that left nothing else gives exactly one
        // name. Hidden is needed to catch temporary files whose names start with a dot.
        return QDir(folder.filePath(QStringLiteral("out")))
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(MediaViewerSaveTest, RemotePhotosAreFetchedAtTheirLargeSize)
{
    struct Case {
        QString path;        // the photo's address on the test server
        QString requested;   // what is asked of the server
        QString name;        // proposed file name
    };
    // A missing size is added and an existing one is replaced: name=small becomes name=large while
    // format=jpg stays. An address without an extension in its path is proposed as jpg.
    const QList<Case> cases{
        {QStringLiteral("/media/abc"), QStringLiteral("/media/abc?name=large"), QStringLiteral("x-media.jpg")},
        {QStringLiteral("/media/abc.png"), QStringLiteral("/media/abc.png?name=large"), QStringLiteral("x-media.png")},
        {QStringLiteral("/media/abc?format=jpg&name=small"), QStringLiteral("/media/abc?format=jpg&name=large"),
         QStringLiteral("x-media.jpg")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        server.resetCounters();
        server.setBody(c.requested, QByteArrayLiteral("photo bytes"));
        // The target is the same file in each round, so the second and third rounds also cover
        // saving over an existing file.
        const QString target = destination();
        save(photo(c.path), target);
        EXPECT_EQ(proposed(), c.name);
        EXPECT_EQ(server.requestCount(c.requested), 1);
        // Together with the count above, this rules out an extra request for the address without
        // the large size.
        EXPECT_EQ(server.totalRequests(), 1);
        EXPECT_EQ(contents(target), QByteArrayLiteral("photo bytes"));
        EXPECT_EQ(state->toasts().last().text, QStringLiteral("Image saved"));
        EXPECT_EQ(state->toasts().last().symbol, QStringLiteral("square.and.arrow.down"));
        EXPECT_EQ(leftovers(), QStringList{QStringLiteral("saved.bin")});
    }
}

TEST_F(MediaViewerSaveTest, ClipsAreSavedFromTheirVideoAddressNotThePoster)
{
    server.setBody(QStringLiteral("/clip.mp4"), QByteArrayLiteral("video bytes"));
    // The poster is served as well, so that fetching it by mistake would succeed and show up in
    // its request count.
    server.setBody(QStringLiteral("/poster.jpg"), QByteArrayLiteral("poster bytes"));
    for (const QString& type : {QStringLiteral("animated_gif"), QStringLiteral("video")}) {
        SCOPED_TRACE(type.toStdString());
        const QString target = destination();
        save(clip(type, server.url(QStringLiteral("/clip.mp4"))), target);
        EXPECT_EQ(proposed(), QStringLiteral("x-media.mp4"));
        EXPECT_EQ(contents(target), QByteArrayLiteral("video bytes"));
        EXPECT_EQ(state->toasts().last().text, QStringLiteral("Video saved"));
    }
    EXPECT_EQ(server.requestCount(QStringLiteral("/poster.jpg")), 0);
}

TEST_F(MediaViewerSaveTest, AVideoWithoutAUsableAddressSavesWhatItHas)
{
    // With a local file: the file is copied, under its own extension.
    const QString local = folder.filePath(QStringLiteral("poster.png"));
    write(local, QByteArrayLiteral("local poster"));
    // A file address is not accepted as a video source, so the choice falls to localPath, and the
    // toast then speaks of an image.
    MediaItem item = clip(QStringLiteral("video"), QStringLiteral("file:///etc/passwd"));
    item.localPath = local;
    const QString target = destination();
    save(item, target);
    EXPECT_EQ(proposed(), QStringLiteral("x-media.png"));
    EXPECT_EQ(contents(target), QByteArrayLiteral("local poster"));
    EXPECT_EQ(state->toasts().last().text, QStringLiteral("Image saved"));

    // Without one: the poster address, as it is.
    server.setBody(QStringLiteral("/poster.jpg"), QByteArrayLiteral("poster bytes"));
    save(clip(QStringLiteral("animated_gif"), QStringLiteral("not a url")), target);
    EXPECT_EQ(proposed(), QStringLiteral("x-media.jpg"));
    EXPECT_EQ(server.requestCount(QStringLiteral("/poster.jpg")), 1);
    EXPECT_EQ(contents(target), QByteArrayLiteral("poster bytes"));
    // The counter covers both saves in this test: the single request is the poster's, so the local
    // copy asked nothing of the server.
    EXPECT_EQ(server.totalRequests(), 1);
}

TEST_F(MediaViewerSaveTest, AFailedDownloadLeavesTheChosenFileAsItWas)
{
    const QString target = destination();
    write(target, QByteArrayLiteral("the old file"));
    // The error answer carries a body, which would end up in the chosen file if the status were
    // ignored.
    server.setBody(QStringLiteral("/missing?name=large"), QByteArrayLiteral("<html>not found</html>"), 404);
    save(photo(QStringLiteral("/missing")), target);
    EXPECT_EQ(state->toasts().last().text, QStringLiteral("Download failed"));
    EXPECT_EQ(state->toasts().last().symbol, QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(contents(target), QByteArrayLiteral("the old file"));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("saved.bin")});

    // A good answer replaces it.
    server.setBody(QStringLiteral("/missing?name=large"), QByteArrayLiteral("new"));
    save(photo(QStringLiteral("/missing")), target);
    EXPECT_EQ(contents(target), QByteArrayLiteral("new"));
}

TEST_F(MediaViewerSaveTest, AFolderThatCannotBeWrittenToFailsTheSave)
{
    // The chosen folder is a plain file, so nothing can be created in it (also for root).
    const QString notAFolder = folder.filePath(QStringLiteral("blocker"));
    write(notAFolder, QByteArrayLiteral("x"));
    const QString target = notAFolder + QStringLiteral("/saved.jpg");

    server.setBody(QStringLiteral("/img?name=large"), QByteArrayLiteral("photo"));
    save(photo(QStringLiteral("/img")), target);
    EXPECT_EQ(state->toasts().last().text, QStringLiteral("Save failed"));
    // The destination is found unusable before anything is downloaded.
    EXPECT_EQ(server.totalRequests(), 0);

    const QString local = folder.filePath(QStringLiteral("local.jpg"));
    write(local, QByteArrayLiteral("local"));
    MediaItem item = photo(QStringLiteral("/img"));
    item.localPath = local;
    save(item, target);
    EXPECT_EQ(state->toasts().last().text, QStringLiteral("Save failed"));

    // A local file that is gone fails the same way, and the chosen file stays.
    const QString kept = destination();
    write(kept, QByteArrayLiteral("kept"));
    item.localPath = folder.filePath(QStringLiteral("gone.jpg"));
    save(item, kept);
    EXPECT_EQ(state->toasts().last().text, QStringLiteral("Save failed"));
    EXPECT_EQ(contents(kept), QByteArrayLiteral("kept"));
}

TEST_F(MediaViewerSaveTest, NothingHappensWithoutADestinationOrASource)
{
    save(photo(QStringLiteral("/img")), std::nullopt);
    // An empty path counts as no destination, just like nullopt. Both saves did open the panel,
    // hence two requests.
    save(photo(QStringLiteral("/img")), QString());
    EXPECT_EQ(platform.saveFileRequests.size(), 2);
    // An image address that is not http or https is never fetched, and no panel is shown for it.
    MediaItem item = photo(QStringLiteral("/img"));
    item.url = QStringLiteral("file:///etc/hostname");
    // A usable destination is on offer here, so it is the address alone that stops the save. The
    // request count stays at 2 and no toast appears.
    save(item, destination());
    EXPECT_EQ(platform.saveFileRequests.size(), 2);
    EXPECT_TRUE(state->toasts().isEmpty());
    EXPECT_EQ(server.totalRequests(), 0);
}

TEST(MediaSaveRules, SourcesAndExtensions)
{
    using MediaSave::Source;
    MediaItem video{QStringLiteral("video"),
                    QStringLiteral("https://pbs.example/p.jpg"),
                    QStringLiteral("https://video.example/v.mov?tag=12"),
                    1,
                    1,
                    std::nullopt,
                    std::nullopt};
    EXPECT_EQ(MediaSave::source(video),
              (Source{Source::Kind::video, QStringLiteral("https://video.example/v.mov?tag=12")}));
    // A video is proposed as mp4 even though this address ends in .mov.
    EXPECT_EQ(MediaSave::proposedName(*MediaSave::source(video)), QStringLiteral("x-media.mp4"));

    MediaItem photo{QStringLiteral("photo"),
                    QStringLiteral("https://pbs.example/media/x.PNG?format=png"),
                    std::nullopt,
                    1,
                    1,
                    std::nullopt,
                    std::nullopt};
    // The query already has a parameter, so the size is joined with "&" and format=png is kept.
    EXPECT_EQ(MediaSave::source(photo),
              (Source{Source::Kind::image, QStringLiteral("https://pbs.example/media/x.PNG?format=png&name=large")}));
    EXPECT_EQ(MediaSave::extension(*MediaSave::source(photo)), QStringLiteral("png"));
    // A local file wins over the address, and its own extension then replaces png.
    photo.localPath = QStringLiteral("/library/Media/1/0.webp");
    EXPECT_EQ(MediaSave::source(photo), (Source{Source::Kind::localFile, QStringLiteral("/library/Media/1/0.webp")}));
    EXPECT_EQ(MediaSave::extension(*MediaSave::source(photo)), QStringLiteral("webp"));
    // A file name whose extension is no plain short word proposes "jpg".
    EXPECT_EQ(MediaSave::extension(Source{Source::Kind::localFile, QStringLiteral("/a/b.tar-gz-x")}),
              QStringLiteral("jpg"));
    // The only dot in this address belongs to the host, which must not be read as the start of an
    // extension.
    EXPECT_EQ(MediaSave::extension(Source{Source::Kind::image, QStringLiteral("https://pbs.example/media/x")}),
              QStringLiteral("jpg"));

    // Only photos are asked for at the large size.
    MediaItem gif{QStringLiteral("animated_gif"),
                  QStringLiteral("https://pbs.example/g.jpg"),
                  std::nullopt,
                  1,
                  1,
                  std::nullopt,
                  std::nullopt};
    // Without a video address the item falls back to its poster, unchanged, and does not count as
    // playable.
    EXPECT_EQ(MediaSave::source(gif), (Source{Source::Kind::image, QStringLiteral("https://pbs.example/g.jpg")}));
    EXPECT_FALSE(MediaSave::isPlayable(gif));
}

}   // namespace
}   // namespace tallowpin::test
