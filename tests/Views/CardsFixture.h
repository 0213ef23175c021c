#pragma once

#include "App/AppStateRoot.h"
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Media/MediaStore.h"
#include "Media/ThumbnailLoader.h"
#include "Platform/SettingsStore.h"
#include "support/FakePlatform.h"
#include "support/TestRecords.h"
#include "ViewsFixture.h"

#include <QImage>
#include <QMenu>
#include <QTimeZone>

#include <memory>

namespace tallowpin::test {

// Posts, a state over them and menus, for the gallery, list and menu tests: a state without a store
// by default (what the views see before a library opens), or with one in a temporary folder.
class CardsFixture : public ViewsFixture {
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        SettingsStore::useDirectory(folder.path());
        state = std::make_unique<AppStateRoot>(platform);
        MediaStore::Options options;
        options.basePath = folder.filePath(QStringLiteral("Media"));
        media = std::make_unique<MediaStore>(options);
        loader = std::make_unique<ThumbnailLoader>(*media);
    }
    void TearDown() override
    {
        state.reset();
        loader.reset();
        media.reset();
        ViewsFixture::TearDown();
    }

    // Makes the state anew over a store of its own; call it before any view is made over the state.
    void attachStore()
    {
        AppState::Services services;
        services.store = std::make_shared<DatabaseQueue>(
            std::make_unique<Database>(folder.filePath(QStringLiteral("tallowpin.sqlite"))));
        state = std::make_unique<AppStateRoot>(platform, AppState::Timings{}, std::move(services));
    }

    template <typename F>
    auto onStore(F job)
    {
        using R = std::invoke_result_t<F&, Database&>;
        auto future = state->db()->submit(std::move(job));
        EXPECT_TRUE(waitFor(future, 20000));
        if constexpr (!std::is_void_v<R>)
            return future.result();
    }

    // Stores the posts and shows them, as a reload would.
    void storeAndShow(const QList<Bookmark>& posts)
    {
        onStore([posts](Database& db) { db.upsert(posts); });
        state->setBookmarks(posts);
        state->setTotalMatching(int(posts.size()));
    }

    // A post by Ada, captured on 2 January 2026; with a photo when asked or given a size. The photo has no
    // address: the views under test never reach out for an image.
    static Bookmark post(const QString& id, const QString& text = QStringLiteral("A post"), int mediaWidth = 0,
                         int mediaHeight = 0, bool withMedia = false)
    {
        PostBuilder post(id);
        post.by(QStringLiteral("ada"), QStringLiteral("Ada Lovelace"))
            .capturedAt(QDateTime(QDate(2026, 1, 2), QTime(10, 0), QTimeZone::utc()))
            .text(text);
        if (withMedia || mediaWidth > 0 || mediaHeight > 0)
            post.with(photoItem(QString(), mediaWidth > 0 ? std::optional<qint64>(mediaWidth) : std::nullopt,
                                mediaHeight > 0 ? std::optional<qint64>(mediaHeight) : std::nullopt));
        return post;
    }
    static Bookmark photoPost(const QString& id, int width = 800, int height = 600,
                              const QString& text = QStringLiteral("A photo"))
    {
        return post(id, text, width, height, true);
    }

    // A JPEG of one colour in the temporary folder, as a downloaded media file.
    QString writePhoto(const QString& name, int width, int height, QColor color)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        for (int y = 0; y < height; y += 40)   // a few stripes, so scaling shows
            for (int x = 0; x < width; ++x)
                image.setPixelColor(x, y, color.darker(130));
        const QString path = folder.filePath(name + QStringLiteral(".jpg"));
        EXPECT_TRUE(image.save(path, "JPG"));
        return path;
    }
    static Bookmark withLocalPhoto(Bookmark post, const QString& path)
    {
        if (!post.media.isEmpty())
            post.media[0].localPath = path;
        return post;
    }

    // The titles of the menu's items in order, "-" for a separator, a submenu by its title.
    static QStringList titles(const QMenu& menu)
    {
        QStringList out;
        for (QAction* action : menu.actions())
            out.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }
    static QAction* item(const QMenu& menu, const QString& title)
    {
        for (QAction* action : menu.actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }
    static QMenu* submenu(const QMenu& menu, const QString& title)
    {
        QAction* action = item(menu, title);
        return action ? action->menu() : nullptr;
    }

    TempFolder folder;
    FakePlatform platform;
    std::unique_ptr<AppStateRoot> state;
    std::unique_ptr<MediaStore> media;
    std::unique_ptr<ThumbnailLoader> loader;
};

// One of the library's views (the gallery or the list) over the fixture's state, shown at a size.
template <typename View, int defaultWidth, int defaultHeight>
class LibraryViewFixture : public CardsFixture {
protected:
    void TearDown() override
    {
        view.reset();
        CardsFixture::TearDown();
    }

    View& makeView(int width = defaultWidth, int height = defaultHeight)
    {
        view = std::make_unique<View>(*state, *loader);
        view->resize(width, height);
        view->show();
        return *view;
    }

    QRect itemRect(int row) const { return view->visualRect(view->bookmarkModel()->index(row, 0)); }

    // Stores the posts captured a second apart, the first newest, and loads the first page of them.
    void storeNewestFirst(QList<Bookmark> posts)
    {
        for (int i = 0; i < posts.size(); ++i)
            posts[i].capturedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(-i);
        onStore([posts](Database& db) { db.upsert(posts); });
        ASSERT_TRUE(waitFor(state->reload()));
    }

    std::unique_ptr<View> view;
};

}   // namespace tallowpin::test
