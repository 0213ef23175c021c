#include "CardsFixture.h"

#include "Views/Library/BookmarkListModel.h"

#include <QSignalSpy>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class BookmarkListModelTest : public CardsFixture {};

TEST_F(BookmarkListModelTest, FollowsTheStatesFineSignals)
{
    BookmarkListModel model(*state, *loader, 700, 20);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    state->setBookmarks({post(QStringLiteral("a")), post(QStringLiteral("b"))});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);

    state->appendBookmarks({post(QStringLiteral("c")), post(QStringLiteral("d")), post(QStringLiteral("e"))});
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(inserted[0][2].toInt(), 4);
    EXPECT_EQ(model.rowCount(), 5);

    Bookmark refreshed = post(QStringLiteral("d"));
    refreshed.status = EnrichmentStatus::done;
    state->replaceBookmark(3, refreshed);
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 3);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 3);
    EXPECT_EQ(model.data(model.index(3, 0), BookmarkListModel::PostRole).value<Bookmark>(), refreshed);
    EXPECT_EQ(model.data(model.index(3, 0), BookmarkListModel::IdRole).toString(), QStringLiteral("d"));
    EXPECT_FALSE(model.data(model.index(9, 0), BookmarkListModel::PostRole).isValid());
}

TEST_F(BookmarkListModelTest, ALoadedThumbnailChangesItsRow)
{
    const QString path = writePhoto(QStringLiteral("p"), 300, 200, Qt::darkCyan);
    state->setBookmarks({post(QStringLiteral("a")), withLocalPhoto(photoPost(QStringLiteral("b")), path), post(QStringLiteral("c"))});
    BookmarkListModel model(*state, *loader, 160, 36);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    EXPECT_TRUE(model.data(model.index(1, 0), BookmarkListModel::ThumbnailRole).value<QImage>().isNull());   // loading
    EXPECT_TRUE(model.thumbnail(0).isNull());                                                                // no media
    ASSERT_TRUE(waitUntil([&] { return changed.count() > 0; }));
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    EXPECT_TRUE(changed[0][2].value<QList<int>>().contains(BookmarkListModel::ThumbnailRole));
    EXPECT_FALSE(model.thumbnail(1).isNull());

    // After a new list the old rows wait for nothing.
    state->setBookmarks({post(QStringLiteral("z"))});
    changed.clear();
    emit loader->loaded(ThumbnailLoader::key(path, QString()));
    EXPECT_EQ(changed.count(), 0);
}

} // namespace
