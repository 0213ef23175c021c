/*
 * Checks that long post texts survive being stored, indexed, merged and read back, whether the
 * reader asks for the whole text or only its beginning. The tests write through `db` and then
 * compare bytes read over a separate raw connection to the same file, so a fault shared by the
 * writer and its own reader still shows. Two columns are followed: `bookmark.text`, which keeps
 * the post as it came, and `bookmark_fts.text`, which may be cleaned and carries the note.
 * Expected values come from encoding the whole text at once. Some tests end by comparing the index
 * with the posts and running an integrity check.
 */
#include "BookmarkFixtures.h"
#include "Database/BookmarkWriter.h"
#include "Database/Database.h"
#include "Database/UpsertResult.h"
#include "Models/BookmarkQuery.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class LongTexts : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so ids such as `long1` can be used again in
    // another test without meeting older rows.
    void SetUp() override
    {
        path = folder.filePath("tallowpin.sqlite");
        db = std::make_unique<Database>(path);
        seedCategory(*db);
    }

    // The bytes of one text column of the row `sql` selects for `id`, as stored.
    QByteArray storedBytes(const char* sql, const QString& id)
    {
        // A connection of its own sees only what `db` has committed, so a write left in an open
        // transaction would not be found here.
        RawFile raw(path);
        sqlite3_stmt* st = nullptr;
        // Stays empty when the statement fails to prepare, when no row has the id and when the
        // column is NULL. A comparison with a non-empty text then fails instead of crashing.
        QByteArray bytes;
        if (sqlite3_prepare_v2(raw.handle(), sql, -1, &st, nullptr) == SQLITE_OK) {
            const QByteArray key = id.toUtf8();
            // SQLite is told to copy the key, because `key` goes out of scope before the statement
            // is finalized.
            sqlite3_bind_text(st, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
            // Taken as a blob with its byte count, so a NUL inside the stored value would show up
            // instead of ending it. The bytes are copied because SQLite's pointer is only good
            // until the statement is finalized.
            if (sqlite3_step(st) == SQLITE_ROW)
                bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
        }
        // Does nothing for the null statement that a failed prepare leaves.
        sqlite3_finalize(st);
        return bytes;
    }

    // Gives the ids the full-text index finds, sorted as text and joined by commas, or an empty
    // string for no match. `words` goes straight into an SQL literal, so it must not contain a
    // single quote.
    QString matching(const QString& words)
    {
        RawFile raw(path);
        return raw
            .rows(QStringLiteral("SELECT id FROM bookmark_fts WHERE bookmark_fts MATCH '%1' ORDER BY id").arg(words))
            .join(QLatin1Char(','));
    }

    // Whether some statement of the connection still holds a long bound value.
    bool someStatementHoldsALongValue()
    {
        bool holds = false;
        // Walks all prepared statements of the connection, including those kept for reuse. One
        // that still had a post's text bound would keep that memory for as long as it is kept.
        for (sqlite3_stmt* s = sqlite3_next_stmt(db->handle(), nullptr); s; s = sqlite3_next_stmt(db->handle(), s)) {
            char* expanded = sqlite3_expanded_sql(s);
            // The expansion puts bound values into the SQL, so a long one makes the result long.
            // SQLite returns null when the expansion is too large or memory runs out; that counts
            // as holding one, and the order of the tests keeps `strlen` away from the null.
            holds = holds || !expanded || std::strlen(expanded) >= 4096;
            sqlite3_free(expanded);
        }
        return holds;
    }

    // Declared before `db` so that it is destroyed after it: the database is closed before the
    // folder goes.
    TempFolder folder;
    QString path;
    std::unique_ptr<Database> db;
};

