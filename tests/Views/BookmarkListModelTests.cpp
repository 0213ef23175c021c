/*
 * Checks that a list model over the state reports changes narrowly: a reset for a new list, an
 * insertion for an appended page, and a data change for a replaced post or an arrived image. Posts
 * go in through the state, and signal spies on the model show what comes out. Thumbnails take a
 * second path: asking the model for one returns a null image until the loader has it, and the
 * loader's signal, matched by key, then marks the rows. Some tests wait for a real load, others
 * emit that signal by hand.
 */
#include "CardsFixture.h"

#include "Media/MediaStore.h"
#include "Views/Library/BookmarkListModel.h"

#include <QSignalSpy>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class BookmarkListModelTest : public CardsFixture {};

TEST_F(BookmarkListModelTest, FollowsTheStatesFineSignals)
{
    // The model and its spies stand before the first list is set, so the one reset counted below
    // is the one that list causes.
    BookmarkListModel model(*state, *loader, 700, 20);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    state->setBookmarks({post(QStringLiteral("a")), post(QStringLiteral("b"))});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);

    // Two rows are there and three come, so the insertion must run from row 2 to row 2 + 3 - 1 =
    // 4, without a second reset that would lose a view's selection and scroll position.
    state->appendBookmarks({post(QStringLiteral("c")), post(QStringLiteral("d")), post(QStringLiteral("e"))});
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(inserted[0][2].toInt(), 4);
    EXPECT_EQ(model.rowCount(), 5);

    // The same id at the row where "d" already stands: a change in place, so the row count stays
    // and only row 3 is reported.
    Bookmark refreshed = post(QStringLiteral("d"));
    refreshed.status = EnrichmentStatus::done;
    state->replaceBookmark(3, refreshed);
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 3);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 3);
    EXPECT_EQ(model.data(model.index(3, 0), BookmarkListModel::PostRole).value<Bookmark>(), refreshed);
    EXPECT_EQ(model.data(model.index(3, 0), BookmarkListModel::IdRole).toString(), QStringLiteral("d"));
    // Only rows 0 to 4 exist, so asking for row 9 must give an invalid value rather than read past
    // the list.
    EXPECT_FALSE(model.data(model.index(9, 0), BookmarkListModel::PostRole).isValid());
}

TEST_F(BookmarkListModelTest, ALoadedThumbnailChangesItsRow)
{
    const QString path = writePhoto(QStringLiteral("p"), 300, 200, Qt::darkCyan);
    state->setBookmarks(
        {post(QStringLiteral("a")), withLocalPhoto(photoPost(QStringLiteral("b")), path), post(QStringLiteral("c"))});
    BookmarkListModel model(*state, *loader, 160, 36);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    EXPECT_TRUE(model.data(model.index(1, 0), BookmarkListModel::ThumbnailRole).value<QImage>().isNull());   // loading
    EXPECT_TRUE(model.thumbnail(0).isNull());                                                                // no media
    // Stops the test if no signal came, since the lines below read the first one.
    ASSERT_TRUE(waitUntil([&] { return changed.count() > 0; }));
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    EXPECT_TRUE(changed[0][2].value<QList<int>>().contains(BookmarkListModel::ThumbnailRole));
    EXPECT_FALSE(model.thumbnail(1).isNull());

    // After a new list the old rows wait for nothing.
    state->setBookmarks({post(QStringLiteral("z"))});
    // Drops the signals counted so far, so that only what the emit below causes is counted.
    changed.clear();
    emit loader->loaded(ThumbnailLoader::key(path, QString()));
    EXPECT_EQ(changed.count(), 0);
}

