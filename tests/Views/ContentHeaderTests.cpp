#include "SidebarViewsFixture.h"
#include "ScreenPixels.h"

#include "Views/Header/ContentHeader.h"
#include "Views/Header/SearchField.h"
#include "Views/Header/SyntaxHelp.h"
#include "Desktop/AppearancePalette.h"
#include "Views/Components/FocusRing.h"
#include "Views/Components/PillPicker.h"
#include "Views/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallowpin {
namespace {

using test::board;
using test::cat;

class ContentHeaderTest : public test::SidebarViewsFixture {
protected:
    template <typename T = QWidget>
    static T* part(const QWidget& header, const char* name)
    {
        T* found = header.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QString text(const QWidget& header, const char* name) { return part<QLabel>(header, name)->text(); }
};

TEST_F(ContentHeaderTest, TitlesFollowTheScopeAndTheBriefButtonOnlyALoadedBoard)
{
    AppState& s = makeState();
    s.setCategories({cat("design", "R&D <b>Design</b>")});
    s.setBoards({board(QStringLiteral("b1"), QStringLiteral("Type & <i>Print</i>"))});
    ContentHeader header(s);
    header.show();
    const struct {
        const char* label;
        SidebarSelection scope;
        const char* title;
        bool brief;
    } cases[] = {
        {"library", SidebarSelection::all(), "Library", false},
        {"unfiled", SidebarSelection::uncategorized(), "Uncategorized", false},
        {"loaded category, literal name", SidebarSelection::category(QStringLiteral("design")), "R&D <b>Design</b>",
         false},
        {"category not loaded", SidebarSelection::category(QStringLiteral("gone")), "Category", false},
        {"loaded board, literal name", SidebarSelection::board(QStringLiteral("b1")), "Type & <i>Print</i>", true},
        {"board not loaded", SidebarSelection::board(QStringLiteral("gone")), "Moodboard", false},
    };
    auto* title = part<QLabel>(header, "scopeTitle");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        s.setSidebarSelection(c.scope);
        EXPECT_EQ(title->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(part(header, "designBrief")->isVisible(), c.brief);
    }

    // The board is removed while it is shown: the title falls back and the button goes.
    s.setSidebarSelection(SidebarSelection::board(QStringLiteral("b1")));
    s.setBoards({});
    EXPECT_EQ(title->text(), QStringLiteral("Moodboard"));
    EXPECT_FALSE(part(header, "designBrief")->isVisible());
}

// Tab reaches every control of the header, and the one it reaches shows the focus ring in the accent
// colour, in both appearances; the focus a click gives shows none, and a text field keeps its own look.
TEST_F(ContentHeaderTest, TabReachesEveryControlAndTheOneReachedShowsTheFocusRing)
{
    FocusRing::install();
    AppState& s = makeState();
    const QPalette saved = QApplication::palette();
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? AppearancePalette::dark() : AppearancePalette::light());
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* header = new ContentHeader(s);
        column->addWidget(header);
        window.resize(1100, 160);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        part<QLineEdit>(*header, "searchText")->setFocus(Qt::OtherFocusReason);
        EXPECT_EQ(FocusRing::marked(), nullptr);
        QStringList reached;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            reached.append(focused->objectName());
            if (!FocusRing::marks(focused)) {
                EXPECT_EQ(FocusRing::marked(), nullptr) << focused->objectName().toStdString();
                continue;
            }
            EXPECT_EQ(FocusRing::marked(), focused);
            // The ring is drawn just inside the control's left edge, in the accent colour.
            QApplication::processEvents();
            const QImage shown = focused->grab().toImage();
            const QColor edge = shown.pixelColor(QPoint(1, shown.height() / 2) * shown.devicePixelRatio());
            const QColor accent = Theme::accent().resolve(dark);
            EXPECT_LE(std::abs(edge.red() - accent.red()) + std::abs(edge.green() - accent.green())
                          + std::abs(edge.blue() - accent.blue()),
                      60)
                << focused->objectName().toStdString() << " " << edge.name().toStdString();
        }
        for (const char* name : {"sortButton", "viewModeToggle", "syncButton", "detailsToggle", "contentTabs"})
            EXPECT_TRUE(reached.contains(QLatin1String(name))) << name << " in " << reached.join(' ').toStdString();
        // A text field shows none, and neither does the focus a click gives.
        part<QLineEdit>(*header, "searchText")->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(FocusRing::marked(), nullptr);
        part<QWidget>(*header, "sortButton")->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(FocusRing::marked(), nullptr);
    }
    QApplication::setPalette(saved);
}

