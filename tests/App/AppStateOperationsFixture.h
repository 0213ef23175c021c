#pragma once

#include "AppStateFixture.h"
#include "App/CategoryBoardActions.h"

#include "Intelligence/Pipeline.h"
#include "Models/Category.h"
#include "support/PipelineTesting.h"

#include <QSignalSpy>

#include <algorithm>
#include <utility>

namespace tallowpin::test {

// The state fixture with what the category, board, scan and library operations need: toasts that
// stay to be read, a category tree in the store, filings, and a record of the ids handed to a
// pipeline.
class AppStateOperationsFixture : public AppStateFixture {
protected:
    static AppState::Timings lastingToasts()
    {
        AppState::Timings timings = fastTimings();
        timings.toastLifetime = std::chrono::seconds(30);
        return timings;
    }

    // A state over a store of its own, with the given services: every call opens a new, empty library
    // file.
    AppState& makeOperatingState(AppState::Services services = {})
    {
        state.reset();
        libraryPath_ = folder.filePath(QStringLiteral("library-%1.sqlite").arg(++libraries_));
        services.store = openStore(libraryPath_);
        return makeState(lastingToasts(), std::move(services));
    }

    // Category `id`, named in capitals, in a dark blue.
    static Category make(const QString& id, int sortOrder, std::optional<QString> parentId = std::nullopt)
    {
        Category category = cat(id, id.toUpper(), sortOrder, std::move(parentId));
        category.colorHex = QStringLiteral("#112233");
        return category;
    }

    // Services whose sentence embeddings are `embeddings`.
    static AppState::Services withEmbeddings(EmbeddingService* embeddings)
    {
        AppState::Services services;
        services.embeddings = embeddings;
        return services;
    }

    // Replaces the stored tree and loads it into the state.
    void tree(const QList<Category>& categories)
    {
        onStore([categories](Database& db) {
            db.run(QStringLiteral("DELETE FROM category"));
            for (const Category& c : categories)
                db.saveCategory(c);
        });
        await(state->categoriesAndBoards().refreshCategories());
    }

    void file(const QString& postId, const std::optional<QString>& categoryId, const std::optional<QString>& source,
              std::optional<double> confidence)
    {
        sql(QStringLiteral("UPDATE bookmark SET category_id = ?, category_source = ?, ai_confidence = ?, "
                           "status = 'done' WHERE id = ?"),
            {categoryId, source, confidence, postId});
    }

    std::optional<Category> storedCategory(const QString& id)
    {
        for (const Category& c : onStore([](Database& db) { return db.categories(); })) {
            if (c.id == id)
                return c;
        }
        return std::nullopt;
    }

    QStringList toastSymbols() const
    {
        QStringList symbols;
        for (const Toast& toast : state->toasts())
            symbols.append(toast.symbol);
        return symbols;
    }

    // The state made again over the same library file (its category tree loaded again), with a pipeline
    // of its own over that file, and a record of every batch the state hands it.
    void attachRecordingPipeline()
    {
        auto pipeline = std::make_unique<Pipeline>(
            openStore(libraryPath_), [](const QString&, const Pipeline::Done&) {}, [](int, const Pipeline::Done&) {},
            offlinePipelineSteps());
        pipeline->setClassifyEnabled(false).waitForFinished();
        AppState::Services services;
        services.store = openStore(libraryPath_);
        services.pipeline = std::move(pipeline);
        state.reset();
        makeState(lastingToasts(), std::move(services));
        await(state->categoriesAndBoards().refreshCategories());
        QObject::connect(state.get(), &AppState::enrichmentQueued, state.get(),
                         [this](const QStringList& ids, bool priority, bool revising) {
                             queued_.append(ids);
                             queuedFlags_.append({priority, revising});
                         });
    }

    QStringList queuedIds() const { return queued_; }
    // The (priority, revising) flags of every batch queued.
    QList<std::pair<bool, bool>> queuedFlags() const { return queuedFlags_; }

    static QStringList sorted(QStringList list)
    {
        std::sort(list.begin(), list.end());
        return list;
    }

private:
    int libraries_ = 0;
    QString libraryPath_;
    QStringList queued_;
    QList<std::pair<bool, bool>> queuedFlags_;
};

}   // namespace tallowpin::test
