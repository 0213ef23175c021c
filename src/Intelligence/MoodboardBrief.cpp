/*
 * Turns a board's posts into a palette and a Markdown brief. The photo paths lead to small decoded
 * images, whose joined pixels are clustered into hex colours. Those colours, with labels,
 * recognised text and captions, become the prompt for the language model, and a reply that fits
 * the schema is laid out as Markdown. Without a model, or once its attempts are used up, the same
 * palette and the top labels fill a simpler text. The functions keep no changing state between
 * calls: the schema and the instruction text are constants built on first use.
 */
#include "Intelligence/MoodboardBrief.h"

#include "Media/GuardedImageDecoder.h"
#include "Models/Graphemes.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <algorithm>
#include <limits>
#include <numeric>

namespace tallowpin::Moodboard {

namespace {

// Callers check the object against the schema first, because a missing or non-string value would
// come out here as an empty string and look like an answer.
QString field(const QJsonObject& content, const QString& name)
{
    return Graphemes::prefix(content.value(name).toString(), maxVerdictFieldCharacters);
}

// An empty palette gives an empty string rather than a bare heading, so both Markdown builders can
// join this in without a check of their own.
QString paletteLine(const QStringList& palette)
{
    if (palette.isEmpty())
        return QString();
    QStringList quoted;
    quoted.reserve(palette.size());
    for (const QString& colour : palette)
        quoted.append(QLatin1Char('`') + colour + QLatin1Char('`'));
    return QStringLiteral("**Palette:** ") + quoted.join(QLatin1Char(' ')) + QStringLiteral("\n\n");
}

QString title(const QString& boardName)
{
    return QStringLiteral("# Moodboard: ") + boardName + QStringLiteral("\n\n");
}

QString bulletList(const QStringList& texts)
{
    QStringList lines;
    lines.reserve(texts.size());
    for (const QString& text : texts)
        lines.append(QStringLiteral("- ") + text);
    return lines.join(QLatin1Char('\n'));
}

}   // namespace

const GenerationSchema& BriefVerdict::generationSchema()
{
    // Built once, on first use, which the language makes thread-safe for static locals, so briefs
    // running side by side share it. The field names must stay equal to the ones fromContent()
    // reads, or that text would come out empty.
    static const GenerationSchema schema{
        QStringLiteral("BriefVerdict"),
        {
            {QStringLiteral("styleKeywords"), GenerationSchema::Type::string,
             QStringLiteral("5 to 8 comma-separated style keywords describing the shared visual direction, "
                            "lowercase. Example: minimal, high-contrast, editorial, warm neutrals")},
            {QStringLiteral("typography"), GenerationSchema::Type::string,
             QStringLiteral("One sentence about the typography direction seen across the designs.")},
            {QStringLiteral("layout"), GenerationSchema::Type::string,
             QStringLiteral("One sentence about layout and composition patterns.")},
            {QStringLiteral("mood"), GenerationSchema::Type::string,
             QStringLiteral("One sentence describing the overall mood and feeling.")},
            {QStringLiteral("generationPrompt"), GenerationSchema::Type::string,
             QStringLiteral("A single ready-to-use generation prompt (max 60 words) that another AI tool could use "
                            "to produce designs in this exact style.")},
        }};
    return schema;
}

std::optional<BriefVerdict> BriefVerdict::fromContent(const QJsonObject& content)
{
    // mismatch() gives something when the object does not fit. An empty result here makes
    // generateBriefSync() count the attempt as failed.
    if (generationSchema().mismatch(content))
        return std::nullopt;
    return BriefVerdict{field(content, QStringLiteral("styleKeywords")), field(content, QStringLiteral("typography")),
                        field(content, QStringLiteral("layout")), field(content, QStringLiteral("mood")),
                        field(content, QStringLiteral("generationPrompt"))};
}

QStringList photoPaths(const QList<Bookmark>& members)
{
    QStringList paths;
    for (const Bookmark& member : members) {
        for (const MediaItem& item : member.media) {
            // The path is optional, so it is tested before it is read; a photo without a local
            // copy adds nothing.
            if (item.type == QLatin1String("photo") && item.localPath)
                paths.append(*item.localPath);
        }
    }
    return paths;
}

std::vector<Pixel> rgbPixels(const QImage& image)
{
    if (image.isNull())
        return {};
    // This format fixes the byte order as red, green, blue, alpha on every platform, which the
    // offsets 0 to 2 below rely on. Being premultiplied, a fully transparent pixel reads as black.
    const QImage bitmap = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull())
        return {};
    std::vector<Pixel> pixels;
    pixels.reserve(std::size_t(bitmap.width()) * std::size_t(bitmap.height()));
    for (int y = 0; y < bitmap.height(); ++y) {
        const uchar* row = bitmap.constScanLine(y);
        for (int x = 0; x < bitmap.width(); ++x) {
            // Four bytes a pixel: the pixel at x = 5 starts at byte 20 of its row.
            const uchar* p = row + 4 * x;
            pixels.push_back({float(p[0]) / 255.0f, float(p[1]) / 255.0f, float(p[2]) / 255.0f});
        }
    }
    return pixels;
}

