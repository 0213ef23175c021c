#include "AppStateFixture.h"

#include "App/OnOpenTranslation.h"
#include "Platform/TranslatorChoice.h"
#include "support/FakeTranslator.h"

namespace tallowpin {
namespace {

using test::AppStateFixture;
using test::post;
using test::FakeTranslator;

class OnOpenTranslationTest : public AppStateFixture {
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        engine = std::make_shared<FakeTranslator>(QSet<QString>{QStringLiteral("fr")});
        makeStateWithStore(fastTimings(), withEngine());
        state->setTranslateEnabled(true);
        state->setTranslateTarget(QStringLiteral("tr"));
    }

    static Bookmark french(const QString& id)
    {
        Bookmark b = post(id, 1, QStringLiteral("Une chaise en bois"));
        b.lang = QStringLiteral("fr");
        return b;
    }

    void showAll(const QList<Bookmark>& posts)
    {
        store(posts);
        await(state->reload());
    }

    std::optional<QString> storedLang(const QString& id)
    {
        return onStore([id](Database& db) { return db.fetchOne(id); })->translatedLang;
    }

    // Services whose only translation engine is `engine`.
    AppState::Services withEngine() const
    {
        AppState::Services services;
        services.translators = std::make_shared<TranslatorChoice>(engine, nullptr);
        return services;
    }

    std::shared_ptr<FakeTranslator> engine;
};

TEST_F(OnOpenTranslationTest, TheConfigurationNamesTheSourceOnlyForARealLanguage)
{
    // An engine that serves every pair, so only the post decides.
    struct AnyPair : FakeTranslator {
        bool canTranslate(const std::optional<QString>&, const QString&) const override { return true; }
    } any;
    struct Case {
        std::optional<QString> lang;
        std::optional<TranslationConfiguration> expected;
    };
    const QList<Case> cases{
        {QStringLiteral("fr"), TranslationConfiguration{QStringLiteral("fr"), QStringLiteral("tr")}},
        {std::nullopt, TranslationConfiguration{std::nullopt, QStringLiteral("tr")}},
        {QStringLiteral("und"), TranslationConfiguration{std::nullopt, QStringLiteral("tr")}},
        {QStringLiteral("zxx"), std::nullopt},   // no language: nothing to translate
        {QStringLiteral("tr"), std::nullopt},
        {QStringLiteral("tr-CY"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang.value_or(QStringLiteral("<none>")).toStdString());
        Bookmark b = french("p");
        b.lang = c.lang;
        EXPECT_EQ(OnOpenTranslation::configuration(b, true, QStringLiteral("tr"), any), c.expected);
    }
    EXPECT_EQ(OnOpenTranslation::configuration(french("p"), false, QStringLiteral("tr"), any), std::nullopt);
    // An engine that cannot serve the pair: no configuration.
    EXPECT_EQ(OnOpenTranslation::configuration(french("p"), true, QStringLiteral("tr"), FakeTranslator{}),
              std::nullopt);
}

TEST_F(OnOpenTranslationTest, APanelThatStaysTranslatesEveryNewPostAndKeepsTheRunBefore)
{
    showAll({french("a"), french("b")});
    OnOpenTranslation perPost(*state, OnOpenTranslation::Mode::perPost);
    perPost.show(state->bookmarks().value(1));   // "a" is the older of the two
    perPost.show(state->bookmarks().value(0));   // another post with the same configuration
    ASSERT_EQ(engine->calls.size(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return !perPost.isRunning(); }));
    // The first run goes on after the second started: each post keeps the outcome of its own request.
    ASSERT_TRUE(test::waitUntil([&] { return storedLang(state->bookmarks().value(1).id).has_value(); }));
    EXPECT_EQ(storedLang(state->bookmarks().value(0).id), QStringLiteral("tr"));
    EXPECT_EQ(storedLang(state->bookmarks().value(1).id), QStringLiteral("tr"));

    // A view built afresh per post runs once for its configuration, however often it is rebuilt (on a
    // post not translated yet: both posts above are).
    showAll({french("c")});
    OnOpenTranslation perConfiguration(*state);
    Bookmark older;
    for (const Bookmark& b : state->bookmarks())
        if (b.id == QLatin1String("c"))
            older = b;
    ASSERT_EQ(older.id, QStringLiteral("c"));
    perConfiguration.show(older);
    perConfiguration.show(older);
    EXPECT_EQ(engine->calls.size(), 3);
    ASSERT_TRUE(test::waitUntil([&] { return storedLang(older.id).has_value(); }));
}

TEST_F(OnOpenTranslationTest, AnOutcomeIsStoredUnderTheTargetItWasTranslatedInto)
{
    showAll({french("a")});
    OnOpenTranslation translation(*state);
    translation.show(state->bookmarks().value(0));
    ASSERT_EQ(engine->calls.size(), 1);
    // The user picks another language while the engine works.
    state->setTranslateTarget(QStringLiteral("de"));
    ASSERT_TRUE(test::waitUntil([&] { return !translation.isRunning(); }));
    EXPECT_EQ(storedLang(QStringLiteral("a")), QStringLiteral("tr"));
}

TEST_F(OnOpenTranslationTest, AnInactiveViewTranslatesNothingUntilItIsActive)
{
    showAll({french("a")});
    OnOpenTranslation translation(*state);
    translation.setActive(false);
    translation.show(state->bookmarks().value(0));
    EXPECT_FALSE(translation.isRunning());
    EXPECT_TRUE(engine->calls.isEmpty());
    translation.setActive(true);
    EXPECT_EQ(engine->calls.size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return storedLang(QStringLiteral("a")) == QStringLiteral("tr"); }));
}

TEST_F(OnOpenTranslationTest, WithoutAStoreNothingIsKeptAndTheNextViewTriesAgain)
{
    makeState(fastTimings(), withEngine());   // no library open
    const Bookmark b = french("a");
    {
        OnOpenTranslation first(*state);
        first.show(b);
        ASSERT_TRUE(test::waitUntil([&] { return !first.isRunning(); }));
    }
    OnOpenTranslation second(*state);
    second.show(b);
    EXPECT_EQ(engine->calls.size(), 2);
}

}   // namespace
}   // namespace tallowpin
