/*
 * Checks how the inspector panel translates the focused post: when a request goes to the engine,
 * what each outcome writes to the store, and which row or banner shows meanwhile. A test loads
 * posts with show(), builds the panel and moves the focus; the fake engine logs requests in calls,
 * and storedPair() reads the result back. The write comes after the engine's answer, so tests that
 * expect one wait for the stored pair first.
 */
#include "InspectorFixture.h"

#include <QAbstractButton>
#include <QPromise>

namespace tallowpin {
namespace {

using test::FakeTranslator;
using test::InspectorFixture;

// Switches translation on with the target "tr", so a post in "es" needs translating unless a test
// changes that.
class InspectorTranslation : public InspectorFixture {
protected:
    void SetUp() override
    {
        InspectorFixture::SetUp();
        state->setTranslateEnabled(true);
        state->setTranslateTarget(QStringLiteral("tr"));
    }

    // The language code is given apart from the text and need not agree with it: the "same" post
    // below is marked "tr" yet keeps the Spanish default text.
    static Bookmark foreign(const QString& id, std::optional<QString> lang,
                            const QString& text = QStringLiteral("Una silla de madera"))
    {
        Bookmark b = bare(id, text);
        b.lang = std::move(lang);
        return b;
    }

    // Reads the store, not the loaded list, so it shows what was really written. The id must name
    // a stored post, as the optional is read unchecked.
    std::pair<std::optional<QString>, std::optional<QString>> storedPair(const QString& id)
    {
        const std::optional<Bookmark> b = stored(id);
        return {b->translatedText, b->translatedLang};
    }
};

using Pair = std::pair<std::optional<QString>, std::optional<QString>>;

// An engine whose answers wait until the test gives them.
class HoldingTranslator : public FakeTranslator {
public:
    using FakeTranslator::FakeTranslator;

    // Logs the request itself, as the base's translate() is not called, then returns a future that
    // stays running until answer() finishes it.
    QFuture<Translation> translate(const QString& text, const std::optional<QString>& source, const QString& target,
                                   TranslationCancelToken) override
    {
        calls.append(Call{false, {text}, source, target});
        auto promise = std::make_shared<QPromise<Translation>>();
        promise->start();
        held.append(promise);
        return promise->future();
    }

    // Answers the oldest waiting request; there must be one, as takeFirst() needs a non-empty
    // list. The result goes in before finish(), because a finished promise takes no more.
    void answer(const Translation& translation)
    {
        const auto promise = held.takeFirst();
        promise->addResult(translation);
        promise->finish();
    }

    // QPromise cannot be copied, hence the shared pointers. An entry destroyed unanswered cancels
    // its future.
    QList<std::shared_ptr<QPromise<Translation>>> held;
};

TEST_F(InspectorTranslation, TheTranslatingRowShowsUntilTheOutcomeIsStored)
{
    auto holding = std::make_shared<HoldingTranslator>(QSet<QString>{QStringLiteral("fr")});
    useTranslators(std::make_shared<TranslatorChoice>(holding, nullptr));
    Bookmark french = foreign("fr", QStringLiteral("fr"), QStringLiteral("Une chaise en bois"));
    french.tags = {QStringLiteral("furniture"), QStringLiteral("wood")};
    french.status = EnrichmentStatus::pending;
    show({french});
    state->replaceBookmark(0, french);
    makePanel();
    focus(QStringLiteral("fr"));
    EXPECT_TRUE(shown(QStringLiteral("translatingRow")));
    EXPECT_FALSE(shown(QStringLiteral("translationBanner")));
    // The held answer keeps the row up for both pictures.
    render(QStringLiteral("inspector-pending-light"));
    useDark();
    settle();
    render(QStringLiteral("inspector-pending-dark"));
    useLight();

    // An answer that says nothing could translate stores nothing: the post stays pending for later.
    holding->answer(Translation::failure(TranslationOutcome::unavailable, QStringLiteral("gone")));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("translatingRow")));
    // Both halves stay empty, unlike after TranslationOutcome::failed, which stores a mark that
    // ends the attempts for that target.
    EXPECT_EQ(storedPair("fr"), (Pair{}));
}

