#pragma once

#include "Models/IngestPayload.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tallowpin {

// The posts of one ingest payload, handed out part by part, so that a large payload never lies decoded all
// at once. Read from JSON text, the whole text is checked first (it is refused exactly where
// IngestPayload::decode refuses it) and each part is decoded only when it is asked for; the text is let go
// with the last part. The removals are decoded whole at once. Concatenated, the parts are the posts of
// IngestPayload::decode, in order.
class IngestParts {
public:
    // From the JSON text of a payload; nothing when it does not decode.
    static std::optional<IngestParts> read(QByteArray json);
    // From a payload decoded beforehand: its posts are one part, whatever their number.
    static IngestParts of(IngestPayload payload);

    const std::optional<QList<QString>>& removals() const { return removals_; }
    // Whether the payload carries a list of posts (empty or not), as IngestPayload::bookmarks would.
    bool hasBookmarks() const { return hasBookmarks_; }
    // All the posts of the payload, those handed out already included.
    qsizetype postCount() const { return postCount_; }
    // True when every post has been handed out.
    bool atEnd() const { return atEnd_; }

    // The next posts, at most `maxPosts` of them where the payload is read from its text (at least one);
    // empty only at the end.
    QList<IngestBookmark> next(qsizetype maxPosts);

private:
    IngestParts() = default;
    void finish();
    void letGoBefore(qsizetype upTo);

    QByteArray text_;                                // the JSON text, until the last part is out
    qsizetype at_ = 0;                               // where the next post of the list starts, or its closing bracket
    qsizetype letGo_ = 0;                            // the text before this has been handed back to the system
    std::optional<QList<IngestBookmark>> decoded_;   // the posts of a payload decoded beforehand
    std::optional<QList<QString>> removals_;
    bool hasBookmarks_ = false;
    qsizetype postCount_ = 0;
    qsizetype handedOut_ = 0;
    bool atEnd_ = true;
};

}   // namespace tallowpin
