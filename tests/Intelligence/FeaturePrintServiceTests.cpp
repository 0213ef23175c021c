#include "Intelligence/FeaturePrintService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>

using namespace tallowpin;

namespace {

// A landscape: sky above a field, a sun at (sunX, sunY) given as fractions of the size.
QImage landscape(QSize size, QColor sky = QColor(90, 150, 230), QColor field = QColor(60, 160, 70), double sunX = 0.75,
                 double sunY = 0.25)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(0, 0, size.width(), size.height() / 2), sky);
    painter.fillRect(QRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2), field);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 210, 40));
    const double r = size.height() * 0.12;
    painter.drawEllipse(QPointF(size.width() * sunX, size.height() * sunY), r, r);
    return image;
}

QImage striped(QImage image, int period)
{
    QPainter painter(&image);
    painter.setPen(QPen(QColor(20, 20, 20, 120), std::max(1, period / 2)));
    for (int x = 0; x < image.width(); x += period)
        painter.drawLine(x, image.height() / 2, x + image.height() / 2, image.height());
    return image;
}

QImage checkerboard(QSize size, int squares)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = size.width() / squares, h = size.height() / squares;
    for (int y = 0; y < squares; ++y)
        for (int x = 0; x < squares; ++x)
            painter.fillRect(x * w, y * h, w, h, (x + y) % 2 ? QColor(200, 30, 120) : QColor(250, 250, 240));
    return image;
}

QImage filled(QSize size, QColor colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

class FeaturePrints : public ::testing::Test {
protected:
    QString save(const QImage& image, const QString& name, int quality = 90)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path, nullptr, quality)) << name.toStdString();
        return path;
    }
    std::vector<float> print(const QString& path)
    {
        const auto v = FeaturePrintService::vector(path);
        EXPECT_TRUE(v.has_value()) << path.toStdString();
        return v.value_or(std::vector<float>{});
    }

    test::TempFolder folder;
};

}   // namespace

