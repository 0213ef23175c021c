#include "SidebarViewsFixture.h"

#include "Views/BulkActionBar.h"
#include "Views/Header/ContentHeader.h"
#include "Views/Sidebar/Sidebar.h"
#include "Views/Theme.h"

#include <QPainter>

namespace tallowpin {
namespace {

using test::cat;

class SidebarRenderTest : public test::SidebarViewsFixture {
protected:
    void fill(AppState& s)
    {
        QList<Category> tree = Category::defaults();
        Category posters = cat("posters", "Posters & <b>Print</b>", 0, "design");
        posters.symbol = QStringLiteral("photo");
        posters.colorHex = QStringLiteral("#E11D48");
        Category swiss = cat("swiss", "Swiss grid systems with a rather long name", 0, "posters");
        tree << posters << swiss;
        s.setCategories(tree);
        SidebarCounts counts;
        counts.total = 12873;
        counts.uncategorized = 41;
        counts.perCategory = {{QStringLiteral("design"), 3}, {QStringLiteral("swiss"), 1200}, {QStringLiteral("code"), 88}};
        s.setCounts(counts);
        s.setBoards({board(QStringLiteral("b1"), QStringLiteral("Brutalist type")), board(QStringLiteral("b2"), QStringLiteral("R&D"))});
        s.setBoardCounts({{QStringLiteral("b1"), 24}});
        s.setCuratingBoardIds({QStringLiteral("b2")});
        s.setSidebarSelection(SidebarSelection::category(QStringLiteral("posters")));
        s.setServerRunning(true);
        s.setPipelinePending(7);
        s.setLastSyncAt(QDateTime::currentDateTime().addSecs(-300));
        s.setTotalMatching(1203);
        s.setSelectedIds({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    }
};

TEST_F(SidebarRenderTest, HeaderSidebarAndBulkBarInLightAndDark)
{
    AppState& s = makeState();
    fill(s);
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

        BulkActionBar bar(s);
        bar.resize(bar.sizeHint());
        QImage onBackground(bar.size(), QImage::Format_ARGB32_Premultiplied);
        onBackground.fill(Theme::background().resolve());
        {
            QPainter p(&onBackground);
            bar.render(&p);
        }
        keepRender(onBackground, QStringLiteral("bulkbar") + suffix);
    }
}

} // namespace
} // namespace tallowpin
