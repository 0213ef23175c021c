#include "Platform/TesseractTextRecognizer.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>

#include <thread>

using namespace tallowpin;

namespace {

QImage rendered(const QStringList& lines, QSize size = QSize(900, 220))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(40, 70 + int(i) * 70, lines.at(i));
    return image;
}

} // namespace

TEST(TesseractTextRecognizer, ReadsRenderedLinesInOrderOnTwoThreadsAtOnce)
{
    TesseractTextRecognizer recognizer;
    const QImage image = rendered({QStringLiteral("Hello Linux OCR 2026"), QStringLiteral("Second line here")});
    std::optional<QStringList> first, second;
    // Each thread has an engine of its own; a language without an installed model adds nothing.
    std::thread a([&] { first = recognizer.recognize(image, std::nullopt); });
    std::thread b([&] { second = recognizer.recognize(image, QStringLiteral("de")); });
    a.join();
    b.join();
    const QStringList expected{QStringLiteral("Hello Linux OCR 2026"), QStringLiteral("Second line here")};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}

TEST(TesseractTextRecognizer, BlankNoiseAndTransparentImagesGiveNoLines)
{
    TesseractTextRecognizer recognizer;
    QImage blank(800, 500, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QImage noise(800, 500, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int v = int(seed >> 24);
            noise.setPixel(x, y, qRgb(v, v, v));
        }
    QImage transparent(600, 300, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    EXPECT_EQ(recognizer.recognize(blank, std::nullopt), QStringList());
    EXPECT_EQ(recognizer.recognize(noise, std::nullopt), QStringList());
    EXPECT_EQ(recognizer.recognize(transparent, std::nullopt), QStringList());
    EXPECT_EQ(recognizer.recognize(QImage(), std::nullopt), QStringList());
}

TEST(TesseractTextRecognizer, TextOnTransparencyReadsAsInkOnPaper)
{
    QImage image(900, 120, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(40, 70, QStringLiteral("Sticker text 42"));
    painter.end();
    TesseractTextRecognizer recognizer;
    EXPECT_EQ(recognizer.recognize(image, std::nullopt), QStringList{QStringLiteral("Sticker text 42")});
}

TEST(TesseractTextRecognizer, KeepsLinesWithTwoLettersOrDigitsInARowAndConfidenceFromFifty)
{
    const struct {
        const char* line;
        float confidence;
        bool kept;
    } cases[] = {
        {"Hello", 50.0f, true},
        {"Hello", 49.9f, false},
        {"42", 90.0f, true},
        {"Çğ", 90.0f, true},
        {"a b c", 95.0f, false},
        {"|/ - ~ ;", 95.0f, false},
        {"", 99.0f, false},
        {"x 7a", 80.0f, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TesseractTextRecognizer::keepsLine(QString::fromUtf8(c.line), c.confidence), c.kept)
            << c.line << " " << c.confidence;
}

TEST(TesseractTextRecognizer, ChoosesOneModelFromThePostsLanguage)
{
    const struct {
        const char* code;
        std::optional<QString> model;
    } cases[] = {
        {"de", QStringLiteral("deu")},
        {"pt-BR", QStringLiteral("por")},
        {"ZH_tw", QStringLiteral("chi_tra")},
        {"zh-Hant-HK", QStringLiteral("chi_tra")},
        {"zh", QStringLiteral("chi_sim")},
        {"en", std::nullopt},
        {"en-GB", std::nullopt},
        {"und", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TesseractTextRecognizer::modelForLanguage(QString::fromLatin1(c.code)), c.model) << c.code;
}
