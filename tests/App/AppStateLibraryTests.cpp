/*
 * Runs the library's export, import and erase actions on a real store and media folder, and checks
 * what is left on disk, in the store and in the app state. A test stores posts, queues the answers
 * that the file panels will give, awaits the action, then reads back the panel requests, the
 * toasts, the file bytes and the rows. An answer has to be queued before the action that opens the
 * panel. Export and erase are awaited directly, while import is followed through its toast.
 * Failure cases check both the message and that the earlier content survived.
 */
#include "AppStateOperationsFixture.h"

#include "App/LibraryActions.h"

#include "App/CategoryBoardActions.h"

#include "App/LibraryExport.h"
#include "Media/MediaStore.h"
#include "Models/IngestPayload.h"
#include "Platform/SettingsKeys.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// Adds a media store under the test's own folder to the inherited state, so that erase has actual
// files to delete. The state only borrows this store, which makes the order of destruction matter.
class AppStateLibraryTest : public AppStateOperationsFixture {
protected:
    void SetUp() override
    {
        AppStateOperationsFixture::SetUp();
        MediaStore::Options options;
        options.basePath = folder.filePath(QStringLiteral("Media"));
        options.network.policy = FetchPolicy::admittingLoopback();   // the test server is on 127.0.0.1
        media = std::make_unique<MediaStore>(options);
        AppState::Services services;
        // Only a raw pointer is handed over; ownership stays with the fixture, so the store has to
        // outlive the state.
        services.media = media.get();
        makeOperatingState(std::move(services));
    }

    void TearDown() override
    {
        // The state goes first because its services still point at the media store.
        state.reset();
        media.reset();
    }

    // A file that cannot be opened reads as empty, so comparing the result with non-empty content
    // also proves that the file exists.
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Creates missing parent folders first. The assertion inside returns from this helper only,
    // not from the test that called it. The file is flushed and closed when it goes out of scope,
    // so the content is on disk once the helper returns.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Members of a derived class are destroyed before those of its base, so without the explicit
    // resets in TearDown this store would go before the inherited state that points to it.
    std::unique_ptr<MediaStore> media;
};

}   // namespace

TEST_F(AppStateLibraryTest, ExportAsksWhereAndWritesEveryPost)
{
    // The smaller number is the later capture: "new" with 1 has to come out ahead of "old" with 9.
    store({withPhoto(post(QStringLiteral("new"), 1, QStringLiteral("newest"))), post(QStringLiteral("old"), 9)});
    const QString path = folder.filePath(QStringLiteral("out/tallowpin-library.json"));
    // Export does not create missing folders, as the failure test shows with its missing folder,
    // so this one is made beforehand.
    QDir().mkpath(folder.filePath(QStringLiteral("out")));
    platform.saveFileAnswers.push_back(path);

    await(state->library().exportLibraryJSON());
    ASSERT_EQ(platform.saveFileRequests.size(), 1);
    EXPECT_EQ(platform.saveFileRequests[0].message, QStringLiteral("Export every bookmark as re-importable JSON"));
    EXPECT_EQ(platform.saveFileRequests[0].proposedName, QStringLiteral("tallowpin-library.json"));
    EXPECT_EQ(platform.saveFileRequests[0].allowedSuffixes, QStringList{QStringLiteral("json")});

    const QByteArray bytes = readAll(path);
    const std::optional<IngestPayload> payload = IngestPayload::decode(bytes);
    ASSERT_TRUE(payload && payload->bookmarks);
    ASSERT_EQ(payload->bookmarks->size(), 2);
    EXPECT_EQ(payload->bookmarks->at(0).id, QStringLiteral("new"));   // newest capture first
    // Pins the file to the encoder's output for the stored rows, byte for byte, so the export
    // action may add or reorder nothing.
    EXPECT_EQ(bytes, LibraryExport::encode(onStore([](Database& db) { return db.allBookmarks(); })));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Exported 2 bookmarks")});
    EXPECT_EQ(state->toasts().front().symbol, QStringLiteral("square.and.arrow.up"));
}

TEST_F(AppStateLibraryTest, ExportCountsStayPluralAndAnEmptyLibraryExportsNothing)
{
    const QString path = folder.filePath(QStringLiteral("lib.json"));
    platform.saveFileAnswers.push_back(path);
    await(state->library().exportLibraryJSON());
    // An empty library still writes a valid file whose bookmarks list is present and empty, rather
    // than leaving the list out.
    const std::optional<IngestPayload> empty = IngestPayload::decode(readAll(path));
    ASSERT_TRUE(empty && empty->bookmarks);
    EXPECT_TRUE(empty->bookmarks->isEmpty());
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Exported 0 bookmarks")});

    store({post(QStringLiteral("one"), 1)});
    platform.saveFileAnswers.push_back(path);
    await(state->library().exportLibraryJSON());
    // The first export's toast may still be listed, so only the last one is looked at. The word
    // stays plural even for a count of 1.
    EXPECT_EQ(toastTexts().back(), QStringLiteral("Exported 1 bookmarks"));
}

