#include "Models/IngestParts.h"

#include "Models/IngestDecoder.h"
#include "Platform/HeapPages.h"

#include <algorithm>

namespace tallowpin {

namespace {

qsizetype pastWhiteSpace(const QByteArray& text, qsizetype at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
        ++at;
    return at;
}

}   // namespace

std::optional<IngestParts> IngestParts::read(QByteArray json)
{
    std::optional<IngestDecoder::Outline> outline = IngestDecoder::outline(json);
    if (!outline)
        return std::nullopt;
    IngestParts parts;
    parts.removals_ = std::move(outline->removals);
    parts.hasBookmarks_ = outline->bookmarksAt.has_value();
    parts.postCount_ = outline->posts;
    if (parts.postCount_ > 0) {
        // Just past the opening bracket of the list.
        parts.at_ = pastWhiteSpace(json, *outline->bookmarksAt) + 1;
        parts.text_ = std::move(json);
        parts.atEnd_ = false;
    }
    return parts;
}

IngestParts IngestParts::of(IngestPayload payload)
{
    IngestParts parts;
    parts.removals_ = std::move(payload.removals);
    parts.hasBookmarks_ = payload.bookmarks.has_value();
    parts.postCount_ = payload.bookmarks ? payload.bookmarks->size() : 0;
    if (parts.postCount_ > 0) {
        parts.decoded_ = std::move(payload.bookmarks);
        parts.atEnd_ = false;
    }
    return parts;
}

QList<IngestBookmark> IngestParts::next(qsizetype maxPosts)
{
    QList<IngestBookmark> part;
    if (atEnd_)
        return part;
    if (decoded_) {
        part = std::move(*decoded_);
        finish();
        return part;
    }
    part.reserve(std::min(std::max<qsizetype>(maxPosts, 1), postCount_));
    // The text was checked whole: every element is a post, followed by a comma or the closing bracket.
    while (part.size() < std::max<qsizetype>(maxPosts, 1)) {
        at_ = pastWhiteSpace(text_, at_);
        if (at_ >= text_.size() || text_[at_] == ']') {
            finish();
            break;
        }
        IngestBookmark post;
        at_ = IngestDecoder::readPost(text_, at_, post, [this](qsizetype upTo) { letGoBefore(upTo); });
        letGoBefore(at_);
        if (IngestDecoder::usableId(post.id)) {
            part.append(std::move(post));
            // Posts left out after the last one kept are not read at all.
            if (++handedOut_ == postCount_) {
                finish();
                break;
            }
        }
        at_ = pastWhiteSpace(text_, at_);
        if (at_ < text_.size() && text_[at_] == ',') {
            ++at_;
        } else {
            finish();
            break;
        }
    }
    return part;
}

// The text before `upTo` is never read again: its pages go back to the system now, so that a large text
// and the posts decoded from it are not held in full side by side. Only where the text is this object's
// alone.
void IngestParts::letGoBefore(qsizetype upTo)
{
    constexpr qsizetype step = 1024 * 1024;
    if (upTo - letGo_ < step || !text_.isDetached())
        return;
    HeapPages::discard(text_.constData() + letGo_, upTo - letGo_);
    // Only whole pages are discarded: the page where this ends goes with the next.
    letGo_ = upTo - 4096;
}

void IngestParts::finish()
{
    atEnd_ = true;
    text_ = QByteArray();
    decoded_.reset();
}

}   // namespace tallowpin