// The rows' images are decoded at the pixels of the screen they are shown on, not at twice the
// points shown whatever the screen: under the tests' screen (ratio 1) a 300 × 200 photo asked at
// 100 points comes at 100 × 67 pixels.
TEST_F(BookmarkListModelTest, ThumbnailsComeAtTheScreensPixels)
{
    // The sizes below hold only at a ratio of 1, so the test stops on another screen.
    ASSERT_EQ(MediaStore::screensPixelRatio(), 1.0);
    const QString path = writePhoto(QStringLiteral("screen"), 300, 200, Qt::darkCyan);
    state->setBookmarks({withLocalPhoto(photoPost(QStringLiteral("a")), path)});
    BookmarkListModel model(*state, *loader, 100, 36);
    EXPECT_TRUE(model.thumbnail(0).isNull());
    ASSERT_TRUE(waitUntil([&] { return !model.thumbnail(0).isNull(); }));
    EXPECT_EQ(model.thumbnail(0).size(), QSize(100, 67));
    // A side given in the call takes the place of the model's 100: at 60 the height is 200 × 60 /
    // 300 = 40.
    ASSERT_TRUE(waitUntil([&] { return !model.thumbnail(0, 60).isNull(); }));
    EXPECT_EQ(model.thumbnail(0, 60).size(), QSize(60, 40));
}

}   // namespace

namespace {

// An image that arrives changes the rows from the first to the last that show it, as those rows
// stand after posts in between, at the ends and alone took other photos or came back to it.
TEST_F(BookmarkListModelTest, AnArrivingImageChangesTheSpanOfTheRowsThatShowIt)
{
    const QString shared = writePhoto(QStringLiteral("shared"), 300, 200, Qt::darkCyan);
    const QString other = writePhoto(QStringLiteral("other"), 200, 300, Qt::darkRed);
    const auto onPhoto = [](const char* id, const QString& path) {
        return withLocalPhoto(photoPost(QString::fromLatin1(id)), path);
    };
    const auto plain = [](const char* id) { return post(QString::fromLatin1(id)); };
    state->setBookmarks({onPhoto("a", shared), plain("b"), onPhoto("c", shared), onPhoto("d", other),
                         onPhoto("e", shared), plain("f")});
    BookmarkListModel model(*state, *loader, 160, 36);
    const QString sharedKey = ThumbnailLoader::key(model.thumbnailRequest(state->bookmarks()[0]));
    // The key depends on the photo and not on the post, so one arrival can stand for several rows.
    ASSERT_EQ(sharedKey, ThumbnailLoader::key(model.thumbnailRequest(onPhoto("x", shared))));

    // The steps build on each other: each starts from the rows the last one left. The photo is
    // first on rows 0, 2 and 4; after rows 0, 1 and 4 have changed it is on 1 and 2, and with row
    // 5 added the span is 1 to 5, though rows 3 and 4 do not show it.
    struct Case {
        const char* step;
        int row;   // replaced by the post below
        const char* id;
        const char* photo;   // "shared", "other" or "" (no media)
        int first, last;     // the rows changed when the shared photo arrives; -1: none
    } cases[] = {
        {"as loaded", -1, "", "", 0, 4},
        {"a row inside keeps it", 2, "c", "shared", 0, 4},
        {"the first row takes another photo", 0, "a", "other", 2, 4},
        {"a row before takes it", 1, "b", "shared", 1, 4},
        {"the last row loses its media", 4, "e", "", 1, 2},
        {"a row after takes it", 5, "f", "shared", 1, 5},
        {"the rows between lose it", 2, "c", "other", 1, 5},
        {"the first again", 1, "b", "", 5, 5},
        {"the only one", 5, "f", "other", -1, -1},
    };
    for (const Case& c : cases) {
        if (c.row >= 0) {
            // A std::string, so that the comparison with "shared" below is of text and not of
            // pointers.
            const std::string photo = c.photo;
            state->replaceBookmark(c.row,
                                   photo.empty() ? plain(c.id) : onPhoto(c.id, photo == "shared" ? shared : other));
        }
        // Made after the replacement, which sends a data change of its own that would otherwise be
        // counted.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        emit loader->loaded(sharedKey);
        if (c.first < 0) {
            EXPECT_EQ(changed.count(), 0) << c.step;
            continue;
        }
        // One signal covers the whole span, including rows between that show something else.
        ASSERT_EQ(changed.count(), 1) << c.step;
        EXPECT_EQ(changed[0][0].toModelIndex().row(), c.first) << c.step;
        EXPECT_EQ(changed[0][1].toModelIndex().row(), c.last) << c.step;
    }
}

}   // namespace
