#include "Platform/SettingsStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace tallowpin {
namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        SettingsStore::useDirectory(folder.path());
    }

    // Writes the preferences file by hand, as another run of the program would have left it.
    static void writeFile(const QString& directory, const QByteArray& json)
    {
        QDir().mkpath(directory + QStringLiteral("/Tallowpin"));
        QFile file(directory + QStringLiteral("/Tallowpin/Tallowpin.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }

    test::TempFolder folder;
};

TEST_F(SettingsStoreTest, KeepsBooleansNumbersAndTextsApartInTheFile)
{
    SettingsStore::setBoolean(QStringLiteral("aiEnabled"), false);
    SettingsStore::setText(QStringLiteral("soundName"), QStringLiteral("true"));
    SettingsStore::setInteger(QStringLiteral("embeddingRecipeVersion"), 3);
    SettingsStore::sync();

    EXPECT_EQ(SettingsStore::filePath(), folder.path() + QStringLiteral("/Tallowpin/Tallowpin.json"));
    QFile file(SettingsStore::filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_TRUE(stored.value(QStringLiteral("aiEnabled")).isBool());
    EXPECT_FALSE(stored.value(QStringLiteral("aiEnabled")).toBool());
    EXPECT_TRUE(stored.value(QStringLiteral("soundName")).isString());
    EXPECT_EQ(stored.value(QStringLiteral("soundName")).toString(), QStringLiteral("true"));
    EXPECT_TRUE(stored.value(QStringLiteral("embeddingRecipeVersion")).isDouble());
    EXPECT_EQ(stored.value(QStringLiteral("embeddingRecipeVersion")).toInteger(), 3);

    // Read back as their own types only.
    EXPECT_EQ(SettingsStore::boolean(QStringLiteral("aiEnabled")), false);
    EXPECT_EQ(SettingsStore::boolean(QStringLiteral("soundName")), std::nullopt);
    EXPECT_EQ(SettingsStore::text(QStringLiteral("soundName")), QStringLiteral("true"));
    EXPECT_EQ(SettingsStore::text(QStringLiteral("aiEnabled")), std::nullopt);
    EXPECT_EQ(SettingsStore::text(QStringLiteral("embeddingRecipeVersion")), std::nullopt);
    EXPECT_EQ(SettingsStore::integerReading(QStringLiteral("embeddingRecipeVersion")), 3);
}

TEST_F(SettingsStoreTest, ValuesSurviveAReopenFromTheFile)
{
    SettingsStore::setBoolean(QStringLiteral("visionEnabled"), true);
    SettingsStore::setText(QStringLiteral("translateTarget"), QStringLiteral("de"));
    SettingsStore::setInteger(QStringLiteral("count"), -42);
    SettingsStore::setText(QStringLiteral("gone"), QStringLiteral("x"));
    SettingsStore::remove(QStringLiteral("gone"));
    SettingsStore::sync();

    // A second folder holding a copy of the file: nothing cached, everything read from disk.
    test::TempFolder other;
    QDir().mkpath(other.path() + QStringLiteral("/Tallowpin"));
    ASSERT_TRUE(QFile::copy(SettingsStore::filePath(), other.path() + QStringLiteral("/Tallowpin/Tallowpin.json")));
    SettingsStore::useDirectory(other.path());

    EXPECT_EQ(SettingsStore::boolean(QStringLiteral("visionEnabled")), true);
    EXPECT_EQ(SettingsStore::text(QStringLiteral("translateTarget")), QStringLiteral("de"));
    EXPECT_EQ(SettingsStore::integerReading(QStringLiteral("count")), -42);
    EXPECT_FALSE(SettingsStore::contains(QStringLiteral("gone")));
    EXPECT_FALSE(SettingsStore::object(QStringLiteral("gone")).isValid());
}

TEST_F(SettingsStoreTest, BooleanAndIntegerReadingsFollowTheStoredType)
{
    writeFile(folder.path(), R"({
        "boolTrue": true, "boolFalse": false,
        "one": 1, "zero": 0, "half": 0.5, "minusTwoAndAHalf": -2.5,
        "textTrue": "TRUE", "textYes": "yes", "textNo": "no", "textSeven": "7", "textZero": "0", "textWord": "pop",
        "list": [1, 2], "nothing": null
    })");

    struct Case {
        const char* key;
        bool booleanReading;
        qint64 integerReading;
    };
    const Case cases[] = {
        {"boolTrue", true, 1},      {"boolFalse", false, 0},    {"one", true, 1},
        {"zero", false, 0},         {"half", true, 0},          {"minusTwoAndAHalf", true, -2},
        {"textTrue", true, 0},      {"textYes", true, 0},       {"textNo", false, 0},
        {"textSeven", true, 7},     {"textZero", false, 0},     {"textWord", false, 0},
        {"list", false, 0},         {"nothing", false, 0},      {"absent", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(SettingsStore::booleanReading(QString::fromLatin1(c.key)), c.booleanReading);
        EXPECT_EQ(SettingsStore::integerReading(QString::fromLatin1(c.key)), c.integerReading);
    }
    EXPECT_EQ(SettingsStore::boolean(QStringLiteral("one")), std::nullopt);
    EXPECT_EQ(SettingsStore::text(QStringLiteral("textSeven")), QStringLiteral("7"));
    EXPECT_EQ(SettingsStore::object(QStringLiteral("half")).toDouble(), 0.5);
}

TEST_F(SettingsStoreTest, AnUnreadableFileReadsAsEmpty)
{
    writeFile(folder.path(), "{ not json");
    EXPECT_FALSE(SettingsStore::contains(QStringLiteral("aiEnabled")));
    EXPECT_EQ(SettingsStore::boolean(QStringLiteral("aiEnabled")), std::nullopt);

    // A later write gives a readable file again.
    SettingsStore::setBoolean(QStringLiteral("aiEnabled"), false);
    SettingsStore::sync();
    QFile file(SettingsStore::filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("aiEnabled")).isBool());
}

} // namespace
} // namespace tallowpin