// `words` again and again up to `bytes` bytes of UTF-8 (at most).
QString filled(const QString& words, qsizetype bytes)
{
    // Counted in UTF-8 bytes, not in QString's units. `words` must not be empty, or a step of 0
    // would keep the loop below from ending.
    const qsizetype step = words.toUtf8().size();
    QString text;
    // Enough in UTF-16 units too, since a unit never takes less than one byte in UTF-8.
    text.reserve(bytes);
    // Only whole repetitions are added. With the 20 bytes of "design light studio " and a limit of
    // 50, it stops after two, at 40 bytes, because a third would make 60.
    for (qsizetype written = 0; written + step <= bytes; written += step)
        text += words;
    return text;
}

}   // namespace

// Puts texts around the bound through the one-post list, the cut read and the whole read. Both cut
// reads must give the same beginning and set `textCut` exactly when something was left out.
TEST_F(LongTexts, TheListAndTheEnrichmentReadALongTextCutAndTheWholeTextIsReadWhenAsked)
{
    struct Case {
        const char* name;
        QString text;
        bool cut;
    };
    const qsizetype above = Bookmark::cutTextAbove;
    // Three-byte characters laid so that the cut falls inside one of them.
    const QString straddling = QStringLiteral("ab") + filled(QStringLiteral("\u65e5"), above + 30);
    // The bound itself still counts as short: `above` bytes are read whole, `above + 1` bytes are
    // cut. The multi-byte cases make the byte count differ from the QString length, so a limit
    // applied to the wrong one would show.
    const Case cases[] = {
        {"a short text", QStringLiteral("A post about chairs"), false},
        {"exactly at the bound", QString(above, QLatin1Char('a')), false},
        {"one byte over the bound", QString(above + 1, QLatin1Char('b')), true},
        {"ASCII words", filled(QStringLiteral("design light studio "), 3 * above) + QStringLiteral("lastword"), true},
        {"a cut inside a character", straddling, true},
        {"characters of four bytes", filled(QStringLiteral("\U0001F600 "), 2 * above), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("long%1").arg(++n);
        // The second argument grows with `n`, which is what puts the newest post first in the
        // one-post page fetched below.
        Bookmark post = incomingBookmark(id, 1700000000 + n);
        post.text = c.text;
        ASSERT_EQ(db->upsert({post}).insertedIds, QStringList{id});

        BookmarkQuery page;
        page.limit = 1;
        const QList<Bookmark> listed = db->fetch(page);
        ASSERT_EQ(listed.size(), 1);
        ASSERT_EQ(listed.front().id, id);
        const std::optional<Bookmark> enriched = db->fetchOne(id, Database::TextRead::cut);
        ASSERT_TRUE(enriched);
        for (const Bookmark& read : {listed.front(), *enriched}) {
            EXPECT_EQ(read.textCut, c.cut);
            if (!c.cut) {
                EXPECT_EQ(read.text, c.text);
                continue;
            }
            // The beginning of the text, whole characters only, within the bound.
            const QByteArray bytes = read.text.toUtf8();
            EXPECT_LE(bytes.size(), Bookmark::cutTextKeeps);
            // A UTF-8 character has at most four bytes, so stepping back out of a split one gives
            // up three at most. The length therefore lies between `cutTextKeeps - 3` and
            // `cutTextKeeps`.
            EXPECT_GT(bytes.size(), Bookmark::cutTextKeeps - 4);
            EXPECT_TRUE(c.text.startsWith(read.text));
            // A high surrogate at the end would be the first half of a pair whose second half was
            // cut away.
            EXPECT_FALSE(read.text.isEmpty() || read.text.back().isHighSurrogate());
            // A lone surrogate has no UTF-8 form and would not come back from the round trip.
            EXPECT_EQ(QString::fromUtf8(bytes), read.text);
            // Everything else as a whole read gives it.
            Bookmark whole = db->fetchOne(id).value();
            EXPECT_FALSE(whole.textCut);
            // With these two fields made equal, the comparison below covers the remaining ones and
            // fails if the cut read skipped or changed any.
            whole.text = read.text;
            whole.textCut = true;
            EXPECT_EQ(read, whole);
        }
        // What needs the whole text reads it, byte for byte.
        EXPECT_EQ(db->fetchOne(id)->text, c.text);
        EXPECT_EQ(db->wholeText(id), std::optional<QString>(c.text));
        EXPECT_EQ(storedBytes("SELECT text FROM bookmark WHERE id = ?", id), c.text.toUtf8());
    }
    // An unknown id gives no value at all, which a caller can tell from a post whose text is
    // empty.
    EXPECT_EQ(db->wholeText(QStringLiteral("gone")), std::nullopt);
    // Only the fourth case has this word, and it stands at the very end, far past the cut. Finding
    // it shows that the index was built from the whole text.
    EXPECT_EQ(matching(QStringLiteral("lastword")), QStringLiteral("long4"));
}

// A post read cut has lost the end of its text, so storing it would shorten the row for good. Both
// ways of writing must refuse it and leave the row and its index entry alone.
TEST_F(LongTexts, APostReadCutIsNeverWrittenBackAndLeavesTheStoredTextAsItIs)
{
    const QString text =
        filled(QStringLiteral("design light studio "), 2 * Bookmark::cutTextAbove) + QStringLiteral("lastword");
    Bookmark post = incomingBookmark(QStringLiteral("long"));
    post.text = text;
    db->upsert({post});
    // Taken before the refused writes, as the state they have to leave behind.
    const QByteArray stored = storedBytes("SELECT text FROM bookmark WHERE id = ?", post.id);
    const QByteArray indexed = storedBytes("SELECT text FROM bookmark_fts WHERE id = ?", post.id);

    Bookmark cut = db->fetchOne(post.id, Database::TextRead::cut).value();
    ASSERT_TRUE(cut.textCut);
    // A changed field besides the text: if a refused write went through in part, the like count
    // would tell.
    cut.likes = 99;
    EXPECT_THROW(db->upsert({cut}), DatabaseError);
    // Refused under an unknown id as well, where no stored text would be overwritten: it is the
    // `textCut` mark that counts, not whether the row exists.
    cut.id = QStringLiteral("new");
    EXPECT_THROW(db->upsert({cut}), DatabaseError);
    // The batch call does not throw for this. It reports the failure in the outcome of the batch
    // concerned, so callers must look at `ok()`.
    const QList<StoreResult<UpsertResult>> outcomes = db->upsertBatches({{cut}});
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_FALSE(outcomes.front().ok());

    EXPECT_EQ(db->allIds(), QStringList{post.id});
    EXPECT_EQ(db->fetchOne(post.id)->likes, post.likes);
    EXPECT_EQ(storedBytes("SELECT text FROM bookmark WHERE id = ?", post.id), stored);
    EXPECT_EQ(storedBytes("SELECT text FROM bookmark_fts WHERE id = ?", post.id), indexed);
    RawFile raw(path);
    EXPECT_EQ(integrity(raw), "ok");
}

// Here `post` still shares its text with the batch while the batch is written, so the writer may
// give up its own hold but must not touch the shared characters.
TEST_F(LongTexts, ALoneBatchThatLetsGoOfItsTextsStoresAndIndexesThemByteForByte)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> note;
        QString indexed;   // the full-text row's text
    };
    // Accented letters make bytes and units differ, and the last word shows whether the end of the
    // text arrived.
    const QString words =
        filled(QStringLiteral("caf\u00e9 \u00fcber light "), 2 * Bookmark::cutTextAbove) + QStringLiteral("endmark");
    // Stored and indexed text part ways here. A trailing short link with the space around it stays
    // in the post but is left out of the index, a note is indexed after a line break, and a NUL
    // ends both.
    const Case cases[] = {
        {"nothing to clean", words, std::nullopt, words},
        {"a trailing short link", words + QStringLiteral(" https://t.co/abc \n"), std::nullopt, words},
        {"with a note", words, QStringLiteral("my note"), words + QStringLiteral("\nmy note")},
        {"a NUL character: stored up to it", words + QStringLiteral("\u0000after"), std::nullopt, words},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("long%1").arg(++n);
        Bookmark post = incomingBookmark(id);
        post.text = c.text;
        post.note = c.note;
        QList<QList<Bookmark>> batches{{post}};
        // Moved in, so the call owns the batches and can release each text as it goes.
        const QList<StoreResult<UpsertResult>> outcomes = db->upsertBatches(std::move(batches));
        ASSERT_EQ(outcomes.size(), 1);
        ASSERT_TRUE(outcomes.front().ok());
        EXPECT_EQ(outcomes.front().value->insertedIds, QStringList{id});

        QByteArray written = c.text.toUtf8();
        // Cuts at the first NUL; without one, `indexOf` gives -1 and the full size leaves the
        // bytes as they are.
        written.truncate(written.indexOf('\0') >= 0 ? written.indexOf('\0') : written.size());
        EXPECT_EQ(storedBytes("SELECT text FROM bookmark WHERE id = ?", id), written);
        EXPECT_EQ(storedBytes("SELECT text FROM bookmark_fts WHERE id = ?", id), c.indexed.toUtf8());
        EXPECT_FALSE(someStatementHoldsALongValue());
        // The caller's own copy is untouched.
        EXPECT_EQ(post.text, c.text);
        // Apart from a text ended by a NUL, the post must read back equal to what was handed in.
        Bookmark expected = post;
        expected.text = QString::fromUtf8(written);
        EXPECT_EQ(db->fetchOne(id), expected);

        // Merged again with the same text, in a batch of its own and beside another known post: the
        // index is not written, the text stays.
        const Bookmark beside = incomingBookmark(QStringLiteral("beside%1").arg(n));
        // Stored before the snapshot below, since adding a new post writes to the index and would
        // change what is compared.
        db->upsert({beside});
        RawFile raw(path);
        // The low ids of the FTS5 data table hold a few records about the index as a whole.
        // Rewriting a full-text row changes them, so equal content before and after means the
        // index was left alone.
        const QStringList indexBefore =
            raw.rows("SELECT id, length(block), hex(block) FROM bookmark_fts_data WHERE id < 100");
        // In the NUL case `post` still carries the characters after the NUL, which the stored row
        // lacks. The merge must not take that for a changed text.
        EXPECT_TRUE(db->upsertBatches({{post}}).front().ok());
        EXPECT_TRUE(db->upsertBatches({{post}, {beside}}).front().ok());
        EXPECT_EQ(raw.rows("SELECT id, length(block), hex(block) FROM bookmark_fts_data WHERE id < 100"), indexBefore);
        EXPECT_EQ(storedBytes("SELECT text FROM bookmark WHERE id = ?", id), written);
    }
    // Two long new posts in one batch, and in two batches of one group.
    Bookmark first = incomingBookmark(QStringLiteral("first"));
    // Each of the four texts ends in a word of its own, so a search tells which post got which
    // text if the writer mixes them up.
    first.text = words + QStringLiteral(" firstword");
    Bookmark second = incomingBookmark(QStringLiteral("second"));
    second.text = words + QStringLiteral(" secondword");
    EXPECT_TRUE(db->upsertBatches({{first, second}}).front().ok());
    Bookmark third = incomingBookmark(QStringLiteral("third"));
    third.text = words + QStringLiteral(" thirdword");
    Bookmark fourth = incomingBookmark(QStringLiteral("fourth"));
    fourth.text = words + QStringLiteral(" fourthword");
    const QList<StoreResult<UpsertResult>> group = db->upsertBatches({{third}, {fourth}});
    EXPECT_TRUE(group[0].ok() && group[1].ok());
    for (const Bookmark* post : {&first, &second, &third, &fourth}) {
        EXPECT_EQ(db->wholeText(post->id), std::optional<QString>(post->text));
        EXPECT_EQ(storedBytes("SELECT text FROM bookmark_fts WHERE id = ?", post->id), post->text.toUtf8());
    }
    EXPECT_EQ(matching(QStringLiteral("firstword")), QStringLiteral("first"));
    EXPECT_EQ(matching(QStringLiteral("secondword")), QStringLiteral("second"));
    EXPECT_EQ(matching(QStringLiteral("fourthword")), QStringLiteral("fourth"));
    // Comes only from the short link that was cleaned off, so the index must not know it.
    EXPECT_EQ(matching(QStringLiteral("abc")), QString());
    RawFile raw(path);
    EXPECT_EQ(integrity(raw), "ok");
    // Full-text rows and posts must pair up by rowid, with none missing and none left over.
    EXPECT_EQ(fullTextRowids(raw), postRowids(raw));
}