// Images are weighted by their pixel count: ten square ones of 24 × 24 give 5760 pixels, while a
// narrow one counts for less.
QStringList palette(const QStringList& paths, int k)
{
    // Decoding dominates (a camera photo is read in full even for 24 pixels), so the images are read
    // side by side; their pixels are joined in path order, so the result does not depend on timing.
    const QStringList first = paths.mid(0, paletteImageLimit);
    const QList<std::vector<Pixel>> perImage =
        QtConcurrent::blockingMapped<QList<std::vector<Pixel>>>(first, [](const QString& path) {
            // An image that could not be decoded is null and gives an empty pixel list, so it
            // drops out of the join without stopping the others.
            return rgbPixels(GuardedImageDecoder::decodeFitting(path, paletteThumbnailSide));
        });
    std::vector<Pixel> pixels;
    for (const std::vector<Pixel>& own : perImage)
        pixels.insert(pixels.end(), own.begin(), own.end());
    return paletteOfPixels(pixels, k);
}

QStringList paletteOfPixels(const std::vector<Pixel>& pixels, int k)
{
    // The sign of k is tested before the cast, since a negative k would turn into a huge unsigned
    // number. Having at least k pixels also gives each centre a different starting pixel.
    if (k <= 0 || pixels.size() < std::size_t(k))
        return {};
    const std::size_t n = pixels.size();
    const std::size_t count = std::size_t(k);
    std::vector<Pixel> centres(count);
    // With 100 pixels and k = 6 the centres start at pixels 0, 16, 33, 50, 66 and 83. No random
    // choice is made, so equal pixels give an equal palette.
    for (std::size_t i = 0; i < count; ++i)
        centres[i] = pixels[n * i / count];

    // Declared outside the rounds because the counts of the last round decide the order of the
    // colours afterwards.
    std::vector<int> sizes(count, 0);
    std::vector<std::array<double, 3>> sums(count);
    for (int round = 0; round < kMeansIterations; ++round) {
        std::fill(sizes.begin(), sizes.end(), 0);
        std::fill(sums.begin(), sums.end(), std::array<double, 3>{0, 0, 0});
        for (const Pixel& p : pixels) {
            std::size_t best = 0;
            float bestDistance = std::numeric_limits<float>::infinity();
            for (std::size_t c = 0; c < count; ++c) {
                const float dr = p[0] - centres[c][0];
                const float dg = p[1] - centres[c][1];
                const float db = p[2] - centres[c][2];
                // The squared distance is enough: a square root would not change which centre is
                // nearest.
                const float distance = dr * dr + dg * dg + db * db;
                // Strictly closer only: a tie stays with the lower-numbered centre.
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = c;
                }
            }
            ++sizes[best];
            for (std::size_t channel = 0; channel < 3; ++channel)
                sums[best][channel] += p[channel];
        }
        // A centre without pixels keeps its place.
        for (std::size_t c = 0; c < count; ++c) {
            // Dividing by its size of zero would make the channels NaN, and such a centre could
            // not win a pixel again.
            if (sizes[c] == 0)
                continue;
            for (std::size_t channel = 0; channel < 3; ++channel)
                centres[c][channel] = float(sums[c][channel] / sizes[c]);
        }
    }

    // Indices are sorted instead of the centres, so that sizes and centres still match by number.
    // Empty clusters come last but are kept, so the result has exactly k entries; an image of a
    // single colour gives that colour k times.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&sizes](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    QStringList hex;
    hex.reserve(k);
    for (const std::size_t c : order)
        hex.append(hexText(centres[c]));
    return hex;
}

