#include "App/AppStateFixture.h"

#include <QDir>
#include <QFile>

namespace tallowpin {
namespace {

using test::AppStateFixture;

// The preferences file as another run of the program, or the user, left it.
void writePreferences(const QString& directory, const QByteArray& json)
{
    QDir().mkpath(directory + QStringLiteral("/Tallowpin"));
    QFile file(directory + QStringLiteral("/Tallowpin/Tallowpin.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(json);
}

struct Reading {
    bool aiEnabled;
    AppearanceSetting appearance;
    bool soundEnabled;
    QString soundName;
    bool translateEnabled;
    QString translateTarget;
    bool visionEnabled;
};

Reading read(const AppState& s)
{
    return {s.aiEnabled(),        s.appearance(),      s.soundEnabled(), s.soundName(),
            s.translateEnabled(), s.translateTarget(), s.visionEnabled()};
}

TEST_F(AppStateFixture, EachSettingFollowsItsTypeRuleAndDefault)
{
    AppStateRoot& s = makeState();

    struct Case {
        const char* name;
        QByteArray file;
        Reading expected;
    };
    const Case cases[] = {
        {"absent: the readers' own defaults", "{}", {true, AppearanceSetting::system, true, "Pop", false, "tr", false}},
        {"stored values of the right type",
         R"({"aiEnabled": false, "appearance": "dark", "soundEnabled": false, "soundName": "Glass",
             "translateEnabled": true, "translateTarget": "de", "visionEnabled": true})",
         {false, AppearanceSetting::dark, false, "Glass", true, "de", true}},
        // Only a stored boolean counts for the first three switches; a text or a number reads as the
        // default. The vision switch takes the store's boolean reading, so "yes" and 1 read as on.
        {"texts where booleans belong",
         R"({"aiEnabled": "false", "soundEnabled": "no", "translateEnabled": "true", "visionEnabled": "yes"})",
         {true, AppearanceSetting::system, true, "Pop", false, "tr", true}},
        // A number under a string key reads as its text.
        {"numbers where booleans and texts belong",
         R"({"aiEnabled": 0, "soundEnabled": 0, "translateEnabled": 1, "visionEnabled": 1,
             "soundName": 5, "translateTarget": 7, "appearance": 2})",
         {true, AppearanceSetting::system, true, "5", false, "7", true}},
        {"a list or an object under a string key reads as missing",
         R"({"soundName": ["Glass"], "translateTarget": {"code": "de"}, "appearance": true})",
         {true, AppearanceSetting::system, true, "Pop", false, "tr", false}},
        {"an appearance text that is none of the three",
         R"({"appearance": "Dark", "visionEnabled": "0"})",
         {true, AppearanceSetting::system, true, "Pop", false, "tr", false}},
        {"the light appearance and an empty sound name",
         R"({"appearance": "light", "soundName": ""})",
         {true, AppearanceSetting::light, true, "", false, "tr", false}},
        {"blue is no appearance",
         R"({"appearance": "blue"})",
         {true, AppearanceSetting::system, true, "Pop", false, "tr", false}},
    };

    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case, so each file is read afresh.
        const QString directory = folder.filePath(QString::number(round++));
        writePreferences(directory, c.file);
        SettingsStore::useDirectory(directory);
        const Reading got = read(s);
        EXPECT_EQ(got.aiEnabled, c.expected.aiEnabled);
        EXPECT_EQ(got.appearance, c.expected.appearance);
        EXPECT_EQ(got.soundEnabled, c.expected.soundEnabled);
        EXPECT_EQ(got.soundName, c.expected.soundName);
        EXPECT_EQ(got.translateEnabled, c.expected.translateEnabled);
        EXPECT_EQ(got.translateTarget, c.expected.translateTarget);
        EXPECT_EQ(got.visionEnabled, c.expected.visionEnabled);
    }
}

TEST_F(AppStateFixture, SettersStoreTypedValuesThatSurviveAReopen)
{
    AppStateRoot& s = makeState();
    s.setAiEnabled(false);
    s.setAppearance(AppearanceSetting::dark);
    s.setSoundEnabled(false);
    s.setSoundName(QStringLiteral("Submarine"));
    s.setTranslateEnabled(true);
    s.setTranslateTarget(QStringLiteral("ja"));
    s.setVisionEnabled(true);
    SettingsStore::sync();

    // The appearance setter applies the new appearance at once.
    EXPECT_EQ(platform.appliedAppearances, (QList<AppearanceSetting>{AppearanceSetting::dark}));

    // A copy of the file in another folder: a new run reading it from disk.
    const QString other = folder.filePath(QStringLiteral("reopened"));
    QDir().mkpath(other + QStringLiteral("/Tallowpin"));
    ASSERT_TRUE(QFile::copy(SettingsStore::filePath(), other + QStringLiteral("/Tallowpin/Tallowpin.json")));
    SettingsStore::useDirectory(other);

    test::FakePlatform otherPlatform;
    AppState reopened(otherPlatform);
    const Reading got = read(reopened);
    EXPECT_FALSE(got.aiEnabled);
    EXPECT_EQ(got.appearance, AppearanceSetting::dark);
    EXPECT_FALSE(got.soundEnabled);
    EXPECT_EQ(got.soundName, QStringLiteral("Submarine"));
    EXPECT_TRUE(got.translateEnabled);
    EXPECT_EQ(got.translateTarget, QStringLiteral("ja"));
    EXPECT_TRUE(got.visionEnabled);
    EXPECT_EQ(SettingsStore::boolean(QStringLiteral("aiEnabled")), false);   // kept as a boolean
    EXPECT_EQ(SettingsStore::text(QStringLiteral("appearance")), QStringLiteral("dark"));

    reopened.applyAppearance();
    EXPECT_EQ(otherPlatform.appliedAppearances, (QList<AppearanceSetting>{AppearanceSetting::dark}));
}

TEST_F(AppStateFixture, SwitchingClassificationBeforeStartOnlyStoresTheValue)
{
    AppStateRoot& s = makeState();
    s.setAiEnabled(false);
    QCoreApplication::processEvents();   // the push finds no pipeline and does nothing
    EXPECT_EQ(s.pipeline(), nullptr);
    EXPECT_FALSE(s.aiEnabled());
    s.setAiEnabled(true);
    EXPECT_TRUE(s.aiEnabled());
}

}   // namespace
}   // namespace tallowpin