TEST_F(InspectorTranslation, ASuccessIsStoredOnceAndShownWithItsBanner)
{
    show({foreign("es", QStringLiteral("es"))});
    makePanel();
    focus(QStringLiteral("es"));
    ASSERT_TRUE(test::waitUntil([&] { return storedPair("es").second.has_value(); }));
    settle();
    // The fake puts "EN:" before the text whatever the target, so it is the second half that tells
    // which language the pair is for.
    EXPECT_EQ(storedPair("es"), (Pair{QStringLiteral("EN:Una silla de madera"), QStringLiteral("tr")}));
    ASSERT_EQ(translator->calls.size(), 1);
    EXPECT_EQ(translator->calls[0].source, QStringLiteral("es"));
    EXPECT_EQ(translator->calls[0].target, QStringLiteral("tr"));
    EXPECT_FALSE(content()->translation().isRunning());

    EXPECT_EQ(labelText(QStringLiteral("postText")), QStringLiteral("EN:Una silla de madera"));
    EXPECT_TRUE(shown(QStringLiteral("translationBanner")));
    EXPECT_FALSE(shown(QStringLiteral("translatingRow")));
    EXPECT_EQ(labelText(QStringLiteral("bannerLabel")), QStringLiteral("Translated from ES"));
    auto* flip = find<QAbstractButton>(QStringLiteral("bannerButton"));
    EXPECT_EQ(flip->text(), QStringLiteral("Show original"));
    render(QStringLiteral("inspector-translated-light"));
    useDark();
    settle();
    render(QStringLiteral("inspector-translated-dark"));
    useLight();

    flip->click();
    EXPECT_EQ(labelText(QStringLiteral("postText")), QStringLiteral("Una silla de madera"));
    EXPECT_EQ(labelText(QStringLiteral("bannerLabel")), QStringLiteral("Original"));
    EXPECT_EQ(flip->text(), QStringLiteral("Show translation"));
    flip->click();
    EXPECT_EQ(labelText(QStringLiteral("postText")), QStringLiteral("EN:Una silla de madera"));

    // Focused again: nothing left to translate.
    focus(QStringLiteral("elsewhere"));
    focus(QStringLiteral("es"));
    settle();
    // Still the one request: neither the two flips nor the second focus asked again, since the
    // stored pair carries the target "tr".
    EXPECT_EQ(translator->calls.size(), 1);
}

