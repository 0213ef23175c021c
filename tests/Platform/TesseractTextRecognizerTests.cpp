/*
 * Checks text recognition on images drawn by the test helpers, so the expected lines are known
 * exactly. The first tests run whole images through recognize, across threads, languages and
 * images without text. The last two call the static rules directly: keepsLine, which decides
 * whether a line is good enough, and modelForLanguage, which turns a post's language code into a
 * model name.
 */
#include "Platform/TesseractTextRecognizer.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tallowpin;

TEST(TesseractTextRecognizer, ReadsRenderedLinesInOrderOnTwoThreadsAtOnce)
{
    // One recognizer is shared by both threads, so recognize must allow overlapping calls on the
    // same object.
    TesseractTextRecognizer recognizer;
    const QImage image =
        test::textImage({QStringLiteral("Hello Linux OCR 2026"), QStringLiteral("Second line here")}, QSize(900, 220));
    std::optional<QStringList> first, second;
    // Each thread has an engine of its own; a language without an installed model adds nothing.
    std::thread a([&] { first = recognizer.recognize(image, std::nullopt); });
    std::thread b([&] { second = recognizer.recognize(image, QStringLiteral("de")); });
    // Both threads write to locals through references, so they must be joined before the results
    // are read.
    a.join();
    b.join();
    const QStringList expected{QStringLiteral("Hello Linux OCR 2026"), QStringLiteral("Second line here")};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}

TEST(TesseractTextRecognizer, PostsInOtherLanguagesStillReadEnglishOnTheSameEngine)
{
    // A single recognizer serves the five languages in turn, so anything an earlier language left
    // behind would spoil a later reading.
    TesseractTextRecognizer recognizer;
    const QImage image = test::textImage({QStringLiteral("Hello Linux OCR 2026")}, QSize(900, 120));
    for (const std::optional<QString>& language :
         {std::optional<QString>(QStringLiteral("de")), std::optional<QString>(),
          std::optional<QString>(QStringLiteral("en")), std::optional<QString>(QStringLiteral("xx-unknown")),
          std::optional<QString>(QStringLiteral("ja"))})
        EXPECT_EQ(recognizer.recognize(image, language), QStringList{QStringLiteral("Hello Linux OCR 2026")})
            << language.value_or(QStringLiteral("none")).toStdString();
}

TEST(TesseractTextRecognizer, BlankNoiseAndTransparentImagesGiveNoLines)
{
    TesseractTextRecognizer recognizer;
    QImage blank(800, 500, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it must be filled before use.
    blank.fill(Qt::white);
    const QImage noise = test::noiseImage(QSize(800, 500), 12345);
    QImage transparent(600, 300, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    EXPECT_EQ(recognizer.recognize(blank, std::nullopt), QStringList());
    EXPECT_EQ(recognizer.recognize(noise, std::nullopt), QStringList());
    EXPECT_EQ(recognizer.recognize(transparent, std::nullopt), QStringList());
    // A null image has no pixels at all and must still give an empty list.
    EXPECT_EQ(recognizer.recognize(QImage(), std::nullopt), QStringList());
}

TEST(TesseractTextRecognizer, TextOnTransparencyReadsAsInkOnPaper)
{
    // Qt::transparent is black with zero alpha, so merely dropping the alpha channel would put the
    // text on a black background.
    const QImage image = test::textImage({QStringLiteral("Sticker text 42")}, QSize(900, 120), 40,
                                         QImage::Format_ARGB32, Qt::transparent);
    TesseractTextRecognizer recognizer;
    EXPECT_EQ(recognizer.recognize(image, std::nullopt), QStringList{QStringLiteral("Sticker text 42")});
}

TEST(TesseractTextRecognizer, KeepsLinesWithTwoLettersOrDigitsInARowAndConfidenceFromFifty)
{
    // The confidence limit includes 50 itself, and 49.9 falls out. Confidence alone is not enough:
    // "a b c" at 95 has no two letters side by side, while "x 7a" passes through "7a". "Çğ" shows
    // that letters outside ASCII count too.
    const struct {
        const char* line;
        float confidence;
        bool kept;
    } cases[] = {
        {"Hello", 50.0f, true},  {"Hello", 49.9f, false},    {"42", 90.0f, true}, {"Çğ", 90.0f, true},
        {"a b c", 95.0f, false}, {"|/ - ~ ;", 95.0f, false}, {"", 99.0f, false},  {"x 7a", 80.0f, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TesseractTextRecognizer::keepsLine(QString::fromUtf8(c.line), c.confidence), c.kept)
            << c.line << " " << c.confidence;
}

TEST(TesseractTextRecognizer, ChoosesOneModelFromThePostsLanguage)
{
    // Case and separator do not matter, so "ZH_tw" is read like "zh-TW". For Chinese the region or
    // script picks the model: "zh-Hant-HK" gives chi_tra and a bare "zh" gives chi_sim, while
    // "pt-BR" simply loses its region. English, undetermined and empty codes name no model.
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
