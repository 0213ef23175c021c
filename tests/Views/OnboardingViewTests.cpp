/*
 * Checks the first-run view: its status line, its exact texts, its import button and its layout at
 * wide and narrow sizes. Each test builds a view of a given size on the fixture's state through
 * one helper, then changes the state or clicks and reads the widgets. The view is shown and left
 * to settle first, so that sizes are real when they are measured.
 */
#include "Views/SettingsFixture.h"

#include "Views/Onboarding/OnboardingView.h"
#include "Views/Settings/SettingsForm.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

namespace tallowpin {
namespace {

using namespace tallowpin::test;

class OnboardingTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        makeOperatingState();
    }

    // Replaces the view of an earlier call and so destroys it: a reference returned before must
    // not be used after the next call.
    OnboardingView& makeView(int width, int height = 700)
    {
        view = std::make_unique<OnboardingView>(*state);
        view->resize(width, height);
        view->show();
        settle();
        return *view;
    }

    void TearDown() override
    {
        // The view was built on the state, so it goes before the base class takes its parts down.
        view.reset();
        SettingsFixture::TearDown();
    }

    std::unique_ptr<OnboardingView> view;
};

TEST_F(OnboardingTest, TheStatusLineFollowsTheEndpointLive)
{
    OnboardingView& v = makeView(700);
    EXPECT_EQ(v.statusLine()->text(), QStringLiteral("Sync server offline"));
    EXPECT_EQ(v.statusDot()->color(), QColor(0xEF4444));
    // Nothing settles between the change and the checks, so the line and the dot have to follow
    // within the setter's call.
    state->setServerRunning(true);
    EXPECT_EQ(v.statusLine()->text(), QStringLiteral("Ready \u2014 listening on 127.0.0.1:8484"));
    EXPECT_EQ(v.statusDot()->color(), QColor(0x10B981));
    state->setServerRunning(false);
    EXPECT_EQ(v.statusLine()->text(), QStringLiteral("Sync server offline"));
    EXPECT_EQ(v.statusDot()->color(), QColor(0xEF4444));
}

TEST_F(OnboardingTest, TheTextsAreExactWithTypographicMarks)
{
    OnboardingView& v = makeView(700);
    QStringList texts;
    for (const QLabel* label : v.findChildren<QLabel*>())
        texts.append(label->text());
    for (const QString& expected :
         {QStringLiteral("Bring your X bookmarks home"),
          QStringLiteral("Install the companion Chrome extension once \u2014\nafter that every bookmark syncs here "
                         "automatically."),
          QStringLiteral("Open chrome://extensions"),
          QStringLiteral("Enable \u201CDeveloper mode\u201D with the toggle in the top-right corner."),
          QStringLiteral("Load the extension"),
          QStringLiteral("Click \u201CLoad unpacked\u201D and choose the folder of the Tallowpin browser extension."),
          QStringLiteral("Sync your bookmarks"),
          QStringLiteral(
              "Click the extension icon and press \u201CSync all bookmarks\u201D. New saves on x.com sync live "
              "while this app is running.")})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    EXPECT_EQ(v.importButton()->text(), QStringLiteral("Import from JSON instead\u2026"));
}

TEST_F(OnboardingTest, ACancelledImportPanelChangesNothing)
{
    OnboardingView& v = makeView(700);
    v.importButton()->click();
    // There is no event to wait for when nothing should happen, so a fixed pause gives a late
    // toast or import time to show up.
    settle(150);
    EXPECT_EQ(platform.openFileRequests.size(), 1);
    EXPECT_TRUE(state->toasts().isEmpty());
    EXPECT_EQ(onStore([](Database& db) { return db.sidebarCounts().total; }), 0);
}

TEST_F(OnboardingTest, TheCardIsAtMost460WideAndANarrowViewWrapsTheDetailsUncut)
{
    OnboardingView& wide = makeView(900);
    EXPECT_EQ(wide.stepsCard()->width(), 460);

    // Short enough to scroll, so the scroll bar takes its width from the content too.
    OnboardingView& narrow = makeView(320, 420);
    EXPECT_GT(narrow.verticalScrollBar()->maximum(), 0);
    EXPECT_LE(narrow.stepsCard()->width(), 320);
    EXPECT_EQ(narrow.horizontalScrollBar()->maximum(), 0);
    int wrapped = 0;
    for (QLabel* detail : narrow.stepDetails()) {
        const QRect inCard = QRect(detail->mapTo(narrow.stepsCard(), QPoint(0, 0)), detail->size());
        EXPECT_TRUE(narrow.stepsCard()->rect().contains(inCard));
        // heightForWidth is the height the text needs at its present width; a lower label would
        // cut off its last line.
        EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
        // Counts a label taller than one and a half lines as wrapped. With a line of 16 pixels the
        // limit is 24, so one line stays below it and two lines, 32, pass.
        wrapped += detail->height() > QFontMetrics(detail->font()).height() * 1.5;
    }
    EXPECT_GE(wrapped, 2);
}

}   // namespace
}   // namespace tallowpin
