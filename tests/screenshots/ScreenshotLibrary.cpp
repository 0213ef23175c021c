/*
 * Writes a small, repeatable library into a data folder: a database with categories, posts and two
 * boards, and the picture files that go with them. A table of specs drives it. One pass over the
 * table draws the images and builds the posts in memory, then the posts are upserted, and a second
 * pass writes their media, enrichment and notes onto the stored rows. Boards come last because
 * they refer to posts by id. The returned struct gives the caller the ids of the posts and boards
 * that stand for a particular case.
 */
#include "ScreenshotLibrary.h"

#include "Database/Database.h"
#include "Database/UpsertResult.h"
#include "Media/MediaStore.h"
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

#include <iterator>

namespace tallowpin::screenshots {

namespace {

// A closed port: a fetch that somehow got through would be refused at once, never leave the machine.
const QString nowhere = QStringLiteral("http://127.0.0.1:9/fixture/");

// The table fills this by position and leaves out trailing fields, so the order of the members
// matters: one added in the middle would shift the values after it. Left at its defaults, a spec
// is an English post, already enriched, with an avatar but no image and no category.
struct PostSpec {
    const char* id;
    const char* name;
    const char* handle;
    const char* text;
    int width = 0;   // 0: no image
    int height = 0;
    QRgb from = 0, to = 0;
    const char* category = nullptr;
    bool video = false;
    bool manual = false;
    bool pending = false;
    const char* lang = "en";
    bool unfiled = false;   // enriched, and left unfiled by a classifier that was not sure
    const char* note = nullptr;
    bool avatar = true;   // a picture of the author; false: the initial
};

// Draws a diagonal gradient with a pale circle and a dark bar, placed by fractions of the size.
// For 1600 by 1200 the circle has radius 264 around (1088, 456), and the bar measures 800 by 216
// from (192, 744).
QImage picture(int width, int height, QRgb from, QRgb to)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient fill(0, 0, width, height);
    // The specs' colours have no alpha byte; QColor ignores alpha when built from a QRgb, so they
    // come out opaque.
    fill.setColorAt(0, QColor(from));
    fill.setColorAt(1, QColor(to));
    p.fillRect(image.rect(), fill);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 70));
    // The shorter side sets the radius, so the circle fits wide and tall pictures alike: at 900 by
    // 1600 it is 198.
    const int side = std::min(width, height);
    p.drawEllipse(QPointF(width * 0.68, height * 0.38), side * 0.22, side * 0.22);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRect(QRectF(width * 0.12, height * 0.62, width * 0.5, height * 0.18));
    return image;
}

// A portrait-like avatar: a backdrop, shoulders and a head in the author's own colours.
QImage portrait(QRgb backdrop, QRgb skin, QRgb shirt)
{
    QImage image(200, 200, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient fill(0, 0, 0, 200);
    fill.setColorAt(0, QColor(backdrop).lighter(130));
    fill.setColorAt(1, QColor(backdrop));
    p.fillRect(image.rect(), fill);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(shirt));
    // The centre lies 15 pixels below the lower edge, so only the top of the ellipse, from y 145
    // down, shows as shoulders.
    p.drawEllipse(QPointF(100, 215), 85, 70);
    p.setBrush(QColor(skin));
    p.drawEllipse(QPointF(100, 88), 40, 48);
    p.setBrush(QColor(skin).darker(160));
    // Angles count in sixteenths of a degree, counterclockwise from three o'clock: 180 * 16 gives
    // the upper half of the ellipse, a cap of hair from y 34 to 69 over the head.
    p.drawChord(QRectF(58, 34, 84, 70), 0, 180 * 16);
    return image;
}

}   // namespace

