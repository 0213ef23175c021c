#pragma once

#include "ViewsFixture.h"

#include "App/AppStateRoot.h"
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Platform/SettingsStore.h"
#include "support/FakePlatform.h"
#include "support/TestRecords.h"

#include <QDir>
#include <QImage>
#include <QMenu>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace tallowpin::test {

// The header, sidebar and bulk bar tests: widgets on the light palette with motion off, over a state
// whose preferences (and, when asked for, library) live in a temporary folder.
class SidebarViewsFixture : public ViewsFixture {
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        SettingsStore::useDirectory(folder.path());
    }
    void TearDown() override
    {
        state.reset();
        ViewsFixture::TearDown();
    }

    static AppState::Timings timings()
    {
        AppState::Timings t;
        t.searchDebounce = std::chrono::milliseconds(120);
        t.toastLifetime = std::chrono::seconds(30);
        return t;
    }

    AppStateRoot& makeState(AppState::Services services = {})
    {
        state = std::make_unique<AppStateRoot>(platform, timings(), std::move(services));
        return *state;
    }

    AppStateRoot& makeStateWithStore()
    {
        AppState::Services services;
        services.store = std::make_shared<DatabaseQueue>(
            std::make_unique<Database>(folder.filePath(QStringLiteral("tallowpin.sqlite"))));
        return makeState(std::move(services));
    }

    template <typename F>
    auto onStore(F job)
    {
        auto future = state->db()->submit(std::move(job));
        EXPECT_TRUE(waitFor(future, 20000));
        if constexpr (!std::is_void_v<std::invoke_result_t<F&, Database&>>)
            return future.result();
    }

    // A post with the text "post <id>", filed in `categoryId` when given.
    static Bookmark post(const QString& id, const std::optional<QString>& categoryId = std::nullopt)
    {
        return PostBuilder(id).text(QStringLiteral("post ") + id).category(categoryId);
    }

    // The items of a menu, a separator as "---".
    static QStringList menuTitles(const QMenu& menu)
    {
        QStringList list;
        for (QAction* a : menu.actions())
            list.append(a->isSeparator() ? QStringLiteral("---") : a->text());
        return list;
    }

    // Writes the image into TALLOWPIN_RENDER_DIR when that names a folder, for a person to look at.
    static void keepRender(const QImage& image, const QString& name)
    {
        const QString dir = qEnvironmentVariable("TALLOWPIN_RENDER_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    TempFolder folder;
    FakePlatform platform;
    std::unique_ptr<AppStateRoot> state;
};

}   // namespace tallowpin::test
