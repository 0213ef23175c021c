/*
 * Produces posts from one seeded random engine, a running counter and a simulated clock. A plain
 * post is assembled from author, text, links and media; the enriched form starts from that post
 * and adds filing, tags, summary and recognised content; a recapture goes the other way and keeps
 * only what a capture carries. Filling a database creates the categories first and then upserts
 * enriched posts in batches. All random choices draw from the same engine, so the order of calls
 * decides the result.
 */
#include "support/LibraryGenerator.h"

#include "Database/Database.h"
#include "Database/UpsertResult.h"

#include <cmath>

namespace tallowpin::bench {

namespace {

// The order matters: words() favours the front of the list, and enrichedBookmark() takes tags from
// index 15 ("design") onwards to leave out the filler words before it.
const QStringList& vocabulary()
{
    static const QStringList words = [] {
        const char* list[] = {
            "the",       "a",         "of",        "and",        "to",        "in",       "is",           "for",
            "on",        "with",      "this",      "that",       "it",        "you",      "we",           "design",
            "type",      "font",      "poster",    "layout",     "grid",      "colour",   "palette",      "brand",
            "logo",      "identity",  "motion",    "animation",  "render",    "shader",   "light",        "shadow",
            "texture",   "material",  "interior",  "chair",      "table",     "lamp",     "architecture", "concrete",
            "timber",    "house",     "garden",    "city",       "street",    "photo",    "film",         "camera",
            "lens",      "portrait",  "landscape", "sunset",     "night",     "winter",   "summer",       "code",
            "rust",      "swift",     "python",    "compiler",   "database",  "query",    "index",        "cache",
            "latency",   "model",     "training",  "dataset",    "inference", "prompt",   "agent",        "vector",
            "embedding", "benchmark", "startup",   "product",    "launch",    "pricing",  "growth",       "market",
            "founder",   "team",      "hiring",    "remote",     "recipe",    "coffee",   "bread",        "pasta",
            "kitchen",   "travel",    "japan",     "kyoto",      "lisbon",    "mountain", "thread",       "tips",
            "how",       "why",       "best",      "new",        "old",       "small",    "big",          "simple",
            "beautiful", "weird",     "great",     "first",      "last",      "today",    "tomorrow",     "week",
            "year",      "people",    "work",      "life",       "time",      "über",     "café",         "naïve",
            "façade",    "résumé",    "jalapeño",  "smørrebrød", "straße",    "crème",    "brûlée",
        };
        QStringList out;
        for (const char* w : list)
            out << QString::fromUtf8(w);
        return out;
    }();
    return words;
}

// Repetition is the weighting: five of the twelve entries are "en", so about 42 % of posts are
// English.
const QStringList& languages()
{
    static const QStringList langs = {"en", "en", "en", "en", "en", "de", "fr", "ja", "es", "pt", "tr", "und"};
    return langs;
}

const QStringList& labelWords()
{
    static const QStringList labels = {"person", "text",  "document",   "outdoor", "sky",     "building", "furniture",
                                       "food",   "plant", "screenshot", "diagram", "vehicle", "animal",   "art"};
    return labels;
}

}   // namespace

LibraryGenerator::LibraryGenerator(quint64 seed) : rng_(seed), seed_(seed) {}

// Needs low <= high. The standard leaves the distributions' algorithms open, so the same seed can
// give other posts under another standard library.
int LibraryGenerator::uniform(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(rng_);
}

// Every call advances the engine, even when the answer is false; adding or moving one changes
// everything generated after it.
bool LibraryGenerator::chance(double p)
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p;
}

QString LibraryGenerator::words(int minChars, int maxChars)
{
    const int target = uniform(minChars, maxChars);
    const QStringList& vocab = vocabulary();
    QString text;
    text.reserve(target + 16);
    // Stops at the first word that reaches the target, so a text can run past maxChars by up to 13
    // characters (separator, twelve-letter word, full stop), which the reserve above allows for.
    while (text.size() < target) {
        if (!text.isEmpty())
            text += chance(0.04) ? QStringLiteral("\n") : QStringLiteral(" ");
        // Common words come up more often than rare ones.
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
        // The exponent pulls the index towards the front: u = 0.5 gives about 0.33, so half the
        // words come from the first third of the list. The modulo keeps the index in range should
        // the product reach the list's size.
        text += vocab[int(std::pow(u, 1.6) * vocab.size()) % vocab.size()];
        if (chance(0.06))
            text += QStringLiteral(".");
    }
    return text;
}