QString hexText(const Pixel& colour)
{
    QString text = QStringLiteral("#");
    for (const float channel : colour) {
        // NaN compares false both ways and reads as 0.
        const float clamped = channel > 0.0f ? std::min(channel, 1.0f) : 0.0f;
        // Two digits padded with zero keep the text at seven characters: 0.02 becomes 5.1, then 5,
        // then "05", and 0.5 becomes 127.5, then 127, then "7F".
        text += QStringLiteral("%1").arg(int(clamped * 255.0f), 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QStringList topLabels(const QList<Bookmark>& members)
{
    // The hash has no dependable order, so firstSeen keeps each label once in the order met, and
    // the stable sort leaves ties that way. Labels a, b, b, c give b, a, c.
    QHash<QString, int> counts;
    QStringList firstSeen;
    for (const Bookmark& member : members) {
        for (const QString& label : member.visionLabels) {
            auto it = counts.find(label);
            if (it == counts.end()) {
                counts.insert(label, 1);
                firstSeen.append(label);
            } else {
                ++*it;
            }
        }
    }
    // Sorting comes before the cut, so that a frequent label first met late still gets in.
    std::stable_sort(firstSeen.begin(), firstSeen.end(),
                     [&counts](const QString& a, const QString& b) { return counts.value(a) > counts.value(b); });
    return firstSeen.mid(0, maxBriefLabels);
}

// Recognised texts and captions are limited separately, so one post can supply both, and later
// posts fill places that earlier ones left free.
QStringList evidence(const QList<Bookmark>& members, const QStringList& palette)
{
    QStringList recognised;
    QStringList captions;
    for (const Bookmark& member : members) {
        if (member.ocrText && recognised.size() < maxEvidenceTexts)
            recognised.append(Graphemes::prefix(*member.ocrText, maxEvidenceCharacters));
        if (captions.size() < maxEvidenceTexts) {
            const QString caption = member.cleanText();
            if (!caption.isEmpty())
                captions.append(Graphemes::prefix(caption, maxEvidenceCharacters));
        }
    }
    QStringList paragraphs;
    const QStringList labels = topLabels(members);
    if (!labels.isEmpty())
        paragraphs.append(QStringLiteral("Visual content across the designs: ") + labels.join(QStringLiteral(", "))
                          + QLatin1Char('.'));
    if (!palette.isEmpty())
        paragraphs.append(QStringLiteral("Dominant colors: ") + palette.join(QStringLiteral(", ")) + QLatin1Char('.'));
    if (!recognised.isEmpty())
        paragraphs.append(QStringLiteral("Text visible in the designs:\n") + bulletList(recognised));
    if (!captions.isEmpty())
        paragraphs.append(QStringLiteral("Captions of the saved posts:\n") + bulletList(captions));
    return paragraphs;
}

// The name is shortened for the model only; the Markdown title carries it in full.
QString briefPrompt(const QString& boardName, const QStringList& evidence)
{
    return QStringLiteral("Moodboard name: ") + Graphemes::prefix(boardName, maxBoardNameInPrompt)
        + QStringLiteral("\n\n") + evidence.join(QStringLiteral("\n\n"));
}

const QString& briefInstructions()
{
    static const QString text = QStringLiteral(
        "You are a senior design director. You will receive evidence gathered from a moodboard of saved design "
        "references (visual content labels, dominant colors, text found in the designs). Write a concise, concrete "
        "design brief that captures their SHARED visual direction.");
    return text;
}

QString verdictMarkdown(const QString& boardName, const QStringList& palette, const BriefVerdict& verdict)
{
    return title(boardName) + paletteLine(palette) + QStringLiteral("**Style:** ") + verdict.styleKeywords
        + QStringLiteral("\n\n**Typography:** ") + verdict.typography + QStringLiteral("\n\n**Layout:** ")
        + verdict.layout + QStringLiteral("\n\n**Mood:** ") + verdict.mood
        + QStringLiteral("\n\n## Generation prompt\n\n") + verdict.generationPrompt + QStringLiteral("\n");
}

// Even without a palette or labels the title and the closing note remain, so the Markdown is not
// empty.
QString assembledMarkdown(const QString& boardName, const QStringList& palette, const QStringList& labels)
{
    QString markdown = title(boardName) + paletteLine(palette);
    if (!labels.isEmpty())
        markdown += QStringLiteral("**Visual themes:** ") + labels.join(QStringLiteral(", ")) + QStringLiteral("\n\n");
    return markdown + QStringLiteral("_(AI brief unavailable — assembled from visual analysis.)_\n");
}

Brief generateBriefSync(const QString& boardName, const QList<Bookmark>& members,
                        const std::shared_ptr<LanguageModel>& model)
{
    Brief brief;
    // Comes first because the evidence and both forms of the Markdown use it, and it is returned
    // whether or not the model answers.
    brief.palette = palette(photoPaths(members), paletteColors);

    if (model && model->availability() == LanguageModel::Availability::available) {
        LanguageModel& language = *model;
        const QString prompt = briefPrompt(boardName, evidence(members, brief.palette));
        // Both attempts send the same request. A failed call and a reply that does not fit are
        // treated alike: each is logged, then the loop goes on to the next attempt or ends in the
        // assembled text.
        for (int attempt = 1; attempt <= briefAttempts; ++attempt) {
            const LanguageModelResult<QJsonObject> answer =
                language.respond(briefInstructions(), prompt, BriefVerdict::generationSchema(), briefTemperature);
            // The value is read only after ok(); a failed answer carries its error message
            // instead, which is logged below.
            std::optional<BriefVerdict> verdict = answer.ok() ? BriefVerdict::fromContent(*answer.value) : std::nullopt;
            if (verdict) {
                brief.markdown = verdictMarkdown(boardName, brief.palette, *verdict);
                return brief;
            }
            const QString reason =
                answer.ok() ? QStringLiteral("The answer does not fit BriefVerdict") : answer.error.message;
            qWarning().noquote() << QStringLiteral("Tallowpin brief generation failed: ") + reason;
        }
    }
    brief.markdown = assembledMarkdown(boardName, brief.palette, topLabels(members));
    return brief;
}

QFuture<Brief> generateBrief(QString boardName, QList<Bookmark> members, std::shared_ptr<LanguageModel> model)
{
    // The task owns its name, posts and share of the model, so the caller may drop its own before
    // the brief is ready.
    return QtConcurrent::run([boardName = std::move(boardName), members = std::move(members),
                              model = std::move(model)] { return generateBriefSync(boardName, members, model); });
}

}   // namespace tallowpin::Moodboard
