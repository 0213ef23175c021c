/*
 * Gives classifier tests a small fixed world: a category tree, one post, and a language model and
 * a vision model that answer from queues the test fills. SetUp wires these fakes into one bundle
 * of models; a test then queues answers, calls the classifier and reads back the recorded
 * questions, calls and log lines. The bundle points at the fixture's own members, so they have to
 * live as long as it is used.
 */
#pragma once

#include "Intelligence/Classifier.h"
#include "Models/CategoryTree.h"
#include "Platform/SettingsStore.h"
#include "support/TestRecords.h"
#include "support/FakeLanguageModel.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tallowpin::test {

// A vision model that answers from a script (nothing once it runs out) and records every question.
struct FakeVision {
    struct Question {
        QStringList options;
        QString prompt;
        std::optional<QString> image;
    };

    QList<std::optional<VisionPick>> answers;
    QList<Question> questions;

    // The returned function holds this object's address, so the FakeVision must stay in place for
    // as long as the picker is in use.
    Classifier::VisionPicker picker()
    {
        return [this](const QStringList& options, const QString& prompt, const std::optional<QString>& image) {
            questions.append({options, prompt, image});
            // takeFirst needs a non-empty list, hence the check. For the caller, a queued nullopt
            // and an exhausted script look the same.
            return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        };
    }
};

inline VisionPick pickOf(const char* category, double confidence, std::optional<QString> description = {})
{
    return VisionPick{QString::fromUtf8(category), confidence, std::move(description)};
}

inline QJsonObject verdict(const char* category, double confidence, const char* tags = "", const char* summary = "")
{
    return Classifier::ModelVerdict{category, confidence, tags, summary}.content();
}

inline QJsonObject subVerdict(const char* category, double confidence)
{
    return Classifier::SubVerdict{category, confidence}.content();
}

// Design (with UI and Typography, UI with Icons), Development, Humor and Other; vision switched on; a
// language model and a vision model that answer as the test scripts them; no sentence vectors, so the
// similarity fallback ends at "other".
class ClassifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settings.isValid());
        SettingsStore::useDirectory(settings.path());
        // Has to follow useDirectory, so that the value is stored in the test's own folder.
        SettingsStore::setBoolean("visionEnabled", true);
        // Shares the pointer as it is now: a test that puts a new fake into language must assign
        // models.language again.
        models.language = language;
        models.visionPick = vision.picker();
        models.embedding = &noVectors;
        post = PostBuilder("p1").by("ann", "Ann").text("Look at this");
    }

    QList<Category> roots() const { return CategoryTree::children(tree, std::nullopt); }
    Category category(const QString& id) const
    {
        for (const Category& c : tree)
            if (c.id == id)
                return c;
        // Not a fatal failure: the test runs on with a default Category but is reported as failed.
        ADD_FAILURE() << "no category " << id.toStdString();
        return {};
    }
    void giveImage(const QString& type = "photo", const QString& path = "/tmp/tlp-image.jpg")
    {
        MediaItem item = mediaItem(type, "https://pbs.example/x.jpg");
        item.localPath = path;
        post.media.append(item);
    }

    TempFolder settings;
    QList<Category> tree{cat("design", "Design", 0),
                         cat("ui", "UI", 0, "design"),
                         cat("typography", "Typography", 1, "design"),
                         cat("icons", "Icons", 0, "ui"),
                         cat("development", "Development", 1),
                         cat("humor", "Humor", 2),
                         cat("other", "Other", 3)};
    std::shared_ptr<FakeLanguageModel> language = std::make_shared<FakeLanguageModel>();
    FakeVision vision;
    Classifier::SimilarityEmbedding noVectors{[](const QString&) { return std::optional<std::vector<float>>(); }};
    Classifier::Models models;
    Bookmark post;
    LearningPromptContext learning;
    LogCapture logs;
};

}   // namespace tallowpin::test
