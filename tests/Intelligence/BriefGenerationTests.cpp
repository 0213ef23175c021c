/*
 * Checks the making of a moodboard brief in stages: pixels become a colour palette, saved posts
 * become evidence paragraphs and a prompt, and a model's JSON reply becomes a verdict that is
 * written out as Markdown. The small builders at the top make the posts, media and replies that
 * the tests share. The later tests run the whole generation, first against an in-process fake
 * model and then against a fake HTTP server. They pin down the fallback: after two failed
 * attempts, or with no model available, the brief is assembled from labels and palette alone.
 */
#include "Intelligence/MoodboardBrief.h"
#include "Platform/LoopbackLanguageModel.h"
#include "support/FakeLanguageModel.h"
#include "support/FakeModelServer.h"
#include "support/LogCapture.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tallowpin;
using namespace tallowpin::test;
using Moodboard::Brief;
using Moodboard::BriefVerdict;
using Moodboard::Pixel;

namespace {

// Pass std::nullopt for a photo that has no local copy. The path stays optional because photoPaths
// must tell such an item from one with a file.
MediaItem photo(const std::optional<QString>& path)
{
    MediaItem item;
    item.type = QStringLiteral("photo");
    item.url = QStringLiteral("https://pbs.example/p.jpg");
    item.localPath = path;
    return item;
}

MediaItem video(const QString& path)
{
    MediaItem item;
    item.type = QStringLiteral("video");
    item.url = QStringLiteral("https://video.example/v.mp4");
    item.localPath = path;
    return item;
}

// The defaults give a post that adds no evidence at all. Keep `ocr` optional: std::nullopt means
// no recognised text and adds no line, while a present but empty string still adds a bare "- "
// line to the evidence.
Bookmark member(const QString& id, QList<MediaItem> media = {}, QStringList labels = {},
                std::optional<QString> ocr = std::nullopt, QString text = {})
{
    Bookmark post;
    post.id = id;
    post.url = QStringLiteral("https://x.com/a/status/") + id;
    post.text = std::move(text);
    post.media = std::move(media);
    post.visionLabels = std::move(labels);
    post.ocrText = std::move(ocr);
    return post;
}

// A complete reply with all five text fields; tests remove or replace one field to make a bad one.
// The spaces around the typography text are deliberate, since the Markdown test expects them to
// come through untrimmed.
QJsonObject verdictContent()
{
    return QJsonObject{{QStringLiteral("styleKeywords"), QStringLiteral("minimal, warm neutrals")},
                       {QStringLiteral("typography"), QStringLiteral(" Bold grotesk headlines. ")},
                       {QStringLiteral("layout"), QStringLiteral("Wide margins.")},
                       {QStringLiteral("mood"), QStringLiteral("Calm.")},
                       {QStringLiteral("generationPrompt"), QStringLiteral("A calm poster.")}};
}

// `n` must not be negative, because the cast to std::size_t would turn it into a huge count.
std::vector<Pixel> repeated(const Pixel& p, int n)
{
    return std::vector<Pixel>(std::size_t(n), p);
}

}   // namespace

