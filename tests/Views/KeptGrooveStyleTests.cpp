#include "HeldSharedPool.h"
#include "ViewsFixture.h"

#include "Views/Components/KeptGrooveStyle.h"

#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QStyleFactory>
#include <QTest>

#include <memory>

namespace tallowpin {
namespace {

using test::HeldSharedPool;
using test::ViewsFixture;

// A scroll bar that tells where its handle is drawn.
class Bar : public QScrollBar {
public:
    Bar() : QScrollBar(Qt::Vertical) {}
    QPoint handleCentre() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this).center();
    }
};

class KeptGrooveStyleTest : public ViewsFixture {
protected:
    // A tall bar over a long range (a short handle), drawn by the kept groove or by the style alone.
    static std::unique_ptr<Bar> bar(bool kept, int height = 800)
    {
        auto made = std::make_unique<Bar>();
        if (kept)
            made->setStyle(KeptGrooveStyle::instance());
        made->setRange(0, 100'000);
        made->setPageStep(height);
        made->resize(made->sizeHint().width(), height);
        return made;
    }
    static QImage picture(QScrollBar& bar) { return bar.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// The bar looks exactly as the style draws it, wherever the handle is, at other sizes, while the
// pointer is over it or its handle is dragged, and in either appearance.
TEST_F(KeptGrooveStyleTest, TheBarLooksAsTheStyleDrawsIt)
{
    const auto kept = bar(true);
    const auto plain = bar(false);
    for (QScrollBar* each : {kept.get(), plain.get()})
        each->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(kept.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(plain.get()));
    // The same bars in the other appearance.
    for (const bool dark : {false, true}) {
        if (dark)
            useDark();
        for (QScrollBar* each : {kept.get(), plain.get()}) {
            each->setEnabled(true);
            each->resize(each->width(), 800);
        }
        for (const int value : {0, 37, 50'000, 99'200, 100'000}) {
            kept->setValue(value);
            plain->setValue(value);
            EXPECT_EQ(picture(*kept), picture(*plain)) << "dark " << dark << " at " << value;
        }
        for (const int height : {300, 1200}) {
            kept->resize(kept->width(), height);
            plain->resize(plain->width(), height);
            EXPECT_EQ(picture(*kept), picture(*plain)) << "dark " << dark << " height " << height;
        }
        // The pointer on the handle, then the handle pressed and dragged.
        const QPoint handle = kept->handleCentre();
        ASSERT_EQ(handle, plain->handleCentre());
        for (QScrollBar* each : {kept.get(), plain.get()}) {
            QTest::mouseMove(each, handle);
            QTest::mousePress(each, Qt::LeftButton, Qt::NoModifier, handle);
            QTest::mouseMove(each, handle + QPoint(0, 40));
        }
        EXPECT_EQ(kept->value(), plain->value());
        EXPECT_EQ(picture(*kept), picture(*plain)) << "dark " << dark << " dragged";
        for (QScrollBar* each : {kept.get(), plain.get()})
            QTest::mouseRelease(each, Qt::LeftButton, Qt::NoModifier, handle + QPoint(0, 40));
        EXPECT_EQ(picture(*kept), picture(*plain)) << "dark " << dark << " released";
        kept->setEnabled(false);
        plain->setEnabled(false);
        EXPECT_EQ(picture(*kept), picture(*plain)) << "dark " << dark << " disabled";
    }
}

// A handle that moves paints without handing the groove, the height of the bar, to the shared
// thread pool (whose threads are all busy here) and waiting for it.
TEST_F(KeptGrooveStyleTest, AMovingHandleDoesNotWaitForTheSharedPool)
{
    const auto kept = bar(true, 900);
    kept->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(kept.get()));
    picture(*kept);   // the groove drawn for this size
    HeldSharedPool pool(3000);
    ASSERT_TRUE(pool.held());
    for (const int value : {20'000, 60'000, 100'000}) {
        kept->setValue(value);
        picture(*kept);
    }
    EXPECT_FALSE(pool.outlasted());
}

}   // namespace
}   // namespace tallowpin