TEST_F(InspectorTranslation, RunsOnlyWhenThePostNeedsItAndTheEngineCanServeIt)
{
    Bookmark off = foreign("off", QStringLiteral("es"));
    Bookmark same = foreign("same", QStringLiteral("tr"));
    Bookmark unserved = foreign("ja", QStringLiteral("ja"), QStringLiteral("木の椅子です"));
    Bookmark caseOnly = foreign("case", QStringLiteral("es"));
    caseOnly.translatedText = QStringLiteral("eski");
    caseOnly.translatedLang = QStringLiteral("TR");   // not the target "tr": the pair counts for another code
    show({off, same, unserved, caseOnly});
    makePanel();

    struct Case {
        const char* id;
        bool enabled;
        int calls;
        // Compared only for cases with a call; the others must match the pair of the loaded post.
        Pair stored;
    };
    const QList<Case> cases{
        {"off", false, 0, {}},
        {"same", true, 0, {}},
        {"ja", true, 0, {}},   // the engine cannot serve ja: no run, no row
        {"case", true, 1, {QStringLiteral("EN:Una silla de madera"), QStringLiteral("tr")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        translator->calls.clear();
        // In the second case this switches translation on while "off" is still focused; the
        // expected count of 0 means that must not start a request for it either.
        state->setTranslateEnabled(c.enabled);
        focus(QString::fromLatin1(c.id));
        // A post that is translated shows the row until the engine answers, which a busy machine can
        // hold up past the few turns of focus(); one that needs nothing never shows it.
        if (c.calls == 0)
            EXPECT_FALSE(shown(QStringLiteral("translatingRow")));
        else
            EXPECT_TRUE(test::waitUntil([&] { return !shown(QStringLiteral("translatingRow")); }));
        settle();
        EXPECT_EQ(translator->calls.size(), c.calls);
        if (c.calls == 0) {
            const Bookmark before = *loaded(QString::fromLatin1(c.id));
            EXPECT_EQ(storedPair(QString::fromLatin1(c.id)), (Pair{before.translatedText, before.translatedLang}));
        } else {
            // Waits for the whole pair: "case" starts with {"eski", "TR"}, so a check for just any
            // stored language would pass before the write.
            ASSERT_TRUE(test::waitUntil([&] { return storedPair(QString::fromLatin1(c.id)) == c.stored; }));
        }
        EXPECT_FALSE(shown(QStringLiteral("translatingRow")));
    }

    // Once the engine can serve Japanese, the open post is translated.
    translator->calls.clear();
    focus(QStringLiteral("ja"));
    // The change of languages alone must start the run, with no new focus, and the row must show
    // without a settle() in between.
    translator->setLanguages({QStringLiteral("es"), QStringLiteral("ja")});
    EXPECT_TRUE(shown(QStringLiteral("translatingRow")));
    ASSERT_TRUE(test::waitUntil([&] { return storedPair("ja").second == QStringLiteral("tr"); }));
    EXPECT_EQ(translator->calls.size(), 1);
}

TEST_F(InspectorTranslation, AnAnsweredFailureLeavesTheMarkUntilTheTargetChanges)
{
    translator->singleScript = [](const QString&, const std::optional<QString>&) {
        return std::optional<Translation>(Translation::failure(TranslationOutcome::failed, QStringLiteral("no")));
    };
    show({foreign("es", QStringLiteral("es"))});
    makePanel();
    // Before the engine answers.
    state->setFocusedId(QStringLiteral("es"));
    // The focus was set directly because focus() lets a few turns pass, in which the answer could
    // arrive and take the row down.
    EXPECT_TRUE(shown(QStringLiteral("translatingRow")));
    ASSERT_TRUE(test::waitUntil([&] { return storedPair("es").second.has_value(); }));
    settle();
    // The mark is the post's own text stored under the target. It is no translation, so no banner
    // shows, yet its "tr" equals the target and keeps the post from being sent again.
    EXPECT_EQ(storedPair("es"), (Pair{QStringLiteral("Una silla de madera"), QStringLiteral("tr")}));
    EXPECT_FALSE(shown(QStringLiteral("translationBanner")));
    EXPECT_FALSE(shown(QStringLiteral("translatingRow")));

    focus(QStringLiteral("elsewhere"));
    focus(QStringLiteral("es"));
    settle();
    EXPECT_EQ(translator->calls.size(), 1) << "no second attempt for the same target";

    translator->singleScript = nullptr;
    // The stored "tr" no longer matches the target "de", so the mark stops counting and one more
    // request is made, 2 in all.
    state->setTranslateTarget(QStringLiteral("de"));
    focus(QStringLiteral("elsewhere"));
    focus(QStringLiteral("es"));
    ASSERT_TRUE(test::waitUntil([&] { return storedPair("es").second == QStringLiteral("de"); }));
    EXPECT_EQ(storedPair("es").first, QStringLiteral("EN:Una silla de madera"));
    EXPECT_EQ(translator->calls.size(), 2);
}

TEST_F(InspectorTranslation, FocusingAnotherPostMidRunStillStoresTheEarlierPostsOutcome)
{
    show({foreign("es", QStringLiteral("es")), bare("other")});
    makePanel();
    state->setFocusedId(QStringLiteral("es"));
    // The request must go out within setFocusedId() itself, before the focus moves on.
    ASSERT_EQ(translator->calls.size(), 1);
    // Paging on before the engine answers: the earlier post still receives its translation.
    state->setFocusedId(QStringLiteral("other"));
    settle(6);
    ASSERT_TRUE(test::waitUntil([&] { return storedPair("es").second == QStringLiteral("tr"); }));
    EXPECT_EQ(storedPair("es").first, QStringLiteral("EN:Una silla de madera"));
    // The outcome reaches the loaded list as well as the store, though the post has lost the
    // focus.
    EXPECT_EQ(loaded("es")->translatedLang, QStringLiteral("tr"));

    // Reopened, it shows the stored translation and costs no second request.
    focus(QStringLiteral("es"));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("translationBanner")));
    EXPECT_EQ(translator->calls.size(), 1);
}

TEST_F(InspectorTranslation, AHiddenInspectorTranslatesNothing)
{
    show({foreign("es", QStringLiteral("es"))});
    makePanel();
    panel->hide();
    focus(QStringLiteral("es"));
    settle();
    EXPECT_TRUE(translator->calls.isEmpty());
    EXPECT_EQ(storedPair("es"), (Pair{}));

    // Shown again, the focused post is translated.
    panel->show();
    settle();
    // Showing the panel is enough to start the run; the focus is not set again.
    EXPECT_EQ(translator->calls.size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return storedPair("es").second == QStringLiteral("tr"); }));
}

}   // namespace
}   // namespace tallowpin