TEST(BriefPalette, HexTextTruncatesAndClamps)
{
    struct Case {
        Pixel colour;
        const char* hex;
    };
    // Channels are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 7F, and 0.999 gives
    // 254.745 and so FE. Values outside 0 to 1 are clamped first, so 1.5 becomes FF and -0.2
    // becomes 00.
    const Case cases[] = {
        {{1.0f, 0.5f, 0.0f}, "#FF7F00"},
        {{0.999f, 0.999f, 0.999f}, "#FEFEFE"},
        {{1.5f, -0.2f, 0.0f}, "#FF0000"},
        {{0.0f, 0.0f, 1.0f}, "#0000FF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Moodboard::hexText(c.colour), QString::fromLatin1(c.hex));
}

TEST(BriefPalette, KMeansOrdersBySizeAndKeepsEmptyClustersLast)
{
    // Too few pixels for k colours.
    EXPECT_TRUE(Moodboard::paletteOfPixels(repeated({1, 0, 0}, 5), 6).isEmpty());

    // 4 red then 2 blue, k = 3: centres start at pixels 0, 2 and 4 (red, red, blue). Red ties between
    // centres 0 and 1 and goes to 0, so centre 1 stays empty, keeps its start and goes last.
    std::vector<Pixel> small = repeated({1, 0, 0}, 4);
    small.push_back({0, 0, 1});
    small.push_back({0, 0, 1});
    // The cluster sizes are 4, 2 and 0. An empty cluster still yields an entry, so the list has k
    // colours even when the image has fewer, and a colour can appear twice.
    EXPECT_EQ(Moodboard::paletteOfPixels(small, 3),
              (QStringList{QStringLiteral("#FF0000"), QStringLiteral("#0000FF"), QStringLiteral("#FF0000")}));

    // 30 red, 10 blue, 20 green, k = 3: starts red, red, green. In the first round blue is as far from
    // red as from green and joins centre 0, which moves off pure red; from the second round on, red
    // goes to centre 1 and blue keeps centre 0. Ordered by size: red 30, green 20, blue 10.
    std::vector<Pixel> pixels = repeated({1, 0, 0}, 30);
    // With 60 pixels the starts fall on indices 0, 20 and 40. Averaging 30 red and 10 blue moves
    // centre 0 to (0.75, 0, 0.25). Red is then at squared distance 0.125 from it but 0 from centre
    // 1, while blue is at 1.125 from centre 0 and 2 from the others.
    const auto blue = repeated({0, 0, 1}, 10);
    const auto green = repeated({0, 1, 0}, 20);
    pixels.insert(pixels.end(), blue.begin(), blue.end());
    pixels.insert(pixels.end(), green.begin(), green.end());
    EXPECT_EQ(Moodboard::paletteOfPixels(pixels, 3),
              (QStringList{QStringLiteral("#FF0000"), QStringLiteral("#00FF00"), QStringLiteral("#0000FF")}));
}

TEST(BriefPalette, PhotosOnlyFirstTenFilesAndUnreadableOnesSkipped)
{
    TempFolder folder;
    // A board of only videos has no photo paths.
    EXPECT_TRUE(Moodboard::photoPaths({member(QStringLiteral("v"), {video(folder.filePath(QStringLiteral("v.mp4")))})})
                    .isEmpty());

    // Two photos of one post come first-first; a photo without a local file is left out.
    const QList<Bookmark> two = {member(QStringLiteral("a"),
                                        {photo(QStringLiteral("/a1.jpg")), photo(std::nullopt),
                                         video(QStringLiteral("/v.mp4")), photo(QStringLiteral("/a2.jpg"))})};
    // The video has a local path too, so its absence from the result shows that the type decides,
    // not just the presence of a file.
    EXPECT_EQ(Moodboard::photoPaths(two), (QStringList{QStringLiteral("/a1.jpg"), QStringLiteral("/a2.jpg")}));

    // A single pixel is fewer than six colours.
    const QString tiny = folder.filePath(QStringLiteral("tiny.png"));
    ASSERT_TRUE(writeFile(tiny, pngBytes(1, 1, Qt::red)));
    EXPECT_TRUE(Moodboard::palette({tiny}, 6).isEmpty());

    // 20 photo posts: only the first ten files are read. The first ten are black, the rest white, so
    // any white in the palette means an eleventh file was read.
    QStringList paths;
    for (int i = 0; i < 20; ++i) {
        const QString path = folder.filePath(QStringLiteral("p%1.png").arg(i));
        // The colour changes exactly at index 10, the first file past the limit. Moving either
        // number alone would make the check below meaningless.
        ASSERT_TRUE(writeFile(path, pngBytes(40, 30, i < 10 ? Qt::black : Qt::white)));
        paths.append(path);
    }
    // All pixels are black, so the centres coincide and the empty ones keep their black start.
    // That is why six equal entries are expected rather than one.
    const QStringList dark = Moodboard::palette(paths, 6);
    ASSERT_EQ(dark.size(), 6);
    for (const QString& hex : dark)
        EXPECT_EQ(hex, QStringLiteral("#000000"));

    // Unreadable files are skipped; a 40 × 30 image is read at 24 × 18.
    const QString broken = folder.filePath(QStringLiteral("broken.jpg"));
    ASSERT_TRUE(writeFile(broken, QByteArray("not an image")));
    // Index 15 is one of the white images. It is the only readable path of the three, and its 24 ×
    // 18 = 432 pixels are ample for six colours.
    EXPECT_EQ(Moodboard::palette({broken, folder.filePath(QStringLiteral("missing.jpg")), paths[15]}, 6).first(),
              QStringLiteral("#FFFFFF"));
    // A null image gives an empty list instead of failing.
    EXPECT_EQ(Moodboard::rgbPixels(QImage()).size(), 0u);
}

TEST(BriefPalette, TransparentPixelsReadDark)
{
    // Format_ARGB32 is not premultiplied, so the fully transparent pixel really keeps its white
    // colour channels. A reader that merely dropped alpha would return white here; the expected
    // black shows that alpha is taken into account.
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(255, 255, 255, 0));
    image.setPixelColor(1, 0, QColor(255, 0, 0, 255));
    const std::vector<Pixel> pixels = Moodboard::rgbPixels(image);
    ASSERT_EQ(pixels.size(), 2u);
    EXPECT_EQ(pixels[0], (Pixel{0, 0, 0}));
    EXPECT_EQ(pixels[1], (Pixel{1, 0, 0}));
}

TEST(BriefEvidence, LabelsTextsAndCaptions)
{
    QList<Bookmark> members;
    // Labels that differ in case are counted apart; ties keep the order first seen.
    members << member(QStringLiteral("1"), {},
                      {QStringLiteral("Poster"), QStringLiteral("poster"), QStringLiteral("type")},
                      QStringLiteral("SALE"), QStringLiteral("First caption"));
    // This post has recognised text that is present but empty, and an empty caption. The two are
    // treated differently in the evidence below.
    members << member(QStringLiteral("2"), {}, {QStringLiteral("type"), QStringLiteral("poster")}, QString(),
                      QString());
    members << member(QStringLiteral("3"), {}, {}, std::nullopt, QString(200, QLatin1Char('c')));
    // The counts are "poster" 2, "type" 2 and "Poster" 1. "Poster" was seen first but has the
    // lowest count, so order of appearance settles only the tie between the other two.
    EXPECT_EQ(Moodboard::topLabels(members),
              (QStringList{QStringLiteral("poster"), QStringLiteral("type"), QStringLiteral("Poster")}));

    const QStringList paragraphs = Moodboard::evidence(members, {QStringLiteral("#112233")});
    // The whole list is compared, so the order of the paragraphs counts as well: labels, colours,
    // recognised texts, captions. The third caption has 200 characters and is cut to 120.
    EXPECT_EQ(paragraphs,
              (QStringList{QStringLiteral("Visual content across the designs: poster, type, Poster."),
                           QStringLiteral("Dominant colors: #112233."),
                           // A present but empty recognised text still gives a line; an empty caption none.
                           QStringLiteral("Text visible in the designs:\n- SALE\n- "),
                           QStringLiteral("Captions of the saved posts:\n- First caption\n- ")
                               + QString(120, QLatin1Char('c'))}));

    // Nothing to say: only the name line.
    EXPECT_EQ(Moodboard::briefPrompt(QStringLiteral("Empty"), {}), QStringLiteral("Moodboard name: Empty\n\n"));
    // The name in the prompt is capped; more than five texts are not taken.
    QList<Bookmark> many;
    for (int i = 0; i < 8; ++i)
        many << member(QString::number(i), {}, {}, QStringLiteral("t%1").arg(i), QStringLiteral("c%1").arg(i));
    const QStringList capped = Moodboard::evidence(many, {});
    // With no labels and no colours the texts move up to index 0, since a section without content
    // leaves no empty paragraph behind.
    EXPECT_EQ(capped[0], QStringLiteral("Text visible in the designs:\n- t0\n- t1\n- t2\n- t3\n- t4"));
    // The 500-character name is cut to 200. The blank line after the name stays even when no
    // paragraph follows.
    EXPECT_EQ(Moodboard::briefPrompt(QString(500, QLatin1Char('n')), {}),
              QStringLiteral("Moodboard name: ") + QString(200, QLatin1Char('n')) + QStringLiteral("\n\n"));
}

TEST(BriefMarkdown, VerdictAndAssembledForms)
{
    const QStringList palette = {QStringLiteral("#111111"), QStringLiteral("#222222")};
    // The optional is dereferenced unchecked, so verdictContent() must remain a reply that
    // fromContent accepts.
    const BriefVerdict verdict = *BriefVerdict::fromContent(verdictContent());
    // Two spaces follow the typography label: one belongs to the template and one to the field's
    // own text.
    EXPECT_EQ(Moodboard::verdictMarkdown(QStringLiteral("Summer"), palette, verdict),
              QStringLiteral("# Moodboard: Summer\n\n"
                             "**Palette:** `#111111` `#222222`\n\n"
                             "**Style:** minimal, warm neutrals\n\n"
                             "**Typography:**  Bold grotesk headlines. \n\n"
                             "**Layout:** Wide margins.\n\n"
                             "**Mood:** Calm.\n\n"
                             "## Generation prompt\n\n"
                             "A calm poster.\n"));
    EXPECT_EQ(Moodboard::assembledMarkdown(QStringLiteral("Summer"), palette,
                                           {QStringLiteral("poster"), QStringLiteral("type")}),
              QStringLiteral("# Moodboard: Summer\n\n"
                             "**Palette:** `#111111` `#222222`\n\n"
                             "**Visual themes:** poster, type\n\n"
                             "_(AI brief unavailable — assembled from visual analysis.)_\n"));
    // No palette and no labels: the title and the notice only.
    EXPECT_EQ(Moodboard::assembledMarkdown(QStringLiteral("Bare"), {}, {}),
              QStringLiteral("# Moodboard: Bare\n\n_(AI brief unavailable — assembled from visual analysis.)_\n"));
}

TEST(BriefVerdictReading, FieldsAreCheckedAndCut)
{
    QJsonObject numberField = verdictContent();
    // A number is not converted to "3"; a field of the wrong type rejects the whole verdict, just
    // as an absent one does.
    numberField[QStringLiteral("mood")] = 3;
    QJsonObject missing = verdictContent();
    missing.remove(QStringLiteral("layout"));
    EXPECT_FALSE(BriefVerdict::fromContent(numberField));
    EXPECT_FALSE(BriefVerdict::fromContent(missing));

    QJsonObject huge = verdictContent();
    huge[QStringLiteral("generationPrompt")] = QString(10000, QLatin1Char('w'));
    // An overlong field is shortened to 2,000 characters and does not make the verdict fail.
    EXPECT_EQ(BriefVerdict::fromContent(huge)->generationPrompt, QString(2000, QLatin1Char('w')));

    const GenerationSchema& schema = BriefVerdict::generationSchema();
    QStringList names;
    for (const auto& property : schema.properties)
        names << property.name;
    // These names must match the keys fromContent reads, or a model that follows the schema would
    // have its reply rejected. Comparing lists fixes their order too.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("styleKeywords"), QStringLiteral("typography"), QStringLiteral("layout"),
                           QStringLiteral("mood"), QStringLiteral("generationPrompt")}));
}