// The limits are cumulative: 6 % of posts have no text, 19 % a short one, 55 % up to about 280
// characters, 17 % a long one and 3 % an article.
QString LibraryGenerator::textOfPostLength()
{
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
    if (u < 0.06)
        return QString();   // media only
    if (u < 0.25)
        return words(5, 40);
    if (u < 0.80)
        return words(40, 280);
    if (u < 0.97)
        return words(280, 1200);   // long posts
    return words(1200, 4000);      // articles
}

Author LibraryGenerator::author()
{
    // A few thousand authors; a small number of them post most of the library.
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
    // Cubing u skews the choice: u = 0.5 gives index 375, so half the draws fall on the first 375
    // of 3000 authors. The other fields follow from the index, so an author looks the same in each
    // post.
    const int index = int(std::pow(u, 3.0) * 3000);
    Author a;
    a.id = QString::number(100000 + index);
    a.handle = QStringLiteral("author_%1").arg(index);
    a.name = QStringLiteral("Author %1").arg(index);
    if (index % 7 != 0)
        a.avatar = QStringLiteral("https://pbs.example/profile_images/%1/avatar_normal.jpg").arg(index);
    return a;
}

QList<MediaItem> LibraryGenerator::media(const QString& postId)
{
    QList<MediaItem> items;
    // One draw settles the kind: 42 % photos, 8 % a video, 3 % a GIF, and the remaining 47 % leave
    // count at 0 and return an empty list.
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
    int count = 0;
    QString type = QStringLiteral("photo");
    if (u < 0.42) {
        count = chance(0.7) ? 1 : uniform(2, 4);
    } else if (u < 0.50) {
        count = 1;
        type = QStringLiteral("video");
    } else if (u < 0.53) {
        count = 1;
        type = QStringLiteral("animated_gif");
    }
    for (int i = 0; i < count; ++i) {
        MediaItem m;
        m.type = type;
        m.url = QStringLiteral("https://pbs.example/media/%1_%2.jpg").arg(postId).arg(i);
        if (type != QLatin1String("photo"))
            m.video = QStringLiteral("https://video.example/%1/%2/vid/1280x720/clip.mp4").arg(postId).arg(i);
        m.width = uniform(480, 4096);
        m.height = uniform(480, 4096);
        if (chance(0.15))
            m.alt = words(20, 180);
        items << m;
    }
    return items;
}