TEST_F(ContentHeaderTest, CountReadsBookmarkOrBookmarks)
{
    AppState& s = makeState();
    ContentHeader header(s);
    for (const auto& [count, expected] :
         {std::pair{0, "0 bookmarks"}, {1, "1 bookmark"}, {2, "2 bookmarks"}, {25000, "25000 bookmarks"}}) {
        s.setTotalMatching(count);
        EXPECT_EQ(text(header, "matchCount"), QString::fromUtf8(expected));
    }
}

TEST_F(ContentHeaderTest, EveryKeystrokeSetsTheSearchTextAndTheListReloadsOnceAfterTheDebounce)
{
    AppState& s = makeStateWithStore();
    ContentHeader header(s);
    header.show();
    QLineEdit* edit = header.searchField()->textField();
    QWidget* clear = part(header, "clearSearch");
    EXPECT_FALSE(clear->isVisible());

    QSignalSpy edits(&s, &AppState::searchTextChanged);
    QSignalSpy reloads(&s, &AppState::reloaded);
    QTest::keyClick(edit, Qt::Key_D);
    EXPECT_TRUE(clear->isVisible());   // with the first letter
    QTest::keyClicks(edit, QStringLiteral("esk"));
    EXPECT_EQ(edits.count(), 4);
    EXPECT_EQ(s.searchText(), QStringLiteral("desk"));
    EXPECT_EQ(reloads.count(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return reloads.count() == 1; }));
    QTest::qWait(300);
    EXPECT_EQ(reloads.count(), 1);

    // Clearing empties the state's text, hides the button and reloads after the debounce too.
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(s.searchText(), QString());
    EXPECT_EQ(edit->text(), QString());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(reloads.count(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return reloads.count() == 2; }));
}

TEST_F(ContentHeaderTest, AnOutsideChangeOfTheSearchTextIsShownOnlyWhenItDiffers)
{
    AppState& s = makeState();
    ContentHeader header(s);
    QLineEdit* edit = header.searchField()->textField();
    QTest::keyClicks(edit, QStringLiteral("from:ada"));
    edit->setCursorPosition(2);
    s.setSearchText(QStringLiteral("from:ada"));   // the same: the cursor stays
    EXPECT_EQ(edit->cursorPosition(), 2);
    s.setSearchText(QStringLiteral("has:video"));   // a menu command or a chip set it
    EXPECT_EQ(edit->text(), QStringLiteral("has:video"));
    EXPECT_TRUE(part(header, "clearSearch")->isVisibleTo(&header));
}

TEST_F(ContentHeaderTest, EveryFocusRequestFocusesTheFieldAndTheBorderFollowsTheFocus)
{
    AppState& s = makeState();
    QWidget window;
    auto* header = new ContentHeader(s, &window);
    auto* elsewhere = new QLineEdit(&window);
    elsewhere->move(0, 200);
    window.resize(1000, 260);
    header->resize(1000, header->sizeHint().height());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    SearchField* field = header->searchField();
    elsewhere->setFocus();

    const auto edgeColour = [&] {
        const QImage image = field->grab().toImage();
        return image.pixelColor(0, image.height() / 2);
    };
    const QColor unfocused = edgeColour();
    for (int request = 1; request <= 3; ++request) {
        SCOPED_TRACE(request);
        if (request == 2)
            elsewhere->setFocus();                             // the second request comes while the focus is elsewhere
        s.setSearchFocusRequest(s.searchFocusRequest() + 1);   // the third while focused already
        EXPECT_TRUE(field->textField()->hasFocus());
        EXPECT_TRUE(field->isSearchFocused());
    }
    const QColor focused = edgeColour();
    // The accent at 0.6 over the card is clearly bluer than the faint grey border.
    EXPECT_GT(focused.blue() - focused.red(), 40) << focused.name().toStdString();
    EXPECT_LT(std::abs(unfocused.blue() - unfocused.red()), 15) << unfocused.name().toStdString();
}

