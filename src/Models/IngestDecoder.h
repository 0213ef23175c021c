#pragma once

#include "Models/IngestPayload.h"

#include <QByteArrayView>

#include <functional>
#include <optional>

// The one decoder of the ingest format, reading the JSON text straight into the records.
//
// Rules: the top level is an object. A key that is absent or null leaves its field empty (a post's "id" is
// required and may not be null); a known key whose value has another JSON type, or a null element inside a
// list, refuses the whole payload. Unknown keys are ignored but must be valid JSON; keys match exactly, case
// included; of a repeated key the last one counts. A post or a removal whose id holds a NUL character is
// left out, as it cannot name a post of its own.
namespace tallowpin::IngestDecoder {

std::optional<IngestPayload> decode(QByteArrayView json);

// Whether a post or a removal with this id is kept: an id that holds a NUL character is not.
bool usableId(const QString& id);

// What a check of a whole payload found, without keeping its posts.
struct Outline {
    std::optional<QList<QString>> removals;   // decoded whole, as decode() gives them
    std::optional<qsizetype> bookmarksAt;     // where the list of posts that counts opens, when there is one
    qsizetype posts = 0;                      // the posts of that list that decode() keeps
};

// Reads the whole text as decode() does, each post checked and dropped at once (its texts are checked,
// not made): nothing when decode() refuses the text.
std::optional<Outline> outline(QByteArrayView json);

// Reads the post whose value starts at `at` (white space before it allowed) in text that outline() took,
// into `post`; returns where the text goes on after it. `consumed`, when given, hears now and then while a
// long text of the post is read the offset before which the text will not be read again.
qsizetype readPost(QByteArrayView json, qsizetype at, IngestBookmark& post,
                   const std::function<void(qsizetype)>& consumed = {});

}   // namespace tallowpin::IngestDecoder
