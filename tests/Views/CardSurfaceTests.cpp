#include "ViewsFixture.h"

#include "Views/Components/Painting.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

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
    case Paint::CardLayer::whole:
        Paint::paintCardBackground(painter, rect, selected);
        break;
    case Paint::CardLayer::surface:
        Paint::paintCardSurface(painter, rect);
        break;
    case Paint::CardLayer::edge:
        Paint::paintCardEdge(painter, rect, selected);
        break;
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
                                << size.height() << " layer " << int(layer) << " selected " << selected << " smooth "
                                << smooth;
                        }
    }
}

// The largest difference of a channel between two images of one size.
int largestChannelDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// A shadow drawn from its picture is the shadow drawn ring by ring, within the rounding of one
// compositing, wherever it sits within a pixel and at whatever density; a picture made for one
// place, density or size never stands in for another (the cases run in turn, so each finds the
// pictures of the ones before it).
TEST_F(CardSurfaceTest, ShadowPicturesGiveTheShadowOfTheirPlaceAndDensity)
{
    struct Case {
        qreal ratio;
        QRectF rect;
        double radius, blur;
        double opacity;
    };
    const Case cases[] = {
        {1.0, {20, 20, 30, 30}, 15, 5, 1},        // the play symbol's, on whole pixels
        {1.0, {20.5, 20.25, 30, 30}, 15, 5, 1},   // the same size a part of a pixel on
        {2.0, {20, 20, 30, 30}, 15, 5, 1},        // the same place on a high-density screen
        {2.0, {20.75, 21.5, 30, 30}, 15, 5, 1},
        {1.5, {20.3, 20.6, 30, 30}, 15, 5, 1},
        {1.0, {20, 20, 20, 20}, 10, 2, 0.4},   // the selection circle's, fading in
        {2.0, {20.5, 20, 20, 20}, 10, 2, 1},
        {1.0, {20, 20, 20, 20}, 10, 5, 1},   // another blur at a size seen before
    };
    for (const Case& c : cases) {
        QImage sprite = patterned(QSize(80, 80), c.ratio);
        QImage rings = sprite;
        for (QImage* image : {&sprite, &rings}) {
            QPainter painter(image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(3, 2);   // inside a translated painter, as a card is
            painter.setOpacity(c.opacity);
            if (image == &sprite)
                Paint::paintShadowSprite(painter, c.rect, c.radius, QColor(0, 0, 0, 84), c.blur, QPointF(1, 1));
            else
                Paint::paintShadow(painter, c.rect, c.radius, QColor(0, 0, 0, 84), c.blur, QPointF(1, 1));
        }
        EXPECT_LE(largestChannelDifference(sprite, rings), 2)
            << "ratio " << c.ratio << " at " << c.rect.x() << "," << c.rect.y() << " size " << c.rect.width()
            << " blur " << c.blur;
    }
}

}   // namespace
}   // namespace tallowpin