QList<LinkItem> LibraryGenerator::links()
{
    QList<LinkItem> out;
    if (!chance(0.3))
        return out;
    const int count = chance(0.85) ? 1 : 2;
    for (int i = 0; i < count; ++i) {
        // Below one billion, a number takes at most six digits in base 36.
        const QString slug = QString::number(rng_() % 1'000'000'000ULL, 36);
        LinkItem l;
        l.shortLink = QStringLiteral("https://t.co/") + slug;
        l.expanded =
            QStringLiteral("https://www.example%1.com/articles/%2/a-long-readable-slug").arg(uniform(1, 400)).arg(slug);
        l.display = QStringLiteral("example%1.com/articles/…").arg(uniform(1, 400));
        out << l;
    }
    return out;
}

Bookmark LibraryGenerator::bookmark()
{
    ++counter_;
    // Moves the clock on by one second to ten minutes, never by zero, which keeps capture times
    // strictly increasing.
    clockMs_ += uniform(1000, 600000);
    Bookmark b;
    // The counter fills the digits above the last three and the seed the last three: the first
    // post of seed 7 gets 1500000000000001007.
    b.id = QString::number(1'500'000'000'000'000'000LL + counter_ * 1000 + qint64(seed_ % 1000));
    b.author = author();
    b.url = QStringLiteral("https://x.example/%1/status/%2").arg(b.author.handle, b.id);
    b.text = textOfPostLength();
    b.links = links();
    // Relies on links() setting shortLink on each item. A post without text of its own still gets
    // its links here.
    for (const LinkItem& l : b.links)
        b.text += QStringLiteral(" ") + *l.shortLink;
    b.media = media(b.id);
    // Media adds one more short link to the text, and this one has no entry in b.links.
    if (!b.media.isEmpty())
        b.text += QStringLiteral(" https://t.co/") + QString::number(rng_() % 1'000'000'000ULL, 36);
    b.lang = languages()[uniform(0, int(languages().size()) - 1)];
    // Created up to 90 whole days before capture, so creation times do not follow the order of the
    // posts. The LL suffix matters: 90 days in milliseconds overflow a 32-bit int.
    b.createdAt = QDateTime::fromMSecsSinceEpoch(clockMs_ - uniform(0, 90) * 86'400'000LL, Qt::UTC);
    b.capturedAt = QDateTime::fromMSecsSinceEpoch(clockMs_, Qt::UTC);
    if (chance(0.1)) {
        QuotedTweet q;
        // Quoted ids stay below 1.4001 × 10^18, under the range of the generated posts, so the two
        // cannot collide.
        q.id = QString::number(1'400'000'000'000'000'000LL + qint64(rng_() % 100'000'000'000ULL));
        q.author = author();
        q.url = QStringLiteral("https://x.example/%1/status/%2").arg(q.author.handle, q.id);
        q.text = words(20, 280);
        if (chance(0.3))
            q.media = media(q.id);
        b.quoted = q;
    }
    // Drawing the exponent evenly spreads likes over orders of magnitude, from 1 to about 59,900
    // with a median near 245.
    b.likes = qint64(std::exp(std::uniform_real_distribution<double>(0, 11)(rng_)));
    b.reposts = b.likes / uniform(3, 20);
    b.replies = b.likes / uniform(5, 40);
    if (chance(0.9))
        b.views = b.likes * uniform(20, 200);
    b.status = EnrichmentStatus::pending;
    return b;
}

QList<Bookmark> LibraryGenerator::bookmarks(int count)
{
    QList<Bookmark> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out << bookmark();
    return out;
}

const QStringList& LibraryGenerator::categoryIds()
{
    static const QStringList ids = {"design", "tech", "ai", "photo", "food", "travel", "business", "humor"};
    return ids;
}

void LibraryGenerator::seedCategories(Database& db)
{
    int order = 0;
    // OR IGNORE leaves a category that already exists as it is, so seeding the same database again
    // does no harm.
    for (const QString& id : categoryIds())
        db.run(QStringLiteral("INSERT OR IGNORE INTO category (id, name, is_default, sort_order) VALUES (?, ?, 1, ?)"),
               {id, id, order++});
}

Bookmark LibraryGenerator::enrichedBookmark()
{
    Bookmark b = bookmark();
    // The other 8 % stay unfiled, with no category, confidence or source set.
    if (chance(0.92)) {
        b.categoryId = categoryIds()[uniform(0, int(categoryIds().size()) - 1)];
        b.aiConfidence = std::uniform_real_distribution<double>(0.3, 1.0)(rng_);
        b.categorySource = chance(0.05) ? QStringLiteral("manual") : QStringLiteral("ai");
        b.decidedBy = QStringLiteral("fm");
    }
    const int tagCount = uniform(0, 5);
    for (int i = 0; i < tagCount; ++i)
        b.tags << vocabulary()[uniform(15, int(vocabulary().size()) - 1)];
    b.summary = words(40, 160);
    if (b.hasImage() && chance(0.4))
        b.ocrText = words(10, 600);
    if (b.hasImage() || b.hasVideo()) {
        const int labels = uniform(1, 6);
        for (int i = 0; i < labels; ++i)
            b.visionLabels << labelWords()[uniform(0, int(labelWords().size()) - 1)];
    }
    if (b.lang != QLatin1String("en"))
        b.pivotText = chance(0.8) ? words(20, 280) : QString();
    b.status = EnrichmentStatus::done;
    return b;
}

QList<Bookmark> LibraryGenerator::enrichedBookmarks(int count)
{
    QList<Bookmark> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out << enrichedBookmark();
    return out;
}

// What enrichment added, such as category, tags and summary, is not copied over. Text and media
// are dropped independently, each in about one capture in ten.
Bookmark LibraryGenerator::recapture(const Bookmark& stored)
{
    Bookmark b;
    b.id = stored.id;
    b.url = stored.url;
    b.author = stored.author;
    b.lang = stored.lang;
    b.createdAt = stored.createdAt;
    b.text = chance(0.9) ? stored.text : QString();
    if (chance(0.9))
        b.media = stored.media;
    b.links = stored.links;
    b.quoted = stored.quoted;
    b.likes = stored.likes + uniform(0, 50);
    b.reposts = stored.reposts + uniform(0, 5);
    b.replies = stored.replies + uniform(0, 5);
    b.views = stored.views;
    // Uses the same clock as bookmark(), so a recapture is later than everything this generator
    // has captured before.
    clockMs_ += uniform(1000, 60000);
    b.capturedAt = QDateTime::fromMSecsSinceEpoch(clockMs_, Qt::UTC);
    return b;
}

QStringList LibraryGenerator::fill(Database& db, int count, int batchSize)
{
    seedCategories(db);
    QStringList ids;
    ids.reserve(count);
    while (count > 0) {
        // With 2500 posts and a batch size of 1000 the batches are 1000, 1000 and 500. batchSize
        // must be positive, or count never reaches zero.
        const int n = std::min(count, batchSize);
        const QList<Bookmark> batch = enrichedBookmarks(n);
        db.upsert(batch);
        for (const Bookmark& b : batch)
            ids << b.id;
        count -= n;
    }
    return ids;
}

}   // namespace tallowpin::bench