TEST_F(ContentHeaderTest, SyntaxHelpOpensUnderItsButtonAndClosesOnAClickElsewhere)
{
    AppState& s = makeState();
    ContentHeader header(s);
    // Narrow enough that the card fits the (offscreen) screen centred under its button.
    header.resize(720, header.sizeHint().height());
    header.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
    SearchField* field = header.searchField();
    auto* button = part(header, "syntaxHelpButton");
    auto* help = field->findChild<SyntaxHelp*>();
    ASSERT_NE(help, nullptr);
    EXPECT_FALSE(field->isSyntaxHelpShown());

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(field->isSyntaxHelpShown());
    EXPECT_TRUE(help->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(help->width(), 290);
    const QRect below(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_GE(help->geometry().top(), below.bottom());
    EXPECT_NEAR(help->geometry().center().x(), below.center().x(), 2);
    EXPECT_TRUE(help->screen()->availableGeometry().contains(help->geometry()));
    EXPECT_EQ(SyntaxHelp::rows().size(), 7);
    // The footnote wraps and is shown at its full height.
    auto* footnote = help->findChild<QLabel*>(QStringLiteral("footnote"));
    ASSERT_NE(footnote, nullptr);
    EXPECT_GE(footnote->height(), footnote->heightForWidth(footnote->width()));
    EXPECT_GT(footnote->height(), footnote->fontMetrics().height());

    // A click outside the card closes it.
    QTest::mouseClick(help, Qt::LeftButton, {}, QPoint(-40, -40));
    EXPECT_FALSE(field->isSyntaxHelpShown());

    // Open again; a click on the help button while it is open only closes it.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(field->isSyntaxHelpShown());
    QTest::mousePress(help, Qt::LeftButton, {}, help->mapFromGlobal(below.center()));
    EXPECT_FALSE(field->isSyntaxHelpShown());
    EXPECT_TRUE(help->testAttribute(Qt::WA_NoMouseReplay));
}

TEST_F(ContentHeaderTest, SortMenuMarksTheCurrentOrderAndOffersBestMatchWithoutText)
{
    AppState& s = makeStateWithStore();
    ContentHeader header(s);
    auto* sort = part<QToolButton>(header, "sortButton");
    EXPECT_EQ(sort->popupMode(), QToolButton::InstantPopup);
    QMenu* menu = sort->menu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    QStringList checked;
    for (QAction* item : menu->actions()) {
        titles.append(item->text());
        if (item->isChecked())
            checked.append(item->text());
    }
    EXPECT_EQ(titles, (QStringList{"Most recent", "Oldest first", "Most liked", "Best match"}));
    EXPECT_EQ(checked, QStringList{"Most recent"});
    EXPECT_EQ(sort->text(), QStringLiteral("Most recent"));

    ASSERT_TRUE(s.searchText().isEmpty());
    QSignalSpy reloads(&s, &AppState::reloaded);
    menu->actions().last()->trigger();
    EXPECT_EQ(s.sort(), SortOrder::relevance);
    EXPECT_EQ(sort->text(), QStringLiteral("Best match"));
    EXPECT_TRUE(menu->actions().last()->isChecked());
    EXPECT_FALSE(menu->actions().first()->isChecked());
    ASSERT_TRUE(test::waitUntil([&] { return reloads.count() == 1; }));

    // A change from elsewhere moves the mark too.
    s.setSort(SortOrder::oldest);
    EXPECT_TRUE(menu->actions().at(1)->isChecked());
    EXPECT_EQ(sort->text(), QStringLiteral("Oldest first"));
}

TEST_F(ContentHeaderTest, ViewModeTogglePressingTheCurrentModeChangesNothing)
{
    AppState& s = makeState();
    ContentHeader header(s);
    header.show();
    QWidget* toggle = part(header, "viewModeToggle");
    QSignalSpy changes(&s, &AppState::viewModeChanged);
    const QPoint gallery(3 + 15, 3 + 11), list(3 + 30 + 2 + 15, 3 + 11);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, gallery);
    EXPECT_EQ(changes.count(), 0);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, list);
    EXPECT_EQ(s.viewMode(), ViewMode::list);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, list);
    EXPECT_EQ(changes.count(), 1);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, gallery);
    EXPECT_EQ(s.viewMode(), ViewMode::gallery);
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(ContentHeaderTest, ButtonsAndPillsWriteTheirFields)
{
    AppState& s = makeState();
    s.setBoards({board(QStringLiteral("b1"), QStringLiteral("Posters"))});
    s.setSidebarSelection(SidebarSelection::board(QStringLiteral("b1")));
    ContentHeader header(s);
    header.show();

    QTest::mouseClick(part(header, "sidebarToggle"), Qt::LeftButton);
    EXPECT_FALSE(s.showSidebar());
    QTest::mouseClick(part(header, "detailsToggle"), Qt::LeftButton);
    EXPECT_TRUE(s.showInspector());
    QTest::mouseClick(part(header, "designBrief"), Qt::LeftButton);
    ASSERT_TRUE(s.briefBoard());
    EXPECT_EQ(s.briefBoard()->id, QStringLiteral("b1"));

    // The sync request is told only by its notice; the button stays enabled.
    auto* sync = part<QAbstractButton>(header, "syncButton");
    QTest::mouseClick(sync, Qt::LeftButton);
    ASSERT_EQ(s.toasts().size(), 1);
    EXPECT_EQ(s.toasts().first().text, QStringLiteral("Sync requested — fresh bookmarks arrive shortly"));
    EXPECT_TRUE(sync->isEnabled());

    auto* pills = part<PillPicker>(header, "contentTabs");
    QStringList titles;
    for (const PillPicker::Option& option : pills->options())
        titles.append(option.title);
    EXPECT_EQ(titles, (QStringList{"All", "Photos", "Videos", "Text", "Links"}));
    QTest::mouseClick(pills, Qt::LeftButton, {}, pills->optionRect(2).center().toPoint());
    EXPECT_EQ(s.contentTab(), ContentTab::videos);
    s.setContentTab(ContentTab::links);
    EXPECT_EQ(pills->selectedIndex(), 4);
}