TEST(BriefGeneration, AttemptsWithTheModel)
{
    // The post has a label but no media, so the palette is empty in both expected documents and
    // the prompt has no colour paragraph.
    const QList<Bookmark> members = {member(QStringLiteral("1"), {}, {QStringLiteral("poster")})};
    const QString assembled = Moodboard::assembledMarkdown(QStringLiteral("B"), {}, {QStringLiteral("poster")});
    const QString withVerdict =
        Moodboard::verdictMarkdown(QStringLiteral("B"), {}, *BriefVerdict::fromContent(verdictContent()));
    const QString failedPrefix = QStringLiteral("Tallowpin brief generation failed: ");

    {   // Fail, then succeed: one log line and the verdict; the request is the brief's.
        LogCapture log;
        auto model = std::make_shared<FakeLanguageModel>();
        model->queue({LanguageModelError::failure(QStringLiteral("boom")), verdictContent()});
        EXPECT_EQ(Moodboard::generateBriefSync(QStringLiteral("B"), members, model).markdown, withVerdict);
        EXPECT_EQ(log.linesStartingWith(failedPrefix), QStringList{failedPrefix + QStringLiteral("boom")});
        // Asserted, not just expected, because the lines below index into the calls.
        ASSERT_EQ(model->calls().size(), 2);
        EXPECT_EQ(model->calls()[0].instructions, Moodboard::briefInstructions());
        EXPECT_EQ(model->calls()[0].schemaName, QStringLiteral("BriefVerdict"));
        EXPECT_DOUBLE_EQ(model->calls()[0].temperature, 0.3);
        EXPECT_EQ(model->calls()[0].prompt,
                  QStringLiteral("Moodboard name: B\n\nVisual content across the designs: poster."));
    }
    {   // Two failures, a missing field among them: assembled, two log lines, no third attempt.
        LogCapture log;
        auto model = std::make_shared<FakeLanguageModel>();
        QJsonObject missing = verdictContent();
        missing.remove(QStringLiteral("mood"));
        // The third answer is a valid verdict on purpose: if a third attempt were made, the brief
        // would hold the verdict instead of the assembled text.
        model->queue({missing, LanguageModelError::unavailable(QStringLiteral("timeout")), verdictContent()});
        EXPECT_EQ(Moodboard::generateBriefSync(QStringLiteral("B"), members, model).markdown, assembled);
        EXPECT_EQ(log.linesStartingWith(failedPrefix).size(), 2);
        EXPECT_EQ(model->calls().size(), 2);
    }
    {   // Unavailable: assembled, nothing asked, nothing logged.
        LogCapture log;
        auto model = std::make_shared<FakeLanguageModel>(LanguageModel::Availability::noServer);
        // Goes through the asynchronous form, where the other cases use generateBriefSync;
        // result() waits for the brief.
        const Brief brief = Moodboard::generateBrief(QStringLiteral("B"), members, model).result();
        EXPECT_EQ(brief.markdown, assembled);
        EXPECT_TRUE(model->calls().isEmpty());
        EXPECT_TRUE(log.linesStartingWith(failedPrefix).isEmpty());
    }
}