ScreenshotLibrary writeScreenshotLibrary(const QString& dataFolder)
{
    // Deletes everything in the folder, so the path must name one kept for this library alone.
    // Starting empty keeps rows and pictures of an earlier run out of the new one.
    QDir(dataFolder).removeRecursively();
    QDir().mkpath(dataFolder);
    Database db(QDir(dataFolder).filePath(QStringLiteral("tallowpin.sqlite")));
    // Comes before the two categories below, which name design as their parent.
    db.seedDefaultCategoriesIfNeeded();
    // A tree with children under Design.
    const Category typography{QStringLiteral("typography"),
                              QStringLiteral("Typography"),
                              QStringLiteral("textformat"),
                              QStringLiteral("#DB2777"),
                              false,
                              0,
                              QStringLiteral("design")};
    const Category colour{QStringLiteral("colour"),
                          QStringLiteral("Colour"),
                          QStringLiteral("paintpalette.fill"),
                          QStringLiteral("#F472B6"),
                          false,
                          1,
                          QStringLiteral("design")};
    db.saveCategory(typography);
    db.saveCategory(colour);

    // The order carries meaning: a post's position sets its times, counts and portrait, and the
    // first board picks its posts by position. A spec inserted in the middle changes these for the
    // ones after it.
    static const PostSpec specs[] = {
        {"1900000000000000012", "Mira Castell", "miracastell",
         "Spent the weekend redrawing the grid for our editorial pages.\n\nTwelve columns, 8 px baseline, "
         "and the captions finally line up.",
         1600, 1200, 0xF59E0B, 0xEC4899, "design"},
        {"1900000000000000011", "Jonas Weber", "jweber", "Tiny CLI that turns a folder of PNGs into a contact sheet.",
         1080, 1350, 0x0EA5E9, 0x6366F1, "development"},
        {"1900000000000000010", "Ada Lovelace", "ada",
         "A long thread on the history of the difference engine, the people who built it, and why the "
         "machine that was never finished still teaches us how to think about programs: notes, diagrams, "
         "letters and the arguments that went with them.\n\nPart one of six, with sources at the end.\n\n"
         "Part two follows tomorrow.",
         0, 0, 0, 0, "science"},
        {"1900000000000000009", "Studio Nord", "studionord", "New type specimen: Nord Grotesk in nine weights.", 1920,
         1080, 0x111827, 0x4B5563, "typography", false, true},
        {"1900000000000000008", "Lena Ito", "lenaito", "Palette study for the spring collection.", 1200, 1200, 0x10B981,
         0xA7F3D0, "colour"},
        {"1900000000000000007", "Raw Footage", "rawfootage", "Timelapse of the harbour at dawn 🌅", 1280, 720, 0x1E3A8A,
         0xF97316, "entertainment", true},
        {"1900000000000000006", "Kai Brandt", "kbrandt", "ship it\nReleased v2.0 of the contact-sheet tool.", 0, 0, 0,
         0, "development"},
        {"1900000000000000005", "Noor Haddad", "noorh", "Poster series for the film festival, printed in risograph.",
         900, 1600, 0xEF4444, 0xFACC15, "art"},
        {"1900000000000000004", "Market Notes", "marketnotes", "Q3 numbers are in: revenue up 14% on the year.", 2000,
         1000, 0x064E3B, 0x34D399, "finance"},
        {"1900000000000000003", "Theo Park", "theopark", "Just saved this, will read later.", 0, 0, 0, 0, nullptr,
         false, false, true, "en", false, nullptr, false},
        {"1900000000000000002", "Bea Laurent", "bealaurent",
         "Which of these two marks reads better at favicon size?\n\nLeft is the old one, right the redraw.", 1400, 1000,
         0x7C3AED, 0x22D3EE, nullptr, false, false, false, "en", true, "Ask Mira which one the client picked."},
        {"1900000000000000001", "佐藤 花子", "hanako_sato",
         "新しい書体見本ができました。\n\n九つのウェイトで、見出しにも本文にも使えます。", 1200, 900, 0xF43F5E,
         0xFDE68A, "typography", false, false, false, "ja"},
        // Right-to-left posts and mixed ones, older than the rest: the board "Right to left" shows them.
        {"1800000000000000005", "ليلى حداد", "laila_h",
         "ملصق جديد لمهرجان الأفلام، مطبوع بالريزوغراف على ورق معاد تدويره.\n\nالألوان مستوحاة من غروب "
         "الشمس في المدينة القديمة.",
         1200, 1500, 0xB45309, 0xFDBA74, "art", false, false, false, "ar"},
        {"1800000000000000004", "Omar فاروق", "omarf",
         "خط عربي جديد بتسعة أوزان، مناسب للعناوين والنصوص الطويلة على الشاشات الصغيرة والكبيرة. Naskh Sans", 0, 0, 0,
         0, "typography", false, false, false, "ar"},
        {"1800000000000000003", "Sara Klein", "saraklein",
         "Notes from the Cairo trip: the word for design is تصميم and it is on every shop sign in the old town.", 1600,
         1000, 0x0F766E, 0x99F6E4, "design"},
        {"1800000000000000002", "דנה לוי", "danalevi", "לוח השראה לאביב: צבעים רכים, טיפוגרפיה נקייה והרבה אוויר לבן.",
         1000, 1000, 0xA21CAF, 0xF5D0FE, "colour", false, false, false, "he"},
        {"1800000000000000001", "يوسف Studio", "yousef_studio",
         "مرحبا! هذا منشور طويل عن الطباعة العربية الحديثة وكيف تتعامل الخطوط مع الحروف المتصلة على الشاشات "
         "الصغيرة، مع أمثلة من مشاريعنا الأخيرة وملاحظات عن المسافات بين الأسطر والكلمات. Part 1 of 3.",
         0, 0, 0, 0, "typography", false, false, false, "ar"},
    };
    static const QRgb portraits[][3] = {
        {0x93C5FD, 0xF1C7A8, 0x1F2937}, {0xFCA5A5, 0xD9A07A, 0x0F766E}, {0xA7F3D0, 0xF3D2B5, 0x7C2D12},
        {0xFDE68A, 0x8D5A3B, 0x1E3A8A}, {0xC4B5FD, 0xE8B894, 0x374151}, {0xFBCFE8, 0xB07A58, 0x065F46},
    };

    ScreenshotLibrary library;
    // A fixed moment in UTC, so that the stored times come out the same on every run and in every
    // time zone.
    const QDateTime base(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    QList<Bookmark> posts;
    int index = 0;
    for (const PostSpec& spec : specs) {
        Bookmark post;
        post.id = QString::fromLatin1(spec.id);
        post.url = QStringLiteral("https://x.com/%1/status/%2").arg(QString::fromLatin1(spec.handle), post.id);
        // Names and texts hold Japanese, Arabic and Hebrew and are read as UTF-8; ids, handles and
        // language codes are plain ASCII.
        post.text = QString::fromUtf8(spec.text);
        post.lang = QString::fromLatin1(spec.lang);
        // Counted back from the base at 09:00: the first post is written at 07:00 and captured at
        // 09:00, the second at 06:00 and 08:50. Capture thus falls at least two hours after
        // writing, and both times run newest first.
        post.createdAt = base.addSecs(-3600 * (index + 2));
        post.capturedAt = base.addSecs(-600 * index);
        post.author.name = QString::fromUtf8(spec.name);
        post.author.handle = QString::fromLatin1(spec.handle);
        // The integer division comes first, so the result is a multiple of 7: 8400 for the first
        // post, and 1197 for the seventh, where 1200 / 7 gives 171.
        post.likes = 1200 / (index + 1) * 7;
        // Falls from 400 to zero at the eleventh post; max keeps the later ones from going
        // negative.
        post.reposts = 40 * std::max(0, 10 - index);
        post.replies = 3 * index;
        if (spec.avatar) {
            // The author's picture as the enrichment leaves it: a file in the avatar folder, found from
            // the remote address (whose larger rendition is what gets downloaded).
            post.author.avatar =
                nowhere + QStringLiteral("avatars/") + post.author.handle + QStringLiteral("_normal.jpg");
            const QString folder = QDir(dataFolder).filePath(QStringLiteral("Media/_avatars"));
            QDir().mkpath(folder);
            // There are fewer colour sets than posts, so they repeat: the seventh post, at index
            // 6, takes the first set again.
            const QRgb* colours = portraits[index % std::size(portraits)];
            // The base name and the extension come from MediaStore's own functions, so that the
            // file sits under the name the application derives. The JPG format is given outright
            // and does not depend on that extension.
            portrait(colours[0], colours[1], colours[2])
                .save(folder + QLatin1Char('/') + MediaStore::avatarBaseName(post.author.handle) + QStringLiteral(".")
                          + MediaStore::fileExtension(MediaStore::largeAvatarURL(*post.author.avatar)),
                      "JPG", 88);
        }
        if (spec.width > 0) {
            const QString folder = QDir(dataFolder).filePath(QStringLiteral("Media/") + post.id);
            QDir().mkpath(folder);
            const QString path = folder + QStringLiteral("/0.jpg");
            picture(spec.width, spec.height, spec.from, spec.to).save(path, "JPG", 88);
            MediaItem item;
            item.type = spec.video ? QStringLiteral("video") : QStringLiteral("photo");
            item.url = nowhere + post.id + QStringLiteral("-0.jpg");
            // The video has only an address that nothing answers; the picture saved above is its
            // poster.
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
            // A category chosen by hand has neither a confidence nor a decider, because no
            // classifier took part.
            post.categorySource = spec.manual ? QStringLiteral("manual") : QStringLiteral("ai");
            post.aiConfidence = spec.manual ? std::nullopt : std::optional<double>(0.82);
            post.decidedBy = spec.manual ? std::nullopt : std::optional<QString>(QStringLiteral("fm"));
            post.summary = QStringLiteral("A post kept for the review library.");
        }
        // Such a post is done but has no category, so the block above was skipped and its decider
        // and summary are set here.
        if (spec.unfiled) {
            post.decidedBy = QStringLiteral("lowconf");
            post.summary = QStringLiteral("Two versions of a logo compared at a small size.");
            // Like the other single ids in the result, this has room for one post; were two specs
            // to match, the later would win.
            library.unfiledPostId = post.id;
        }
        if (spec.note) {
            post.note = QString::fromUtf8(spec.note);
            library.notedPostId = post.id;
        }
        if (post.lang == QLatin1String("ja"))
            library.japanesePostId = post.id;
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
        // Media is written for pending posts too; only their enrichment and note are passed over.
        db.updateMedia(post.id, post.media);
        if (post.status == EnrichmentStatus::pending)
            continue;
        db.saveEnrichment(post.id, std::nullopt, post.categoryId, post.aiConfidence, post.tags, post.summary,
                          post.status, post.categorySource, {}, post.decidedBy);
        if (post.note)
            db.setNote(post.id, post.note);
    }

    Board board;
    board.id = QStringLiteral("board-spring");
    board.name = QStringLiteral("Spring moodboard");
    board.createdAt = base;
    db.createBoard(board);
    // Positions 0, 4 and 7 are the design, colour and art posts, which all have pictures.
    db.addToBoard(board.id, {library.postIds[0], library.postIds[4], library.postIds[7]});
    library.boardId = board.id;

    Board rightToLeft;
    rightToLeft.id = QStringLiteral("board-rtl");
    rightToLeft.name = QStringLiteral("Right to left");
    rightToLeft.createdAt = base.addSecs(-60);
    db.createBoard(rightToLeft);
    QStringList mixed;
    for (const Bookmark& post : posts) {
        // Picks by id and not by language: the five posts meant here have ids starting with 18,
        // the rest with 19, and one of the five is marked English because it only quotes an Arabic
        // word.
        if (post.id.startsWith(QLatin1String("18")))
            mixed.append(post.id);
    }
    db.addToBoard(rightToLeft.id, mixed);
    library.rightToLeftBoardId = rightToLeft.id;
    return library;
}

}   // namespace tallowpin::screenshots