// The header takes a new width at every step of a side column's slide: the tabs, fixed at its top
// left, are left as they are on the screen instead of being painted again, and the screen shows what
// a fresh paint shows — at each width, and after the tabs' own capsule has slid to another tab.
TEST_F(ContentHeaderTest, ANewWidthLeavesTheTabsAsTheyAreAndTheScreenShowsAFreshPaint)
{
    AppState& s = makeState();
    // Within a window that keeps its size, as the header is in the main window.
    QWidget window;
    window.resize(1300, 200);
    auto* held = new ContentHeader(s, &window);
    ContentHeader& header = *held;
    header.setGeometry(0, 0, 1000, header.sizeHint().height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    auto* pills = part<PillPicker>(header, "contentTabs");
    class Paints : public QObject {
    public:
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } paints;
    pills->installEventFilter(&paints);
    const QPoint at = pills->pos();
    for (const int width : {980, 940, 1100, 1209, 878, 1000}) {
        SCOPED_TRACE(width);
        paints.count = 0;
        header.resize(width, header.height());
        QApplication::processEvents();
        EXPECT_EQ(pills->pos(), at);
        // (The fresh paint below paints the tabs too.)
        EXPECT_EQ(paints.count, 0);
        EXPECT_TRUE(test::screenShowsFreshPaint(header));
    }
    paints.count = 0;
    s.setContentTab(ContentTab::photos);
    EXPECT_TRUE(test::waitUntil([&] { return pills->capsuleRect() == pills->optionRect(1); }, 2000));
    QApplication::processEvents();
    EXPECT_GT(paints.count, 0);
    header.resize(1100, header.height());
    EXPECT_TRUE(test::screenShowsFreshPaint(header)) << "another tab";
    pills->removeEventFilter(&paints);
}

// At every step of a side column's slide the header takes a new width: the title and the count take
// or give the room, and everything right of them moves by it. Narrowed by steps within the gaps between
// the controls, no control that only moves is painted again (it is copied to its new place), and
// neither is a title that fits (its text stays where it was); a title cut with "…" is painted again
// where the new width moves the cut. In either direction, by small steps and large ones, moved as well
// (the sidebar's slide), in light and dark, the screen shows what a fresh paint shows.
TEST_F(ContentHeaderTest, WhatOnlyMovesOrKeepsItsTextIsNotPaintedAgainAndTheScreenShowsAFreshPaint)
{
    class Paints : public QObject {
    public:
        QMap<QObject*, int> count;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            count[watched] += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    };
    const char* const moving[] = {"searchField",    "designBrief", "sortButton",
                                  "viewModeToggle", "syncButton",  "detailsToggle"};
    const struct {
        const char* label;
        const char* board;
        bool cut;
    } titles[] = {
        {"a title that fits", "Posters", false},
        {"a title cut short", "A board whose name is far longer than the room the header leaves for it", true},
    };
    AppState& s = makeState();
    for (const auto& c : titles) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(c.label);
            SCOPED_TRACE(dark ? "dark" : "light");
            if (dark)
                useDark();
            else
                useLight();
            // A board's scope, so that the brief button is among the controls.
            s.setBoards({board(QStringLiteral("b1"), QString::fromUtf8(c.board))});
            s.setSidebarSelection(SidebarSelection::board(QStringLiteral("b1")));
            QWidget window;
            window.resize(1300, 200);
            auto* header = new ContentHeader(s, &window);
            const int height = header->sizeHint().height();
            header->setGeometry(0, 0, 1200, height);
            window.show();
            // Active, and the focus the activation gives the search field taken back: a focused field's
            // blinking caret has the field repainted under it now and then.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            window.setFocusPolicy(Qt::StrongFocus);
            window.setFocus();
            ASSERT_FALSE(header->searchField()->isSearchFocused());
            QApplication::processEvents();
            ASSERT_TRUE(test::screenShowsFreshPaint(*header));
            auto* title = part<QLabel>(*header, "scopeTitle");
            auto* count = part<QLabel>(*header, "matchCount");
            Paints paints;
            header->installEventFilter(&paints);
            title->installEventFilter(&paints);
            count->installEventFilter(&paints);
            QList<QWidget*> controls;
            for (const char* name : moving) {
                controls.append(part(*header, name));
                ASSERT_TRUE(controls.last()->isVisible()) << name;
                controls.last()->installEventFilter(&paints);
            }
            int titlePaints = 0;
            for (int width = 1190; width >= 1100; width -= 10) {
                SCOPED_TRACE(width);
                QList<QPoint> before;
                for (QWidget* control : controls)
                    before.append(control->pos());
                paints.count.clear();
                header->resize(width, height);
                // The header paints the room the controls leave; whatever else is repainted is
                // painted in the same pass.
                ASSERT_TRUE(test::waitUntil([&] { return paints.count.value(header) > 0; }, 2000));
                QApplication::processEvents();
                for (int i = 0; i < controls.size(); ++i) {
                    SCOPED_TRACE(moving[i]);
                    EXPECT_EQ(controls[i]->pos(), before[i] - QPoint(10, 0));
                    EXPECT_EQ(paints.count.value(controls[i]), 0);
                }
                titlePaints += paints.count.value(title);
                EXPECT_EQ(paints.count.value(count), 0);
                EXPECT_TRUE(test::screenShowsFreshPaint(*header));
            }
            // (A cut title is painted at the widths that move its cut, not at every width.)
            EXPECT_EQ(titlePaints > 0, c.cut);
            for (const int width : {1130, 1190, 1240, 1200, 1040, 1090, 980, 1000, 1300, 1210}) {
                SCOPED_TRACE(width);
                header->resize(width, height);
                EXPECT_TRUE(test::screenShowsFreshPaint(*header));
            }
            // As the sidebar slides, the header moves as well as taking a new width.
            for (const int left : {10, 40, 90, 150, 200, 230, 200, 120, 60, 0}) {
                SCOPED_TRACE(left);
                header->setGeometry(left, 0, 1300 - left, height);
                EXPECT_TRUE(test::screenShowsFreshPaint(*header));
            }
            for (QWidget* watched : controls + QList<QWidget*>{header, title, count})
                watched->removeEventFilter(&paints);
        }
    }
}

// The window keeps the desktop's title bar: the compact top padding holds with the sidebar hidden too.
TEST_F(ContentHeaderTest, TopPaddingIsCompactWithAndWithoutTheSidebar)
{
    AppState& s = makeState();
    ContentHeader header(s);
    EXPECT_EQ(header.layout()->contentsMargins(), QMargins(20, 14, 20, 10));
    s.setShowSidebar(false);
    EXPECT_EQ(header.layout()->contentsMargins(), QMargins(20, 14, 20, 10));
    s.setShowSidebar(true);
    EXPECT_EQ(header.layout()->contentsMargins().top(), 14);
}

TEST_F(ContentHeaderTest, TheShortcutBadgeNamesThisDesktopsKeys)
{
    EXPECT_EQ(SearchField::shortcutText(), QStringLiteral("Ctrl+K"));
}

}   // namespace
}   // namespace tallowpin
