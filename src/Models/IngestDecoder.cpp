/*
 * Turns ingest JSON text into records in one forward pass, with no document tree in between. Small
 * readers for texts, numbers, lists and nested records fill one field each and note a wrong type
 * in a FieldFaults set; the object readers dispatch on the key and turn leftover faults into a
 * mismatch, which climbs to readPayload and refuses the text. decode() keeps the posts. outline()
 * runs the same readers but only counts posts and notes where their list opens, so that readPost()
 * can later decode them one by one from text already accepted.
 */
#include "Models/IngestDecoder.h"

#include "Models/JsonReader.h"

#include <cstdint>

namespace tallowpin::IngestDecoder {

namespace {

using Outcome = JsonReader::Outcome;

// The fields of one object whose latest value had the wrong type, one bit per field. A later value of the
// right type (or null) under the same key clears its bit again.
class FieldFaults {
public:
    // Called after each read of a field, good or bad, so the last value of a repeated key decides.
    // With "likes":"x" and then "likes":5, bit 6 is set by the text and cleared by the number, and
    // the post is accepted with 5.
    void record(int field, Outcome outcome)
    {
        if (outcome == Outcome::mismatch)
            bits_ |= std::uint32_t(1) << field;
        else
            bits_ &= ~(std::uint32_t(1) << field);
    }
    bool any() const { return bits_ != 0; }

private:
    std::uint32_t bits_ = 0;
};

// `kept`: read even where the reader only checks (see outline()).
void readString(JsonReader& r, std::optional<QString>& field, FieldFaults& faults, int bit, bool kept = false)
{
    QString value;
    const Outcome outcome = kept ? r.keptString(value) : r.string(value);
    if (outcome == Outcome::value)
        field = std::move(value);
    else if (outcome == Outcome::null)
        field.reset();
    // On a mismatch the field keeps its earlier value; that does no harm, because the bit set here
    // refuses the object unless a later value replaces the field.
    faults.record(bit, outcome);
}

void readInteger(JsonReader& r, std::optional<qint64>& field, FieldFaults& faults, int bit)
{
    qint64 value = 0;
    const Outcome outcome = r.integer(value);
    if (outcome == Outcome::value)
        field = value;
    else if (outcome == Outcome::null)
        field.reset();
    faults.record(bit, outcome);
}

void readBool(JsonReader& r, std::optional<bool>& field, FieldFaults& faults, int bit)
{
    bool value = false;
    const Outcome outcome = r.boolean(value);
    if (outcome == Outcome::value)
        field = value;
    else if (outcome == Outcome::null)
        field.reset();
    faults.record(bit, outcome);
}

// A nested record read by `read(reader, record) -> Outcome`.
template <typename T, typename Read>
void readRecord(JsonReader& r, std::optional<T>& field, FieldFaults& faults, int bit, Read read)
{
    // Read into a fresh record, so a repeated key replaces the earlier record instead of merging
    // with it: "author":{"name":"A"} followed by "author":{"handle":"b"} leaves an author with a
    // handle and no name.
    T value;
    const Outcome outcome = read(r, value);
    if (outcome == Outcome::value)
        field = std::move(value);
    else if (outcome == Outcome::null)
        field.reset();
    faults.record(bit, outcome);
}

// A list of records; a null element is a wrong type like any other.
template <typename T, typename Read>
void readList(JsonReader& r, std::optional<QList<T>>& field, FieldFaults& faults, int bit, Read read)
{
    // Collected apart from the field, so that a repeated list replaces the earlier one and a list
    // that fails midway leaves no partial result.
    QList<T> items;
    const Outcome outcome = r.array([&] {
        T item;
        if (read(r, item) != Outcome::value)
            return false;
        items.append(std::move(item));
        return true;
    });
    if (outcome == Outcome::value)
        field = std::move(items);
    else if (outcome == Outcome::null)
        field.reset();
    faults.record(bit, outcome);
}

// Makes an object that was read to its end a mismatch when one of its fields still has a fault.
// Other outcomes pass unchanged, so a null record stays null and empties its field in readRecord.
Outcome finish(Outcome outcome, const FieldFaults& faults)
{
    return outcome == Outcome::value && faults.any() ? Outcome::mismatch : outcome;
}

// Each known key needs a bit of its own: with a shared bit, a good value under one key would clear
// the fault of another.
Outcome readAuthor(JsonReader& r, IngestAuthor& a)
{
    FieldFaults faults;
    const Outcome outcome = r.object([&](QByteArrayView key) {
        if (key == "id")
            readString(r, a.id, faults, 0);
        else if (key == "name")
            readString(r, a.name, faults, 1);
        else if (key == "handle")
            readString(r, a.handle, faults, 2);
        else if (key == "avatar")
            readString(r, a.avatar, faults, 3);
        else
            r.skip();
    });
    return finish(outcome, faults);
}

Outcome readMedia(JsonReader& r, IngestMedia& m)
{
    FieldFaults faults;
    const Outcome outcome = r.object([&](QByteArrayView key) {
        if (key == "type")
            readString(r, m.type, faults, 0);
        else if (key == "url")
            readString(r, m.url, faults, 1);
        else if (key == "video")
            readString(r, m.video, faults, 2);
        else if (key == "width")
            readInteger(r, m.width, faults, 3);
        else if (key == "height")
            readInteger(r, m.height, faults, 4);
        else if (key == "alt")
            readString(r, m.alt, faults, 5);
        else
            r.skip();
    });
    return finish(outcome, faults);
}

Outcome readLink(JsonReader& r, IngestLink& l)
{
    FieldFaults faults;
    const Outcome outcome = r.object([&](QByteArrayView key) {
        if (key == "short")
            readString(r, l.shortLink, faults, 0);
        else if (key == "expanded")
            readString(r, l.expanded, faults, 1);
        else if (key == "display")
            readString(r, l.display, faults, 2);
        else
            r.skip();
    });
    return finish(outcome, faults);
}

Outcome readQuoted(JsonReader& r, IngestQuoted& q)
{
    FieldFaults faults;
    const Outcome outcome = r.object([&](QByteArrayView key) {
        if (key == "id")
            readString(r, q.id, faults, 0);
        else if (key == "url")
            readString(r, q.url, faults, 1);
        else if (key == "text")
            readString(r, q.text, faults, 2);
        else if (key == "author")
            readRecord(r, q.author, faults, 3, readAuthor);
        else if (key == "media")
            readList(r, q.media, faults, 4, readMedia);
        else
            r.skip();
    });
    return finish(outcome, faults);
}

// Reads one post for decode(), outline() and readPost() alike, which keeps the three in agreement
// about what a valid post is. The bits 0 to 14 are distinct and must stay below 32, the width of
// the fault set.
Outcome readBookmark(JsonReader& r, IngestBookmark& b)
{
    FieldFaults faults;
    std::optional<QString> id;
    const Outcome outcome = r.object([&](QByteArrayView key) {
        // The first letter narrows the comparisons to at most three per key; an empty key takes 0
        // and matches no case. A new key must go under its own first letter.
        switch (key.size() > 0 ? key[0] : 0) {
        case 'i':
            // The id is read as kept because outline() tests its characters even while the reader
            // only checks texts.
            if (key == "id")
                return readString(r, id, faults, 0, true);
            break;
        case 'u':
            if (key == "url")
                return readString(r, b.url, faults, 1);
            break;
        case 't':
            if (key == "text")
                return readString(r, b.text, faults, 2);
            break;
        case 'l':
            if (key == "lang")
                return readString(r, b.lang, faults, 3);
            if (key == "likes")
                return readInteger(r, b.likes, faults, 6);
            if (key == "links")
                return readList(r, b.links, faults, 12, readLink);
            break;
        case 'c':
            if (key == "createdAt")
                return readString(r, b.createdAt, faults, 4);
            if (key == "capturedAt")
                return readString(r, b.capturedAt, faults, 5);
            break;
        case 'r':
            if (key == "reposts")
                return readInteger(r, b.reposts, faults, 7);
            if (key == "replies")
                return readInteger(r, b.replies, faults, 8);
            break;
        case 'v':
            if (key == "views")
                return readInteger(r, b.views, faults, 9);
            break;
        case 'a':
            if (key == "author")
                return readRecord(r, b.author, faults, 10, readAuthor);
            break;
        case 'm':
            if (key == "media")
                return readList(r, b.media, faults, 11, readMedia);
            break;
        case 'q':
            if (key == "quoted")
                return readRecord(r, b.quoted, faults, 13, readQuoted);
            break;
        case 'p':
            if (key == "partial")
                return readBool(r, b.partial, faults, 14);
            break;
        }
        // Reached only by unknown keys, since each known key returns above. The value still has to
        // be passed over before the next key can be read.
        r.skip();
    });
    // A null post comes back as null here, which readList and outline() refuse like a wrong type.
    if (outcome != Outcome::value)
        return outcome;
    // The id is required: missing or null fails the post.
    if (faults.any() || !id)
        return Outcome::mismatch;
    // Held in an optional until now because the id of the record is a plain text that could not
    // tell a missing id from an empty one. An empty id is accepted.
    b.id = std::move(*id);
    return Outcome::value;
}

void readRemovals(JsonReader& r, std::optional<QList<QString>>& field, FieldFaults& faults, int bit)
{
    QList<QString> ids;
    const Outcome outcome = r.array([&] {
        QString id;
        // Kept even in a check-only pass, since outline() returns the removals themselves.
        if (r.keptString(id) != Outcome::value)
            return false;
        ids.append(std::move(id));
        return true;
    });
    if (outcome == Outcome::value)
        field = std::move(ids);
    else if (outcome == Outcome::null)
        field.reset();
    faults.record(bit, outcome);
}

// Reads the top level of a payload; `bookmarks(faults)` reads the value of every "bookmarks" member (and
// records its fault under bit 0). True when the whole text is a payload.
template <typename Bookmarks>
bool readPayload(JsonReader& r, std::optional<QList<QString>>& removals, Bookmarks bookmarks)
{
    FieldFaults faults;
    const Outcome outcome = r.object([&](QByteArrayView key) {
        if (key == "bookmarks")
            bookmarks(faults);
        else if (key == "removals")
            readRemovals(r, removals, faults, 1);
        else
            r.skip();
    });
    // Three things must hold: the top level is an object, neither list has a fault left, and
    // nothing but the end of the text follows the object.
    return outcome == Outcome::value && !faults.any() && r.atEnd();
}

}   // namespace

// The one test for leaving out an id, shared by decode(), outline() and IngestParts::next(). The
// count from outline() tells next() when the last kept post is out, so all of them must judge an
// id alike.
bool usableId(const QString& id)
{
    // A NUL inside an id would be cut off where the store binds it, so the id would name another post
    // ("a\u0000b" stored as "a").
    return !id.contains(QChar(0));
}

std::optional<IngestPayload> decode(QByteArrayView json)
{
    JsonReader r(json);
    IngestPayload payload;
    const bool decoded = readPayload(
        r, payload.removals, [&](FieldFaults& faults) { readList(r, payload.bookmarks, faults, 0, readBookmark); });
    if (!decoded)
        return std::nullopt;
    // Such a post or removal is left out of the payload.
    const auto unusable = [](const QString& id) { return !usableId(id); };
    // Runs after the whole text was accepted, so an unusable id drops one post and not the
    // payload. A list that loses all its posts stays present and empty, which differs from no
    // list.
    if (payload.bookmarks)
        payload.bookmarks->removeIf([&](const IngestBookmark& b) { return unusable(b.id); });
    if (payload.removals)
        payload.removals->removeIf(unusable);
    return payload;
}

std::optional<Outline> outline(QByteArrayView json)
{
    // The texts of the posts are checked, not made: only the ids and the removals are kept.
    JsonReader r(json);
    r.setCheckOnly(true);
    Outline found;
    const bool decoded = readPayload(r, found.removals, [&](FieldFaults& faults) {
        // Taken before the list is read, so it may point at white space in front of the bracket;
        // IngestParts::read skips that before stepping inside.
        const qsizetype at = r.position() - json.data();
        // Counted anew for each "bookmarks" member: with a list of three posts and then one of
        // two, the result is 2 and the offset of the second list.
        qsizetype posts = 0;
        // Every post is read, as decode() would read it, and dropped at once.
        const Outcome outcome = r.array([&] {
            IngestBookmark post;
            if (readBookmark(r, post) != Outcome::value)
                return false;
            // A post with an unusable id is left out of the count but does not fail the list.
            if (usableId(post.id))
                ++posts;
            return true;
        });
        if (outcome == Outcome::value) {
            found.bookmarksAt = at;
            found.posts = posts;
        } else if (outcome == Outcome::null) {
            found.bookmarksAt.reset();
            found.posts = 0;
        }
        faults.record(0, outcome);
    });
    if (!decoded)
        return std::nullopt;
    // The same filter as in decode(), so both give equal removals.
    if (found.removals)
        found.removals->removeIf([](const QString& id) { return !usableId(id); });
    return found;
}

qsizetype readPost(QByteArrayView json, qsizetype at, IngestBookmark& post,
                   const std::function<void(qsizetype)>& consumed)
{
    // The reader starts in the middle of the text, so its pointers are turned back into offsets
    // from the start of `json`, for the callback and for the result.
    JsonReader r(json.data() + at, json.data() + json.size());
    if (consumed)
        r.setOnConsumed([&](const char* upTo) { consumed(upTo - json.data()); });
    // Absent keys leave their fields untouched, so values from an earlier use of `post` would
    // otherwise remain.
    post = IngestBookmark();
    // The outcome is not looked at: the caller must pass text that outline() accepted, at the
    // start of a post.
    readBookmark(r, post);
    return r.position() - json.data();
}

}   // namespace tallowpin::IngestDecoder
