#pragma once

#include "Models/Bookmark.h"

#include <QList>

namespace tallowpin::bench {

// Where the heap bytes of a loaded list of posts go, as glibc's allocator holds them (each block with
// its chunk header and rounding). A text or list shared between posts is counted once, in `shared`.
struct PostFootprint {
    double records = 0;        // the list's own array of records (its used part) and the blocks of quoted posts
    double ownTexts = 0;       // the post's own texts: id, address, text, note, media, links, the quoted post
    double derivedTexts = 0;   // summary, recognised text, translation, pivot text, transcript
    double lists = 0;          // the blocks of the media, link, tag and label lists
    double shared = 0;         // texts and lists held by more than one post, counted once
    double spare = 0;          // of the above, capacity allocated beyond the size in use
    qsizetype blocks = 0;      // heap blocks of the posts (besides the array of records)

    double total() const { return records + ownTexts + derivedTexts + lists + shared; }
};

PostFootprint footprintOf(const QList<Bookmark>& posts);

}   // namespace tallowpin::bench
