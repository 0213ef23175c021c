#pragma once

// The records tests build: posts, their media, categories and boards, with the few values tests vary
// and fixed defaults for the rest.

#include "Models/Board.h"
#include "Models/Bookmark.h"
#include "Models/Category.h"
#include "Models/MediaItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tallowpin::test {

// The moment test records are dated from: 1 June 2024, 12:00 UTC.
inline QDateTime testMoment()
{
    return QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
}

// Builds a post a setter at a time and hands it over as a `Bookmark`. It starts by @someone
// ("Someone"), at its address under that handle, with no text, captured at `testMoment()`.
class PostBuilder {
public:
    explicit PostBuilder(const QString& id)
    {
        bookmark_.id = id;
        bookmark_.capturedAt = testMoment();
        by(QStringLiteral("someone"), QStringLiteral("Someone"));
    }

    PostBuilder& text(const QString& text)
    {
        bookmark_.text = text;
        return *this;
    }
    // The author, and the post's address under the author's handle.
    PostBuilder& by(const QString& handle, const QString& name)
    {
        bookmark_.author.handle = handle;
        bookmark_.author.name = name;
        bookmark_.url = QStringLiteral("https://x.com/") + handle + QStringLiteral("/status/") + bookmark_.id;
        return *this;
    }
    PostBuilder& capturedAt(const QDateTime& moment)
    {
        bookmark_.capturedAt = moment;
        return *this;
    }
    // Captured `minutes` before `testMoment()`.
    PostBuilder& minutesAgo(int minutes) { return capturedAt(testMoment().addSecs(-60LL * minutes)); }
    // Written at the moment it was captured.
    PostBuilder& createdWhenCaptured()
    {
        bookmark_.createdAt = bookmark_.capturedAt;
        return *this;
    }
    PostBuilder& media(QList<MediaItem> media)
    {
        bookmark_.media = std::move(media);
        return *this;
    }
    PostBuilder& with(const MediaItem& item)
    {
        bookmark_.media.append(item);
        return *this;
    }
    PostBuilder& category(std::optional<QString> categoryId)
    {
        bookmark_.categoryId = std::move(categoryId);
        return *this;
    }
    PostBuilder& lang(std::optional<QString> lang)
    {
        bookmark_.lang = std::move(lang);
        return *this;
    }
    PostBuilder& status(EnrichmentStatus status)
    {
        bookmark_.status = status;
        return *this;
    }

    Bookmark build() const { return bookmark_; }
    operator Bookmark() const { return bookmark_; }

private:
    Bookmark bookmark_;
};

// A post by @someone captured, and written, `minutesAgo` before `testMoment()`: newer posts have
// smaller numbers.
inline Bookmark post(const QString& id, int minutesAgo = 0, const QString& text = QStringLiteral("a post"))
{
    return PostBuilder(id).minutesAgo(minutesAgo).createdWhenCaptured().text(text);
}

// A media item of `type` ("photo", "video" or "animated_gif") whose image is at `url`.
inline MediaItem mediaItem(const QString& type, const QString& url, std::optional<qint64> width = std::nullopt,
                           std::optional<qint64> height = std::nullopt)
{
    MediaItem item;
    item.type = type;
    item.url = url;
    item.width = width;
    item.height = height;
    return item;
}

// A photo at `url`, of `width` by `height` pixels when known.
inline MediaItem photoItem(const QString& url, std::optional<qint64> width = std::nullopt,
                           std::optional<qint64> height = std::nullopt)
{
    return mediaItem(QStringLiteral("photo"), url, width, height);
}

// A video (or with `type` "animated_gif" a GIF) whose poster image is at `poster` and whose file, when
// known, is at `file`.
inline MediaItem videoItem(const QString& poster, std::optional<QString> file,
                           std::optional<qint64> width = std::nullopt, std::optional<qint64> height = std::nullopt,
                           const QString& type = QStringLiteral("video"))
{
    MediaItem item = mediaItem(type, poster, width, height);
    item.video = std::move(file);
    return item;
}

// A category with the folder icon, not a default, grey unless given a colour; no `parent` for the top
// level.
inline Category cat(const QString& id, const QString& name, int sortOrder = 0,
                    std::optional<QString> parent = std::nullopt, const QString& colorHex = QStringLiteral("#9CA3AF"))
{
    return Category{id, name, QStringLiteral("folder"), colorHex, false, sortOrder, std::move(parent)};
}

// A board without a prompt unless given, created at `testMoment()` unless given.
inline Board board(const QString& id, const QString& name, const QDateTime& createdAt = testMoment(),
                   std::optional<QString> prompt = std::nullopt)
{
    return Board{id, name, std::move(prompt), createdAt};
}

}   // namespace tallowpin::test