TEST_F(AppStateLibraryTest, ACancelledPanelWritesNothing)
{
    store({post(QStringLiteral("one"), 1)});
    // An empty optional plays the part of the user closing the panel without choosing a place.
    platform.saveFileAnswers.push_back(std::nullopt);
    await(state->library().exportLibraryJSON());
    EXPECT_EQ(platform.saveFileRequests.size(), 1);
    EXPECT_TRUE(state->toasts().isEmpty());
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.json")}, QDir::Files), QStringList());

    makeState(lastingToasts());   // no store: no panel either
    await(state->library().exportLibraryJSON());
    // The count is still the 1 from the cancelled export, so the state without a store never
    // reached the panel.
    EXPECT_EQ(platform.saveFileRequests.size(), 1);
}

TEST_F(AppStateLibraryTest, AnUnwritablePlaceFailsAndKeepsTheOldFile)
{
    store({post(QStringLiteral("one"), 1)});
    // A folder that may not be written (root may write anywhere, so only for other users), a
    // destination that is a folder, which cannot be replaced by a file, a missing folder.
    QList<QString> places;
    const QString lockedFolder = folder.filePath(QStringLiteral("ro"));
    const QString locked = lockedFolder + QStringLiteral("/lib.json");
    writeFile(locked, "old content");
    if (geteuid() != 0) {
        // Read and execute rights remain, so the folder can still be listed and its file read for
        // the comparisons below. The old file had to be written before this point.
        QFile::setPermissions(lockedFolder, QFile::ReadOwner | QFile::ExeOwner);
        places.append(locked);
    }
    const QString folderPlace = folder.filePath(QStringLiteral("taken/lib.json"));
    // Writing a file below this path turns lib.json itself into a folder, and one that is not
    // empty.
    writeFile(folderPlace + QStringLiteral("/inside.txt"), "old content");
    places.append(folderPlace);
    places.append(folder.filePath(QStringLiteral("missing/lib.json")));
    // An existing file whose name leaves no room for the temporary file written beside it: the new
    // content can never be put in place, whoever runs the test.
    const QString longName = folder.filePath(QString(250, QLatin1Char('n')) + QStringLiteral(".json"));
    // The name is 250 + 5 = 255 characters, the usual limit for one file name, so the file itself
    // can be created but any longer name derived from it cannot.
    writeFile(longName, "old content");
    places.append(longName);

    for (const QString& place : places) {
        SCOPED_TRACE(place.toStdString());
        // The listing is taken before each attempt, so a leftover temporary file would show up as
        // a difference. For the missing folder both listings are empty.
        const QStringList before = QDir(QFileInfo(place).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        platform.saveFileAnswers.push_back(place);
        await(state->library().exportLibraryJSON());
        EXPECT_EQ(toastTexts().back(), QStringLiteral("Export failed"));
        EXPECT_EQ(toastSymbols().back(), QStringLiteral("exclamationmark.triangle"));
        // Nothing new next to it, nothing replaced.
        EXPECT_EQ(QDir(QFileInfo(place).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
    // This also holds for root, where the locked place was never tried and its file was left
    // alone.
    EXPECT_EQ(readAll(locked), QByteArray("old content"));
    EXPECT_EQ(readAll(longName), QByteArray("old content"));
    EXPECT_EQ(readAll(folderPlace + QStringLiteral("/inside.txt")), QByteArray("old content"));
    EXPECT_TRUE(QFileInfo(folderPlace).isDir());
    // Deleting a file needs write permission on its folder, so the permission is given back to let
    // the test folder be cleaned up.
    QFile::setPermissions(lockedFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(AppStateLibraryTest, AnExistingFileIsReplacedWholeAndEveryObjectHasSortedKeys)
{
    // The quotation marks need escaping in JSON and the check mark lies outside ASCII, so the byte
    // comparison covers both.
    Bookmark rich = withPhoto(post(QStringLiteral("rich"), 1, QStringLiteral("Hello \"world\" ✓")));
    rich.lang = QStringLiteral("en");
    rich.author = Author{QStringLiteral("42"), QStringLiteral("Ada"), QStringLiteral("ada"),
                         QStringLiteral("https://pbs.example/a.jpg")};
    rich.links = {
        LinkItem{QStringLiteral("https://t.co/a"), QStringLiteral("https://a.example/"), QStringLiteral("a.example")}};
    // The quoted post brings its own author and media, which puts objects several levels deep for
    // the check on key order.
    rich.quoted = QuotedTweet{QStringLiteral("2"), QStringLiteral("https://x.com/bo/status/2"), QStringLiteral("Q"),
                              Author{std::nullopt, QStringLiteral("Bo"), QStringLiteral("bo"), std::nullopt},
                              QList<MediaItem>{rich.media}};
    store({rich});
    const QString path = folder.filePath(QStringLiteral("lib.json"));
    writeFile(path, QByteArray(100000, 'x'));   // longer than the export: no old bytes may remain
    platform.saveFileAnswers.push_back(path);
    await(state->library().exportLibraryJSON());

    const QByteArray bytes = readAll(path);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // Re-encoding lists every object's keys in ascending order, so the file equals it only when its
    // own keys are sorted at every level.
    EXPECT_EQ(bytes, document.toJson(QJsonDocument::Indented));
    EXPECT_GT(bytes.count('\n'), 20);   // one member per line
    const QJsonObject first = document.object().value(QStringLiteral("bookmarks")).toArray().at(0).toObject();
    EXPECT_TRUE(first.contains(QStringLiteral("quoted")));
    EXPECT_FALSE(document.object().contains(QStringLiteral("removals")));
}

// Takes two posts through a full round trip. The erase in the middle means that whatever is found
// afterwards can only have come from the file.
TEST_F(AppStateLibraryTest, ExportEraseAndImportGiveBackEveryPostPending)
{
    Bookmark rich = withVideo(withPhoto(post(QStringLiteral("rich"), 1, QStringLiteral("Hello ✓"))));
    rich.lang = QStringLiteral("en");
    rich.author = Author{QStringLiteral("42"), QStringLiteral("Ada"), QStringLiteral("ada"),
                         QStringLiteral("https://pbs.example/a.jpg")};
    rich.links = {
        LinkItem{QStringLiteral("https://t.co/a"), QStringLiteral("https://a.example/"), QStringLiteral("a.example")}};
    rich.quoted = QuotedTweet{QStringLiteral("2"), QStringLiteral("https://x.com/bo/status/2"), QStringLiteral("Q"),
                              Author{std::nullopt, QStringLiteral("Bo"), QStringLiteral("bo"), std::nullopt},
                              QList<MediaItem>{rich.media.front()}};
    rich.likes = 10;
    rich.reposts = 2;
    rich.replies = 1;
    rich.views = 1000;
    // Copied before the updates below, and listed newest first to match the order in which the
    // store returns posts, so the final loop can compare by index.
    const QList<Bookmark> captured = {rich, post(QStringLiteral("plain"), 5)};
    store(captured);
    tree({make(QStringLiteral("design"), 1)});
    // What analysis and the user added does not travel.
    sql(QStringLiteral("UPDATE bookmark SET category_id = 'design', category_source = 'manual', summary = 's', "
                       "note = 'n', status = 'done', tags_json = '[\"t\"]'"));
    sql(QStringLiteral("UPDATE bookmark SET media_json = json_set(media_json, '$[0].localPath', '/somewhere/0.jpg') "
                       "WHERE id = 'rich'"));

    const QString path = folder.filePath(QStringLiteral("lib.json"));
    platform.saveFileAnswers.push_back(path);
    await(state->library().exportLibraryJSON());
    await(state->library().eraseLibrary());
    ASSERT_TRUE(onStore([](Database& db) { return db.allIds(); }).isEmpty());

    platform.openFileAnswers.push_back(path);
    // This call is not awaited, so the toast is the sign that the import has finished and the
    // store may be read.
    state->library().importJSONFromPanel();
    ASSERT_TRUE(waitUntil([&] { return toastTexts().contains(QStringLiteral("Imported 2 bookmarks")); }, 20000));

    const QList<Bookmark> back = onStore([](Database& db) { return db.allBookmarks(); });
    ASSERT_EQ(back.size(), 2);
    for (qsizetype i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(back[i].id.toStdString());
        Bookmark expected = captured[i];
        EXPECT_EQ(back[i], expected);
        // Both rows were exported as done and in "design", so pending and no category show that
        // the import starts them afresh.
        EXPECT_EQ(back[i].status, EnrichmentStatus::pending);
        EXPECT_EQ(back[i].categoryId, std::nullopt);
    }
}

TEST_F(AppStateLibraryTest, EraseEmptiesTheLibraryAndTheMediaFolder)
{
    store({withPhoto(post(QStringLiteral("a"), 1)), post(QStringLiteral("b"), 2)});
    writeFile(media->basePath() + QStringLiteral("/a/0.jpg"), "jpeg");
    // The avatar lies outside any post's folder, so erasing only the folders of known posts would
    // leave it behind.
    writeFile(media->basePath() + QStringLiteral("/_avatars/someone.jpg"), "jpeg");
    tree({make(QStringLiteral("design"), 1)});
    // The board is built from the selection, so selecting "a" first is what gives it the count of
    // 1 checked before the erase.
    state->setSelectedIds({QStringLiteral("a")});
    await(state->categoriesAndBoards().createBoardFromSelection(QStringLiteral("Keep")));
    await(state->reload());
    state->setFocusedId(QStringLiteral("a"));
    state->setSelectionAnchorId(QStringLiteral("a"));
    state->setViewer(ViewerTarget{QStringLiteral("a"), 0});
    ASSERT_EQ(state->boardCounts().values(), QList<int>{1});

    await(state->library().eraseLibrary());
    EXPECT_TRUE(onStore([](Database& db) { return db.allIds(); }).isEmpty());
    EXPECT_TRUE(QFileInfo(media->basePath()).isDir());
    // Hidden entries are included, so a leftover dot file would fail the check too.
    EXPECT_TRUE(QDir(media->basePath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_TRUE(state->bookmarks().isEmpty());
    EXPECT_EQ(state->totalMatching(), 0);
    EXPECT_EQ(state->counts().total, 0);
    // Selection, focus, anchor and viewer all named post "a", and none may go on pointing at a
    // post that is gone.
    EXPECT_TRUE(state->selectedIds().isEmpty());
    EXPECT_FALSE(state->focusedId());
    EXPECT_FALSE(state->selectionAnchorId());
    EXPECT_FALSE(state->viewer());
    EXPECT_EQ(toastTexts().back(), QStringLiteral("Library erased"));
    EXPECT_EQ(state->toasts().back().symbol, QStringLiteral("trash"));
    // Categories and boards stay; the board counts are read again.
    EXPECT_EQ(state->categories().size(), 1);
    EXPECT_EQ(state->boards().size(), 1);
    EXPECT_EQ(state->boardCounts().values(), QList<int>{0});
}

TEST_F(AppStateLibraryTest, EraseWithoutAMediaFolderStillLeavesAnEmptyOne)
{
    store({post(QStringLiteral("a"), 1)});
    // The folder is taken away after the media store was set up, so erase has to cope with its
    // absence and create it again.
    ASSERT_TRUE(QDir(media->basePath()).removeRecursively());
    await(state->library().eraseLibrary());
    EXPECT_TRUE(QFileInfo(media->basePath()).isDir());
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Library erased")});
}

TEST_F(AppStateLibraryTest, AFailedEraseKeepsTheMediaAndSaysSo)
{
    store({withPhoto(post(QStringLiteral("a"), 1))});
    writeFile(media->basePath() + QStringLiteral("/a/0.jpg"), "jpeg");
    // The trigger aborts the deletion of any row in the table. It fires per row, so the stored
    // post is needed for the erase to fail at all.
    sql(QStringLiteral("CREATE TRIGGER keep_posts BEFORE DELETE ON bookmark BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    await(state->reload());
    state->setFocusedId(QStringLiteral("a"));

    await(state->library().eraseLibrary());
    EXPECT_EQ(onStore([](Database& db) { return db.allIds(); }), QStringList{QStringLiteral("a")});
    // The row survives the failed delete and still refers to its picture, so the file must not
    // have been removed ahead of it.
    EXPECT_TRUE(QFileInfo::exists(media->basePath() + QStringLiteral("/a/0.jpg")));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Erase failed")});
    EXPECT_EQ(state->toasts().front().symbol, QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(state->bookmarks().size(), 1);
    EXPECT_EQ(state->focusedId(), QStringLiteral("a"));
}

TEST_F(AppStateLibraryTest, EraseKeepsEveryPreference)
{
    store({post(QStringLiteral("a"), 0)});
    // Every key of the table holds a value of its own.
    for (const SettingsKeys::Key* key : SettingsKeys::all)
        SettingsStore::setText(key->qName(), QStringLiteral("kept ") + key->qName());
    SettingsStore::sync();
    await(state->library().eraseLibrary());
    // Confirms that the erase took place; otherwise unchanged preferences would prove nothing.
    ASSERT_TRUE(onStore([](Database& db) { return db.allIds(); }).isEmpty());
    // Each value contains its own key's name, so a value that was lost, reset or swapped with
    // another key's is noticed.
    for (const SettingsKeys::Key* key : SettingsKeys::all)
        EXPECT_EQ(SettingsStore::text(key->qName()), QStringLiteral("kept ") + key->qName())
            << key->qName().toStdString();
}
