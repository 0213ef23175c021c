#include "ScreenshotLibrary.h"

#include "Database/Database.h"
#include "Database/UpsertResult.h"
#include "Models/Board.h"
#include "Models/Bookmark.h"
#include "Models/Category.h"
#include "Models/EnrichmentStatus.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace tallowpin::screenshots {

namespace {

// A closed port: a fetch that somehow got through would be refused at once, never leave the machine.
const QString nowhere = QStringLiteral("http://127.0.0.1:9/fixture/");

struct PostSpec {
    const char* id;
    const char* name;
    const char* handle;
    const char* text;
    int width = 0;           // 0: no image
    int height = 0;
    QRgb from = 0, to = 0;
    const char* category = nullptr;
    bool video = false;
    bool manual = false;
    bool pending = false;
};

QImage picture(int width, int height, QRgb from, QRgb to)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient fill(0, 0, width, height);
    fill.setColorAt(0, QColor(from));
    fill.setColorAt(1, QColor(to));
    p.fillRect(image.rect(), fill);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 70));
    const int side = std::min(width, height);
    p.drawEllipse(QPointF(width * 0.68, height * 0.38), side * 0.22, side * 0.22);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRect(QRectF(width * 0.12, height * 0.62, width * 0.5, height * 0.18));
    return image;
}

} // namespace

ScreenshotLibrary writeScreenshotLibrary(const QString& dataFolder)
{
    QDir(dataFolder).removeRecursively();
    QDir().mkpath(dataFolder);
    Database db(QDir(dataFolder).filePath(QStringLiteral("tallowpin.sqlite")));
    db.seedDefaultCategoriesIfNeeded();
    // A tree with children under Design.
    const Category typography{QStringLiteral("typography"), QStringLiteral("Typography"), QStringLiteral("textformat"),
                              QStringLiteral("#DB2777"), false, 0, QStringLiteral("design")};
    const Category colour{QStringLiteral("colour"), QStringLiteral("Colour"), QStringLiteral("paintpalette.fill"),
                          QStringLiteral("#F472B6"), false, 1, QStringLiteral("design")};
    db.saveCategory(typography);
    db.saveCategory(colour);

    static const PostSpec specs[] = {
        {"1900000000000000012", "Mira Castell", "miracastell",
         "Spent the weekend redrawing the grid for our editorial pages. Twelve columns, 8 px baseline.", 1600, 1200,
         0xF59E0B, 0xEC4899, "design"},
        {"1900000000000000011", "Jonas Weber", "jweber", "Tiny CLI that turns a folder of PNGs into a contact sheet.",
         1080, 1350, 0x0EA5E9, 0x6366F1, "development"},
        {"1900000000000000010", "Ada Lovelace", "ada",
         "A long thread on the history of the difference engine, the people who built it, and why the "
         "machine that was never finished still teaches us how to think about programs: notes, diagrams, "
         "letters and the arguments that went with them. Part one of six, with sources at the end.",
         0, 0, 0, 0, "science"},
        {"1900000000000000009", "Studio Nord", "studionord", "New type specimen: Nord Grotesk in nine weights.", 1920,
         1080, 0x111827, 0x4B5563, "typography", false, true},
        {"1900000000000000008", "Lena Ito", "lenaito", "Palette study for the spring collection.", 1200, 1200,
         0x10B981, 0xA7F3D0, "colour"},
        {"1900000000000000007", "Raw Footage", "rawfootage", "Timelapse of the harbour at dawn 🌅", 1280, 720,
         0x1E3A8A, 0xF97316, "entertainment", true},
        {"1900000000000000006", "Kai Brandt", "kbrandt", "ship it", 0, 0, 0, 0, "development"},
        {"1900000000000000005", "Noor Haddad", "noorh", "Poster series for the film festival, printed in risograph.",
         900, 1600, 0xEF4444, 0xFACC15, "art"},
        {"1900000000000000004", "Market Notes", "marketnotes", "Q3 numbers are in: revenue up 14% on the year.", 2000,
         1000, 0x064E3B, 0x34D399, "finance"},
        {"1900000000000000003", "Theo Park", "theopark", "Just saved this, will read later.", 0, 0, 0, 0, nullptr,
         false, false, true},
    };

    ScreenshotLibrary library;
    const QDateTime base(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    QList<Bookmark> posts;
    int index = 0;
    for (const PostSpec& spec : specs) {
        Bookmark post;
        post.id = QString::fromLatin1(spec.id);
        post.url = QStringLiteral("https://x.com/%1/status/%2").arg(QString::fromLatin1(spec.handle), post.id);
        post.text = QString::fromUtf8(spec.text);
        post.lang = QStringLiteral("en");
        post.createdAt = base.addSecs(-3600 * (index + 2));
        post.capturedAt = base.addSecs(-600 * index);
        post.author.name = QString::fromUtf8(spec.name);
        post.author.handle = QString::fromLatin1(spec.handle);
        post.likes = 1200 / (index + 1) * 7;
        post.reposts = 40 * (10 - index);
        post.replies = 3 * index;
        if (spec.width > 0) {
            const QString folder = QDir(dataFolder).filePath(QStringLiteral("Media/") + post.id);
            QDir().mkpath(folder);
            const QString path = folder + QStringLiteral("/0.jpg");
            picture(spec.width, spec.height, spec.from, spec.to).save(path, "JPG", 88);
            MediaItem item;
            item.type = spec.video ? QStringLiteral("video") : QStringLiteral("photo");
            item.url = nowhere + post.id + QStringLiteral("-0.jpg");
            if (spec.video)
                item.video = nowhere + post.id + QStringLiteral("-0.mp4");
            item.width = spec.width;
            item.height = spec.height;
            item.localPath = path;
            post.media = {item};
        }
        if (!spec.pending) {
            post.status = EnrichmentStatus::done;
            post.tags = {QStringLiteral("fixture")};
        }
        if (spec.category) {
            post.categoryId = QString::fromLatin1(spec.category);
            post.categorySource = spec.manual ? QStringLiteral("manual") : QStringLiteral("ai");
            post.aiConfidence = spec.manual ? std::nullopt : std::optional<double>(0.82);
            post.decidedBy = spec.manual ? std::nullopt : std::optional<QString>(QStringLiteral("fm"));
            post.summary = QStringLiteral("A post kept for the review library.");
        }
        if (spec.manual)
            library.manualPostId = post.id;
        if (spec.pending)
            library.pendingPostId = post.id;
        library.postIds.append(post.id);
        posts.append(post);
        ++index;
    }
    db.upsert(posts);
    // The stored rows take the enrichment as written here, as the pipeline would have left it.
    for (const Bookmark& post : posts) {
        db.updateMedia(post.id, post.media);
        if (post.status == EnrichmentStatus::pending)
            continue;
        db.saveEnrichment(post.id, std::nullopt, post.categoryId, post.aiConfidence, post.tags, post.summary,
                          post.status, post.categorySource, {}, post.decidedBy);
    }

    Board board;
    board.id = QStringLiteral("board-spring");
    board.name = QStringLiteral("Spring moodboard");
    board.createdAt = base;
    db.createBoard(board);
    db.addToBoard(board.id, {library.postIds[0], library.postIds[4], library.postIds[7]});
    library.boardId = board.id;
    return library;
}

} // namespace tallowpin::screenshots
