/*
 * Checks the JSON text of a library export and the way such a text reaches the disk. A small
 * scanner collects the keys of each object from the raw bytes, since QJsonObject would hand them
 * back sorted whatever their written order. The same bytes are then decoded with IngestPayload to
 * show that an exported library can be read again. The write test checks that a target file is
 * either replaced completely or left as it was.
 */
#include "App/LibraryExport.h"
#include "Models/IngestPayload.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

using namespace tallowpin;

namespace {

// Fills the nested parts of a post so that encoding yields objects at several depths. The text
// holds quotes, a slash and a non-ASCII character, which have to survive encoding and decoding.
Bookmark richPost()
{
    Bookmark b;
    b.id = QStringLiteral("1");
    b.url = QStringLiteral("https://x.com/ada/status/1");
    b.text = QStringLiteral("Zebra \"quotes\" / slash ✓");
    b.lang = QStringLiteral("en");
    b.createdAt = QDateTime(QDate(2018, 10, 10), QTime(20, 19, 24), Qt::UTC);
    b.capturedAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    b.author =
        Author{QStringLiteral("42"), QStringLiteral("Ada"), QStringLiteral("ada"), QStringLiteral("https://pbs/a.jpg")};
    MediaItem video;
    video.type = QStringLiteral("video");
    video.url = QStringLiteral("https://pbs/v.jpg");
    video.video = QStringLiteral("https://video/v.mp4");
    video.width = 1280;
    video.height = 720;
    video.alt = QStringLiteral("clip");
    b.media = {video};
    b.links = {
        LinkItem{QStringLiteral("https://t.co/a"), QStringLiteral("https://a.example/"), QStringLiteral("a.example")}};
    b.quoted = QuotedTweet{QStringLiteral("2"), QStringLiteral("https://x.com/bo/status/2"), QStringLiteral("Q"),
                           Author{std::nullopt, QStringLiteral("Bo"), QStringLiteral("bo"), std::nullopt},
                           QList<MediaItem>{video}};
    b.likes = 10;
    b.views = 1000;
    return b;
}

// Reads the keys of every object of a JSON text in the order they are written, one list per object.
class KeyOrder {
public:
    // Scans the whole text at once, recursing through value(). It needs well-formed JSON, because
    // strings, objects and arrays end only at their closing mark.
    explicit KeyOrder(const QByteArray& text) : text_(text) { value(); }
    std::vector<QStringList> objects;

private:
    void skipSpace()
    {
        while (pos_ < text_.size() && QChar(text_[pos_]).isSpace())
            ++pos_;
    }
    QString string()
    {
        const qsizetype start = ++pos_;
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string. For "id" with its opening quote at 0, start is 1, the loop stops at 3, and the
        // two characters between are returned with pos_ at 4.
        while (text_[pos_] != '"')
            pos_ += text_[pos_] == '\\' ? 2 : 1;
        return QString::fromUtf8(text_.mid(start, pos_++ - start));
    }
    void value()
    {
        skipSpace();
        const char c = text_[pos_];
        if (c == '{') {
            QStringList keys;
            // The slot is reserved before nested objects are scanned, so outer objects come first
            // in the list. An index is kept because nested objects may make the vector reallocate.
            const size_t slot = objects.size();
            objects.emplace_back();
            ++pos_;
            for (skipSpace(); text_[pos_] != '}'; skipSpace()) {
                if (text_[pos_] == ',') {
                    ++pos_;
                    skipSpace();
                }
                keys.append(string());
                skipSpace();
                ++pos_;   // ':'
                value();
            }
            ++pos_;
            objects[slot] = keys;
        } else if (c == '[') {
            ++pos_;
            for (skipSpace(); text_[pos_] != ']'; skipSpace()) {
                if (text_[pos_] == ',')
                    ++pos_;
                else
                    value();
            }
            ++pos_;
        } else if (c == '"') {
            string();
        } else {
            // Numbers, true, false and null end at a delimiter, which is left for the caller's
            // loop to read.
            while (pos_ < text_.size() && !QByteArray(",]} \n\r\t").contains(text_[pos_]))
                ++pos_;
        }
    }

    QByteArray text_;
    qsizetype pos_ = 0;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}   // namespace

TEST(LibraryExport, ThePrettyDocumentListsTheKeysOfEveryObjectInOrderAndDecodesAgain)
{
    const QByteArray bytes = LibraryExport::encode({richPost(), richPost()});
    EXPECT_TRUE(bytes.contains("\n    "));   // indented, one member per line
    const KeyOrder order(bytes);
    // A floor that keeps the loop below from passing on an almost empty list; the objects named
    // here add up to 11.
    ASSERT_GE(order.objects.size(), 10u);   // payload, two posts, their authors, media, links, quotes
    for (const QStringList& keys : order.objects) {
        QStringList sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(keys, sorted);
    }
    EXPECT_EQ(order.objects.front(), QStringList{QStringLiteral("bookmarks")});

    const std::optional<IngestPayload> decoded = IngestPayload::decode(bytes);
    ASSERT_TRUE(decoded && decoded->bookmarks);
    ASSERT_EQ(decoded->bookmarks->size(), 2);
    EXPECT_EQ(decoded->bookmarks->at(0).text, richPost().text);
    EXPECT_FALSE(decoded->removals.has_value());

    const std::optional<IngestPayload> empty = IngestPayload::decode(LibraryExport::encode({}));
    ASSERT_TRUE(empty && empty->bookmarks);
    EXPECT_TRUE(empty->bookmarks->isEmpty());
}

TEST(LibraryExport, WritingReplacesTheFileWholeOrLeavesItAsItWas)
{
    test::TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("tallowpin-library.json"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous content that is longer than the new one");
    old.close();

    ASSERT_TRUE(LibraryExport::writeAtomically(path, "{}"));
    EXPECT_EQ(readAll(path), QByteArray("{}"));

    // A folder that does not exist, and a place nobody may write to: nothing changes.
    EXPECT_FALSE(LibraryExport::writeAtomically(folder.filePath(QStringLiteral("missing/out.json")), "{}"));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(LibraryExport::writeAtomically(folder.path(), "{}"));   // a folder, not a file
    EXPECT_TRUE(QFileInfo(folder.path()).isDir());

    // Root ignores permission bits, so for root the target is a file in /proc that cannot be
    // replaced. For other users the folder loses its write permission while the file keeps its
    // own, so a fallback to writing in place would succeed and be caught here.
    const QString locked = geteuid() == 0 ? QStringLiteral("/proc/version") : path;
    QFile::Permissions permissions = QFileInfo(folder.path()).permissions();
    if (geteuid() != 0)
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray before = readAll(locked);
    // readAll() also returns empty bytes when a file cannot be opened, so two failed reads would
    // compare equal.
    ASSERT_FALSE(before.isEmpty());
    EXPECT_FALSE(LibraryExport::writeAtomically(locked, "{\"bookmarks\":[]}"));
    EXPECT_EQ(readAll(locked), before);
    // Restored so that the temporary folder can be emptied and removed.
    QFile::setPermissions(folder.path(), permissions);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("tallowpin-library.json")});
}
