/*
 * Checks the table of settings keys and the typed functions that read, write and remove them on
 * top of SettingsStore. A key carries its default and its way of reading, and that way decides
 * what happens to a stored value of another type: it is converted, or ignored in favour of the
 * default. Tests that read stored values first call usePreferences(), which writes a JSON file and
 * points the store at its folder.
 */
#include "Platform/SettingsKeys.h"
#include "Platform/SettingsStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>

namespace tallowpin {
namespace {

class SettingsKeysTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp() keeps the test body from running, so no test works on a folder
    // that was not created.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // A fresh folder holding the preferences file `json`, read from then on.
    void usePreferences(const QByteArray& json)
    {
        // The counter gives each call a directory of its own, so a second call in the same test
        // does not meet the first one's file.
        const QString directory = folder.filePath(QString::number(round++));
        QDir().mkpath(directory + QStringLiteral("/Tallowpin"));
        QFile file(directory + QStringLiteral("/Tallowpin/Tallowpin.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
        // Closing writes out the buffered bytes before the store is pointed at the file.
        file.close();
        SettingsStore::useDirectory(directory);
    }

    test::TempFolder folder;
    int round = 0;
};

TEST(SettingsKeyTable, EveryKeyOnceWithAReadingThatFitsItsDefault)
{
    QSet<QString> names;
    for (const SettingsKeys::Key* key : SettingsKeys::all) {
        SCOPED_TRACE(key->qName().toStdString());
        EXPECT_FALSE(names.contains(key->qName()));
        names.insert(key->qName());
        // The default must have the type that the key's reading returns.
        switch (key->reading) {
        case SettingsKeys::Reading::booleanObject:
        case SettingsKeys::Reading::booleanAccessor:
            EXPECT_TRUE(std::holds_alternative<bool>(key->fallback));
            break;
        case SettingsKeys::Reading::stringAccessor:
            // Excludes the other types rather than demanding a string, because a text key may have
            // no default at all. restoreVisionModelAfterBacklog is one: it reads as nullopt from
            // an empty store.
            EXPECT_FALSE(std::holds_alternative<bool>(key->fallback));
            EXPECT_FALSE(std::holds_alternative<long long>(key->fallback));
            break;
        case SettingsKeys::Reading::integerAccessor:
        case SettingsKeys::Reading::integerObject:
            EXPECT_TRUE(std::holds_alternative<long long>(key->fallback));
            break;
        }
    }
}

TEST_F(SettingsKeysTest, ReadsEachKeyItsWayWithItsDefault)
{
    using namespace SettingsKeys;
    usePreferences("{}");
    // The empty store: classification on, local vision off, the default model and backend choice,
    // system appearance, translation off into Turkish, sound on with "Pop".
    EXPECT_TRUE(readBoolean(aiEnabled));
    EXPECT_FALSE(readBoolean(visionEnabled));
    EXPECT_EQ(readText(visionModel), QStringLiteral("qwen3-vl:4b"));
    EXPECT_EQ(readText(visionBackendPref), QStringLiteral("auto"));
    EXPECT_FALSE(readBoolean(mlxWarmed));
    EXPECT_EQ(readText(restoreVisionModelAfterBacklog), std::nullopt);
    EXPECT_EQ(readInteger(embeddingRecipeVersion), 0);
    EXPECT_EQ(readText(appearance), QStringLiteral("system"));
    EXPECT_FALSE(readBoolean(translateEnabled));
    EXPECT_EQ(readText(translateTarget), QStringLiteral("tr"));
    EXPECT_TRUE(readBoolean(soundEnabled));
    EXPECT_EQ(readText(soundName), QStringLiteral("Pop"));
    EXPECT_EQ(readText(textModelBase), QStringLiteral("http://127.0.0.1:11434"));
    EXPECT_EQ(readText(textModelFlavor), QStringLiteral("ollama"));
    // Here the default is an empty text, unlike llamaServerPath below, which has no value.
    EXPECT_EQ(readText(textModel), QString());
    EXPECT_EQ(readText(llamaServerPath), std::nullopt);
    EXPECT_EQ(readInteger(llamaServerPort), 11544);

    // Stored values of other kinds, read the key's way.
    usePreferences(R"({"aiEnabled": "no", "visionEnabled": "yes", "mlxWarmed": 1, "visionModel": 8,
                       "restoreVisionModelAfterBacklog": 2.5, "embeddingRecipeVersion": "3",
                       "translateEnabled": 1, "soundName": true, "textModel": ["x"],
                       "llamaServerPort": "9000"})");
    EXPECT_TRUE(readBoolean(aiEnabled));       // only a stored boolean counts
    EXPECT_TRUE(readBoolean(visionEnabled));   // the store's boolean reading
    EXPECT_TRUE(readBoolean(mlxWarmed));
    EXPECT_EQ(readText(visionModel), QStringLiteral("8"));   // a number as its text
    EXPECT_EQ(readText(restoreVisionModelAfterBacklog), QStringLiteral("2.5"));
    // The text "3" is converted for this key, while the text "9000" for llamaServerPort is ignored
    // and leaves 11544.
    EXPECT_EQ(readInteger(embeddingRecipeVersion), 3);
    // The number 1 is not a stored boolean, so the default stays. The same 1 under mlxWarmed reads
    // as true.
    EXPECT_FALSE(readBoolean(translateEnabled));
    // A boolean read as text becomes "1", not "true".
    EXPECT_EQ(readText(soundName), QStringLiteral("1"));
    EXPECT_EQ(readText(textModel), QString());        // a list is no text: the default
    EXPECT_EQ(readInteger(llamaServerPort), 11544);   // only a stored whole number counts
}

TEST_F(SettingsKeysTest, WritesKeepTheirTypeAndRemovingGivesTheDefaultBack)
{
    using namespace SettingsKeys;
    usePreferences("{}");
    write(visionModel, QStringLiteral("qwen3-vl:8b"));
    // The integer is passed as qint64 so that it is stored as a long long, the type checked below.
    write(embeddingRecipeVersion, qint64(3));
    write(mlxWarmed, true);
    SettingsStore::sync();
    // object() gives the stored value itself, without a key's conversion or default, so it shows
    // the type that was really kept.
    EXPECT_EQ(SettingsStore::object(QStringLiteral("visionModel")), QVariant(QStringLiteral("qwen3-vl:8b")));
    EXPECT_EQ(SettingsStore::object(QStringLiteral("embeddingRecipeVersion")).metaType().id(), QMetaType::LongLong);
    EXPECT_TRUE(readBoolean(mlxWarmed));
    remove(visionModel);
    // Removing must bring back the default, neither the value just written nor an empty text.
    EXPECT_EQ(readText(visionModel), QStringLiteral("qwen3-vl:4b"));
}

}   // namespace
}   // namespace tallowpin
