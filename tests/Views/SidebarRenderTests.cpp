/*
 * Draws the sidebar, the content header, its syntax help and the bulk action bar from one filled
 * state, and hands the images to keepRender under names ending in -light or -dark. The checks are
 * few: the sidebar and header images must not be null and the help must exist. Both passes share
 * the state, so whatever a pass changes for one picture it puts back before the next.
 */
#include "SidebarViewsFixture.h"

#include "Views/Library/BulkActionBar.h"
#include "Views/Header/ContentHeader.h"
#include "Views/Header/SearchField.h"
#include "Views/Header/SyntaxHelp.h"
#include "Views/Sidebar/Sidebar.h"
#include "Views/Theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>

namespace tallowpin {
namespace {

using test::board;
using test::cat;

class SidebarRenderTest : public test::SidebarViewsFixture {
protected:
    // Fills the state by hand, with no store behind it, so the numbers need not agree with each
    // other.
    void fill(AppState& s)
    {
        QList<Category> tree = Category::defaults();
        // The name holds an ampersand and a tag: a label that read it as rich text or as a
        // shortcut marker would draw it differently from the plain characters.
        Category posters = cat("posters", "Posters & <b>Print</b>", 0, "design");
        posters.symbol = QStringLiteral("photo");
        posters.colorHex = QStringLiteral("#E11D48");
        Category swiss = cat("swiss", "Swiss grid systems with a rather long name", 0, "posters");
        tree << posters << swiss;
        s.setCategories(tree);
        SidebarCounts counts;
        counts.total = 12873;
        counts.uncategorized = 41;
        // posters has no entry although it is the selected category, so its row is drawn without a
        // count of its own being supplied.
        counts.perCategory = {
            {QStringLiteral("design"), 3}, {QStringLiteral("swiss"), 1200}, {QStringLiteral("code"), 88}};
        s.setCounts(counts);
        s.setBoards({board(QStringLiteral("b1"), QStringLiteral("Brutalist type")),
                     board(QStringLiteral("b2"), QStringLiteral("R&D"))});
        s.setBoardCounts({{QStringLiteral("b1"), 24}});
        s.setCuratingBoardIds({QStringLiteral("b2")});
        s.setSidebarSelection(SidebarSelection::category(QStringLiteral("posters")));
        s.setServerRunning(true);
        s.setPipelinePending(7);
        // Set relative to now, so the age is about five minutes on every run.
        s.setLastSyncAt(QDateTime::currentDateTime().addSecs(-300));
        s.setTotalMatching(1203);
        s.setSelectedIds({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    }
};

TEST_F(SidebarRenderTest, HeaderSidebarAndBulkBarInLightAndDark)
{
    AppState& s = makeState();
    fill(s);
    // Light has to come first: nothing switches back from dark, and the widgets are built anew
    // after the switch.
    for (int dark = 0; dark < 2; ++dark) {
        if (dark)
            useDark();
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        Sidebar sidebar(s);
        sidebar.resize(230, 760);
        const QImage side = sidebar.grab().toImage();
        ASSERT_FALSE(side.isNull());
        keepRender(side, QStringLiteral("sidebar") + suffix);

        ContentHeader header(s);
        header.resize(1100, header.sizeHint().height());
        const QImage top = header.grab().toImage();
        ASSERT_FALSE(top.isNull());
        keepRender(top, QStringLiteral("header") + suffix);

        auto* help = header.findChild<SyntaxHelp*>();
        ASSERT_NE(help, nullptr);
        help->popUpBelow(header.findChild<QWidget*>(QStringLiteral("syntaxHelpButton")));
        keepRender(help->grab().toImage(), QStringLiteral("syntax-help") + suffix);
        help->hide();

        // A board scope, the sidebar hidden: the brief button shows and the header starts lower.
        s.setSidebarSelection(SidebarSelection::board(QStringLiteral("b1")));
        s.setShowSidebar(false);
        // The height is asked for again because the board scope and the hidden sidebar change the
        // header's layout.
        header.resize(1100, header.sizeHint().height());
        keepRender(header.grab().toImage(), QStringLiteral("header-board") + suffix);
        s.setShowSidebar(true);
        s.setSidebarSelection(SidebarSelection::category(QStringLiteral("posters")));

        // Narrow, with text in the focused search field.
        s.setSearchText(QStringLiteral("from:ada has:image"));
        header.resize(760, header.sizeHint().height());
        header.show();
        header.searchField()->textField()->setFocus();
        // A field has focus only inside the active window, so the header is shown and activated
        // before the grab.
        QApplication::setActiveWindow(&header);
        keepRender(header.grab().toImage(), QStringLiteral("header-narrow") + suffix);
        header.hide();
        s.setSearchText(QString());

        BulkActionBar bar(s);
        bar.resize(bar.sizeHint());
        QImage onBackground(bar.size(), QImage::Format_ARGB32_Premultiplied);
        // The bar is painted over the theme's background, which shows through wherever the bar
        // leaves pixels transparent.
        onBackground.fill(Theme::background().resolve());
        {
            // The inner block ends the painter before the image is used.
            QPainter p(&onBackground);
            bar.render(&p);
        }
        keepRender(onBackground, QStringLiteral("bulkbar") + suffix);
    }
}

}   // namespace
}   // namespace tallowpin