// A text let go of is encoded a part of a few million characters at a time: the bytes are those of the
// whole text's encoding wherever the parts end, a text held alone is emptied, one shared keeps its other
// holder's copy, and the room for the worst case is given back.
TEST_F(LongTexts, ATextLetGoOfIsEncodedInPartsToTheBytesOfTheWholeText)
{
    // 4194304 UTF-16 units. The cases below place their edges by this value, so they test the
    // seams only as long as it matches the part length the writer uses.
    constexpr qsizetype part = qsizetype(4) << 20;
    const QString pair = QStringLiteral("\U0001F600");
    // One unit short of a part, so whatever follows begins on the part's last unit. A pair
    // appended here has its high half at index 4194303 and its low half at 4194304, in the next
    // part.
    const QString a = QString(part - 1, QLatin1Char('a'));
    // Lone halves are no valid text, yet they must be encoded as `toUtf8` does it for the whole
    // string. A half at a seam must neither be joined to a neighbour it does not belong to nor be
    // dropped.
    const struct Case {
        const char* name;
        QString text;
    } cases[] = {
        {"empty", QString()},
        {"short", QStringLiteral("caf\u00e9 \u00fcber")},
        {"ASCII over three parts", QString(2 * part + 123, QLatin1Char('b'))},
        {"a pair across the end of a part", a + pair + QStringLiteral("tail")},
        {"a pair at the end of the text", a + pair},
        {"a lone high half ending a part", a + QChar(0xD800) + QStringLiteral("next")},
        {"a lone low half beginning a part", a + QLatin1Char('a') + QChar(0xDC00) + QStringLiteral("next")},
        {"a lone high half ending the text", a + QChar(0xD800)},
        {"four-byte characters over two parts", pair.repeated(part / 2 + 3)},
        {"two- and three-byte characters over two parts", QStringLiteral("\u00e9\u20ac").repeated(part / 2 + 1)},
        {"a NUL in a later part: up to it", a + QStringLiteral("aa\u0000after")},
        {"a NUL first", QStringLiteral("\u0000after")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray expected = c.text.toUtf8();
        if (const qsizetype nul = expected.indexOf('\0'); nul >= 0)
            expected.truncate(nul);

        // Built from the raw characters to get a buffer of its own; a plain copy of `c.text` would
        // share it. An empty string has no buffer to own, hence the second condition below.
        QString alone(c.text.constData(), c.text.size());
        ASSERT_TRUE(alone.isDetached() || alone.isEmpty());
        const QByteArray bytes = BookmarkWriter::bytesLettingGoOf(alone);
        // Compared inside EXPECT_TRUE so that a mismatch does not print millions of characters.
        EXPECT_TRUE(bytes == expected);
        EXPECT_TRUE(alone.isEmpty());
        // A UTF-16 unit can need three bytes. The 8388731 ASCII units of the three-part case would
        // call for 25166193 bytes of room but fill only a third of it, and the rest may not stay
        // allocated.
        EXPECT_LE(bytes.capacity(), bytes.size() + 64);

        const QString holder(c.text.constData(), c.text.size());
        // Now two strings share one buffer. Letting go of `shared` must drop only its own hold,
        // which the check of `holder` below confirms.
        QString shared = holder;
        const QByteArray sharedBytes = BookmarkWriter::bytesLettingGoOf(shared);
        EXPECT_TRUE(sharedBytes == expected);
        EXPECT_TRUE(shared.isEmpty());
        EXPECT_TRUE(holder == c.text);
    }
}

// A lone batch whose posts hold their long texts alone (as the endpoint hands them over) stores and
// indexes each byte for byte, whether its full-text row takes the very text or a cleaned one.
TEST_F(LongTexts, ALoneBatchHoldingItsTextsAloneStoresAndIndexesThemByteForByte)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> note;
        QString indexed;   // the full-text row's text
    };
    const QString words = filled(QStringLiteral("caf\u00e9 \u00fcber light "), 2 * Bookmark::cutTextAbove);
    // The pair lies across the end of the first part, as in the test of the encoder above, but
    // here it passes through the database and the index too.
    const QString overParts =
        QString((qsizetype(4) << 20) - 1, QLatin1Char('w')) + QStringLiteral("\U0001F600 endmark");
    const Case cases[] = {
        {"nothing to clean", words + QStringLiteral("endmark"), std::nullopt, words + QStringLiteral("endmark")},
        {"a pair across the end of a part", overParts, std::nullopt, overParts},
        {"a trailing short link", words + QStringLiteral("endmark https://t.co/abc \n"), std::nullopt,
         words + QStringLiteral("endmark")},
        {"with a note", words + QStringLiteral("endmark"), QStringLiteral("my note"),
         words + QStringLiteral("endmark\nmy note")},
        {"a NUL character: stored up to it", words + QStringLiteral("endmark\u0000after"), std::nullopt,
         words + QStringLiteral("endmark")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("alone%1").arg(++n);
        QList<QList<Bookmark>> batches{{incomingBookmark(id)}};
        // A deep copy, which makes the batch the only holder of the text. This is the case in
        // which the writer can really free the memory, unlike the test above where `post` keeps it
        // alive.
        batches[0][0].text = QString(c.text.constData(), c.text.size());
        batches[0][0].note = c.note;
        const QList<StoreResult<UpsertResult>> outcomes = db->upsertBatches(std::move(batches));
        ASSERT_EQ(outcomes.size(), 1);
        ASSERT_TRUE(outcomes.front().ok());
        EXPECT_EQ(outcomes.front().value->insertedIds, QStringList{id});

        QByteArray written = c.text.toUtf8();
        written.truncate(written.indexOf('\0') >= 0 ? written.indexOf('\0') : written.size());
        EXPECT_TRUE(storedBytes("SELECT text FROM bookmark WHERE id = ?", id) == written);
        EXPECT_TRUE(storedBytes("SELECT text FROM bookmark_fts WHERE id = ?", id) == c.indexed.toUtf8());
        EXPECT_FALSE(someStatementHoldsALongValue());
        // All cases contain this word, so the matches grow with each round and only the presence
        // of the current id is checked.
        EXPECT_EQ(matching(QStringLiteral("endmark")).split(QLatin1Char(',')).contains(id), true);
    }
    RawFile raw(path);
    EXPECT_EQ(integrity(raw), "ok");
    EXPECT_EQ(fullTextRowids(raw), postRowids(raw));
}