TEST(BriefGeneration, RepliesOfAModelServerAreChecked)
{
    FakeModelServer server;
    server.setModels({QStringLiteral("llama3.2")});
    auto model = std::make_shared<LoopbackLanguageModel>(LoopbackLanguageModel::Config{
        QUrl(server.base()), LoopbackLanguageModel::Flavor::ollama, QStringLiteral("llama3.2")});
    // Without labels, media or text, the assembled fallback is just the title and the notice.
    const QList<Bookmark> members = {member(QStringLiteral("1"))};
    const QString assembled = Moodboard::assembledMarkdown(QStringLiteral("B"), {}, {});
    QJsonObject numberField = verdictContent();
    numberField[QStringLiteral("styleKeywords")] = 7;
    QJsonObject huge = verdictContent();
    huge[QStringLiteral("mood")] = QString(10000, QLatin1Char('m'));
    const QString hugeText = QString::fromUtf8(QJsonDocument(huge).toJson(QJsonDocument::Compact));

    // Malformed JSON and a number in a text field are failed attempts.
    LogCapture log;
    // One reply for each of the two attempts. The first cannot be parsed; the second is valid JSON
    // and fails only when its fields are checked.
    server.queueChatContents({QStringLiteral("{not json"), QString::fromUtf8(QJsonDocument(numberField).toJson())});
    EXPECT_EQ(Moodboard::generateBriefSync(QStringLiteral("B"), members, model).markdown, assembled);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Tallowpin brief generation failed: ")).size(), 2);

    // A 10,000-character field is cut to 2,000.
    server.queueChatContents({hugeText});
    const QString markdown = Moodboard::generateBriefSync(QStringLiteral("B"), members, model).markdown;
    // The line break after the 2,000 characters matters: it proves that the field ends there and
    // that nothing was added to mark the cut.
    EXPECT_TRUE(
        markdown.contains(QStringLiteral("**Mood:** ") + QString(2000, QLatin1Char('m')) + QStringLiteral("\n\n")));
    EXPECT_FALSE(markdown.contains(QString(2001, QLatin1Char('m'))));
}

TEST(BriefGeneration, ABoardOfOnlyVideosHasNoPaletteAnywhere)
{
    TempFolder folder;
    const QString clip = folder.filePath(QStringLiteral("v.png"));   // even a readable file is not used
    // The clip is a real red PNG with 900 pixels, so if videos were taken for photos a palette
    // would appear and the checks below would fail.
    ASSERT_TRUE(writeFile(clip, pngBytes(30, 30, Qt::red)));
    const QList<Bookmark> members = {member(QStringLiteral("v"), {video(clip)}, {QStringLiteral("screen")})};
    auto model = std::make_shared<FakeLanguageModel>();
    model->queue(verdictContent());
    const Brief brief = Moodboard::generateBriefSync(QStringLiteral("Clips"), members, model);
    // The colours must be missing from the brief's own field, from the Markdown and from the
    // prompt sent to the model, so each is checked separately.
    EXPECT_TRUE(brief.palette.isEmpty());
    EXPECT_FALSE(brief.markdown.contains(QStringLiteral("**Palette:**")));
    ASSERT_EQ(model->calls().size(), 1);
    EXPECT_FALSE(model->calls()[0].prompt.contains(QStringLiteral("Dominant colors")));
}
