#include "ViewsFixture.h"

#include "Views/Components/Painting.h"

#include <QApplication>
#include <QPainter>

namespace tallowpin {
namespace {

using test::ViewsFixture;

class CardSurfaceTest : public ViewsFixture {};

// A background with a different colour in every pixel, so that a shadow or edge blended in the wrong
// place, twice or not at all shows.
QImage patterned(QSize logical, qreal ratio)
{
    QImage image(logical * ratio, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 5) & 0xff, ((x + y) * 3) & 0xff));
    image.setDevicePixelRatio(ratio);
    return image;
}

void paintLayer(QPainter& painter, const QRectF& rect, Paint::CardLayer layer, bool selected)
{
    switch (layer) {
    case Paint::CardLayer::whole: Paint::paintCardBackground(painter, rect, selected); break;
    case Paint::CardLayer::surface: Paint::paintCardSurface(painter, rect); break;
    case Paint::CardLayer::edge: Paint::paintCardEdge(painter, rect, selected); break;
    }
}

TEST_F(CardSurfaceTest, CopiedSlicesGiveThePixelsOfTheStretchedOnes)
{
    // Sizes from the smallest sliced card to edges longer than one repeated strip.
    const QSizeF sizes[] = {{25, 25}, {26, 31}, {180, 280}, {381, 96}, {300, 1130}, {1210, 60}};
    const Paint::CardLayer layers[] = {Paint::CardLayer::whole, Paint::CardLayer::surface, Paint::CardLayer::edge};
    for (bool dark : {false, true}) {
        if (dark)
            useDark();
        for (qreal ratio : {1.0, 2.0})
            for (const QSizeF& size : sizes)
                for (Paint::CardLayer layer : layers)
                    for (bool selected : {false, true})
                        for (bool smooth : {false, true}) {
                            const QSize canvas = (size + QSizeF(30, 30)).toSize();
                            QImage copied = patterned(canvas, ratio);
                            QImage stretched = copied;
                            // A card placed inside a translated painter, as a view's item is.
                            const QRectF rect(QPointF(5, 6), size);
                            for (QImage* image : {&copied, &stretched}) {
                                QPainter painter(image);
                                painter.setRenderHint(QPainter::Antialiasing);
                                painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
                                painter.translate(4, 3);
                                if (image == &copied)
                                    paintLayer(painter, rect, layer, selected);
                                else
                                    Paint::paintCardStretched(painter, rect, layer, selected);
                            }
                            ASSERT_EQ(copied, stretched)
                                << "dark " << dark << " ratio " << ratio << " size " << size.width() << "x"
                                << size.height() << " layer " << int(layer) << " selected " << selected
                                << " smooth " << smooth;
                        }
    }
}

} // namespace
} // namespace tallowpin