// Enrichment writes change other columns of the full-text row than the text. They must leave the
// indexed text as it is, yet rebuild it from the whole post when the note changes or the row is
// missing.
TEST_F(LongTexts, TheEnrichmentsWritesKeepALongTextIndexedAsItIsAndIndexWhatTheyChange)
{
    const QString text =
        filled(QStringLiteral("design light studio "), 2 * Bookmark::cutTextAbove) + QStringLiteral("lastword");
    Bookmark post = incomingBookmark(QStringLiteral("long"));
    post.text = text;
    post.note = QStringLiteral("noteword");
    db->upsert({post, incomingBookmark(QStringLiteral("short"))});
    const QByteArray indexed = storedBytes("SELECT text FROM bookmark_fts WHERE id = ?", post.id);
    // The starting point for the checks below: text, line break, note.
    ASSERT_EQ(indexed, (text + QStringLiteral("\nnoteword")).toUtf8());

    // Nothing the index holds changes: its data is not written.
    db->saveEnrichment(post.id, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, EnrichmentStatus::done,
                       std::nullopt, {}, std::nullopt);
    {
        RawFile raw(path);
        const QStringList before = raw.rows("SELECT id, hex(block) FROM bookmark_fts_data WHERE id < 100");
        db->saveEnrichment(post.id, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, EnrichmentStatus::done,
                           std::nullopt, {}, std::nullopt);
        EXPECT_EQ(raw.rows("SELECT id, hex(block) FROM bookmark_fts_data WHERE id < 100"), before);
    }

    // Tags, a summary, recognised text and a transcript are indexed; the text stays indexed as it was.
    db->saveEnrichment(post.id, QStringLiteral("ocrword"), QStringLiteral("design"), 0.9, {QStringLiteral("tagword")},
                       QStringLiteral("summaryword"), EnrichmentStatus::done, QStringLiteral("ai"),
                       {QStringLiteral("visionword")}, std::nullopt);
    db->setTranscript(post.id, QStringLiteral("spokenword"));
    // The other columns have been written by now; a text taken from a cut read would be shorter
    // here.
    EXPECT_EQ(storedBytes("SELECT text FROM bookmark_fts WHERE id = ?", post.id), indexed);
    EXPECT_FALSE(someStatementHoldsALongValue());
    for (const char* word : {"lastword", "noteword", "ocrword", "spokenword", "tagword", "visionword", "summaryword"})
        EXPECT_EQ(matching(QString::fromLatin1(word)), post.id) << word;

    // The row the index holds is the one a whole read builds.
    const Bookmark whole = db->fetchOne(post.id).value();
    // Built from the post as read back whole, so the index row written piece by piece must equal
    // the one built in a single go.
    const Database::FullTextRow row = Database::fullTextRow(whole);
    EXPECT_EQ(storedBytes("SELECT ocr FROM bookmark_fts WHERE id = ?", post.id), row.ocr.toUtf8());
    EXPECT_EQ(storedBytes("SELECT tags FROM bookmark_fts WHERE id = ?", post.id), row.tags.toUtf8());
    EXPECT_EQ(storedBytes("SELECT summary FROM bookmark_fts WHERE id = ?", post.id), row.summary.toUtf8());
    EXPECT_EQ(whole.text, text);

    // A note changes the indexed text: written from the whole post.
    db->setNote(post.id, QStringLiteral("othernote"));
    EXPECT_EQ(storedBytes("SELECT text FROM bookmark_fts WHERE id = ?", post.id),
              (text + QStringLiteral("\nothernote")).toUtf8());
    // The old note must be gone from the index, not just joined by the new one. "othernote" does
    // not match, being a different word.
    EXPECT_EQ(matching(QStringLiteral("noteword")), QString());

    // A post whose full-text row went missing gets it whole again.
    db->execRaw("DELETE FROM bookmark_fts WHERE id = 'long'");
    // Only a tag is passed, but with no row to update, the text and the note have to be indexed
    // again as well.
    db->saveEnrichment(post.id, std::nullopt, std::nullopt, std::nullopt, {QStringLiteral("again")}, std::nullopt,
                       EnrichmentStatus::done, std::nullopt, {}, std::nullopt);
    EXPECT_EQ(storedBytes("SELECT text FROM bookmark_fts WHERE id = ?", post.id),
              (text + QStringLiteral("\nothernote")).toUtf8());
    EXPECT_EQ(matching(QStringLiteral("lastword")), post.id);
    RawFile raw(path);
    EXPECT_EQ(integrity(raw), "ok");
    EXPECT_EQ(fullTextRowids(raw), postRowids(raw));
}