TEST_F(FeaturePrints, UnreadableFilesGiveNothing)
{
    const QString text = folder.filePath(QStringLiteral("not-an-image.jpg"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is plain text, not a picture");
    file.close();
    const QString truncated = save(landscape({400, 300}), QStringLiteral("whole.jpg"));
    QFile whole(truncated);
    ASSERT_TRUE(whole.open(QIODevice::ReadWrite));
    whole.resize(40);
    whole.close();

    for (const QString& path :
         {folder.filePath(QStringLiteral("missing.png")), text, truncated, QString(), folder.path()}) {
        EXPECT_FALSE(FeaturePrintService::vector(path).has_value()) << path.toStdString();
        EXPECT_FALSE(FeaturePrintService::luminance(path).has_value()) << path.toStdString();
    }
}

TEST_F(FeaturePrints, EveryPrintHasTheSameLength)
{
    const QString paths[] = {
        save(landscape({1200, 900}), QStringLiteral("large.jpg")),
        save(filled({1, 1}, Qt::red), QStringLiteral("dot.png")),
        save(filled({3000, 10}, Qt::blue), QStringLiteral("strip.png")),
        save(filled({50, 70}, Qt::gray, QImage::Format_Grayscale8), QStringLiteral("gray.png")),
        save(filled({64, 64}, Qt::transparent), QStringLiteral("clear.png")),
        save(checkerboard({90, 90}, 9), QStringLiteral("board.bmp")),
    };
    for (const QString& path : paths)
        EXPECT_EQ(print(path).size(), size_t(FeaturePrintService::printLength)) << path.toStdString();
}

TEST_F(FeaturePrints, DistanceGrowsWithLayoutColourAndTextureDifferences)
{
    const QSize size(800, 600);
    const QString original = save(landscape(size), QStringLiteral("original.png"));
    const QString copy = save(landscape(size), QStringLiteral("copy.png"));
    const QString resized = save(landscape(size).scaled(400, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                 QStringLiteral("resized.jpg"), 85);
    const QString moved =
        save(landscape(size, QColor(90, 150, 230), QColor(60, 160, 70), 0.2, 0.7), QStringLiteral("moved.png"));
    const QString recoloured =
        save(landscape(size, QColor(240, 120, 60), QColor(150, 110, 60)), QStringLiteral("recoloured.png"));
    const QString textured = save(striped(landscape(size), 12), QStringLiteral("textured.png"));
    const QString different = save(checkerboard(size, 8), QStringLiteral("different.png"));

    const auto a = print(original);
    EXPECT_EQ(FeaturePrintService::distance(a, print(original)), 0.0f);
    EXPECT_EQ(FeaturePrintService::distance(a, print(copy)), 0.0f);

    const float toResized = FeaturePrintService::distance(a, print(resized));
    struct Case {
        const char* name;
        QString path;
    };
    const Case changes[] = {{"moved sun", moved},
                            {"other colours", recoloured},
                            {"added texture", textured},
                            {"another picture", different}};
    for (const Case& c : changes) {
        const float d = FeaturePrintService::distance(a, print(c.path));
        EXPECT_GT(d, 3 * toResized) << c.name << ": " << d << " against resized " << toResized;
    }
    EXPECT_LT(toResized, 0.1f);
    EXPECT_GT(FeaturePrintService::distance(a, print(different)), FeaturePrintService::distance(a, print(moved)));
}

TEST_F(FeaturePrints, AppliesTheOrientationOfTheFile)
{
    const QImage upright = landscape({300, 400});
    const QString plain = save(upright, QStringLiteral("upright.jpg"));
    // Stored lying on its side with an orientation tag saying "turn right".
    QImageWriter writer(folder.filePath(QStringLiteral("tagged.jpg")));
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(upright.transformed(QTransform().rotate(-90))));
    const float tagged =
        FeaturePrintService::distance(print(plain), print(folder.filePath(QStringLiteral("tagged.jpg"))));
    const QString sideways = save(upright.transformed(QTransform().rotate(-90)), QStringLiteral("sideways.jpg"));
    const float untagged = FeaturePrintService::distance(print(plain), print(sideways));
    EXPECT_LT(tagged, 0.1f);
    EXPECT_GT(untagged, 3 * tagged);
}

TEST_F(FeaturePrints, LuminanceOfFlatImages)
{
    struct Case {
        const char* name;
        QImage image;
        float expected;
    };
    const Case cases[] = {
        {"white", filled({40, 30}, Qt::white), 1.0f},
        {"black", filled({40, 30}, Qt::black), 0.0f},
        {"transparent", filled({40, 30}, Qt::transparent), 0.0f},
        {"half transparent white", filled({40, 30}, QColor(255, 255, 255, 128)), 128.0f / 255.0f},
        {"red", filled({40, 30}, Qt::red), 0.299f},
        {"green", filled({40, 30}, QColor(0, 255, 0)), 0.587f},
        {"blue", filled({40, 30}, Qt::blue), 0.114f},
        {"large white", filled({1000, 500}, Qt::white), 1.0f},
    };
    for (const Case& c : cases) {
        const QString path = save(c.image, QString::fromUtf8(c.name) + QStringLiteral(".png"));
        const auto luma = FeaturePrintService::luminance(path);
        ASSERT_TRUE(luma.has_value()) << c.name;
        EXPECT_NEAR(*luma, c.expected, 1e-5f) << c.name;
    }
}

TEST_F(FeaturePrints, LuminanceAveragesTheWholePicture)
{
    // Left half white, right half black: the 32 × 16 thumbnail keeps the balance.
    QImage image = filled({1000, 500}, Qt::black, QImage::Format_RGB32);
    QPainter(&image).fillRect(0, 0, 500, 500, Qt::white);
    const auto luma = FeaturePrintService::luminance(save(image, QStringLiteral("halves.png")));
    ASSERT_TRUE(luma.has_value());
    EXPECT_NEAR(*luma, 0.5f, 1e-3f);
}
