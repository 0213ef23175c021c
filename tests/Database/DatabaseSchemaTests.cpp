/*
 * Opens Database on missing, older, newer and damaged files and checks what the migration steps
 * leave behind. The usual path is to prepare a file with RawFile, open and close Database in a
 * scope of its own, then inspect the file through a new RawFile, which leaves the version as it
 * is. Schemas are compared as lists of text lines, so a changed type, default or column order
 * shows up as a difference.
 */
#include "Database/Database.h"
#include "RawFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace tallowpin;
using tallowpin::test::RawFile;
using tallowpin::test::TempFolder;

namespace {

// Builds a file at `version` from the committed dump of that version (tests/Database/data), a few
// rows of that era included. The dumps were written once from the ladder's own first steps, so an
// edit of an old step cannot change the file it is tested against.
void buildFileAtVersion(const QString& path, int version)
{
    // The macro must be a string literal, because it is joined to the pattern at compile time;
    // version 4 reads "/4.sql" below that folder.
    QFile dump(QStringLiteral(TALLOWPIN_DATABASE_TEST_DATA "/%1.sql").arg(version));
    // ASSERT macros return from the function they stand in, so this helper has to be void, and a
    // failure here ends the helper and not the calling test.
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly)) << dump.fileName().toStdString();
    RawFile raw(path);
    raw.exec(QString::fromUtf8(dump.readAll()));
    // The version is not set here: the dump has to set user_version itself, and a dump under the
    // wrong number is caught before any test relies on it.
    ASSERT_EQ(raw.userVersion(), version);
}

// Each line reads name|type|not null|default|position in the primary key, in table order.
// "text|TEXT|1|''|0" is a NOT NULL text column that defaults to the empty string and is not in the
// key. A column added by a new step belongs at the end, since migrated files get it there too.
const QStringList expectedBookmarkColumns = {
    "id|TEXT|0|NULL|1",
    "url|TEXT|1|NULL|0",
    "text|TEXT|1|''|0",
    "lang|TEXT|0|NULL|0",
    "created_at|REAL|0|NULL|0",
    "captured_at|REAL|1|NULL|0",
    "author_id|TEXT|0|NULL|0",
    "author_name|TEXT|1|''|0",
    "author_handle|TEXT|1|''|0",
    "author_avatar|TEXT|0|NULL|0",
    "media_json|TEXT|1|'[]'|0",
    "links_json|TEXT|1|'[]'|0",
    "quoted_json|TEXT|0|NULL|0",
    "likes|INTEGER|1|0|0",
    "reposts|INTEGER|1|0|0",
    "replies|INTEGER|1|0|0",
    "views|INTEGER|0|NULL|0",
    "has_image|INTEGER|1|0|0",
    "has_video|INTEGER|1|0|0",
    "has_link|INTEGER|1|0|0",
    "category_id|TEXT|0|NULL|0",
    "ai_confidence|REAL|0|NULL|0",
    "tags_json|TEXT|1|'[]'|0",
    "summary|TEXT|0|NULL|0",
    "ocr_text|TEXT|0|NULL|0",
    "note|TEXT|0|NULL|0",
    "status|TEXT|1|'pending'|0",
    "category_source|TEXT|0|NULL|0",
    "embedding|BLOB|0|NULL|0",
    "translated_text|TEXT|0|NULL|0",
    "translated_lang|TEXT|0|NULL|0",
    "vision_json|TEXT|1|'[]'|0",
    "pivot_text|TEXT|0|NULL|0",
    "decided_by|TEXT|0|NULL|0",
    "transcript|TEXT|0|NULL|0",
    "feature_print|BLOB|0|NULL|0",
    "image_luma|REAL|0|NULL|0",
};

}   // namespace

TEST(DatabaseSchema, MissingFileIsCreatedAtVersionTenWithTheExactSchema)
{
    TempFolder folder;
    const QString path = folder.filePath("tallowpin.sqlite");
    {
        // Constructing the object does all the work; closing it at once lets the checks below read
        // only what reached the file.
        Database db(path);
    }
    ASSERT_TRUE(QFile::exists(path));

    RawFile raw(path);
    EXPECT_EQ(raw.userVersion(), 10);
    // WAL mode is stored in the database file, so a second connection sees it as well.
    EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");

    // FTS5 keeps its data in helper tables named after the virtual table plus a suffix. The
    // pattern drops those and keeps bookmark_fts itself, which has nothing after its name.
    EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'bookmark_fts_%' "
                       "ORDER BY name"),
              QStringList({"board", "board_item", "bookmark", "bookmark_fts", "category"}));
    EXPECT_EQ(
        raw.columns("category"),
        QStringList({"id|TEXT|0|NULL|1", "name|TEXT|1|NULL|0", "symbol|TEXT|1|'folder'|0", "color|TEXT|1|'#9CA3AF'|0",
                     "is_default|INTEGER|1|0|0", "sort_order|INTEGER|1|0|0", "parent_id|TEXT|0|NULL|0"}));
    EXPECT_EQ(raw.columns("bookmark"), expectedBookmarkColumns);
    EXPECT_EQ(
        raw.columns("board"),
        QStringList({"id|TEXT|0|NULL|1", "name|TEXT|1|NULL|0", "prompt|TEXT|0|NULL|0", "created_at|REAL|1|NULL|0"}));
    // The last fields 1 and 2 give a primary key over both columns in that order, so a bookmark
    // can be on a board only once.
    EXPECT_EQ(raw.columns("board_item"),
              QStringList({"board_id|TEXT|1|NULL|1", "bookmark_id|TEXT|1|NULL|2", "sort_order|INTEGER|1|0|0"}));
    EXPECT_EQ(raw.columnNames("bookmark_fts"),
              QStringList({"id", "text", "ocr", "author", "handle", "tags", "summary", "links"}));
    // The column list shows neither the tokenizer nor which columns are unindexed, so the stored
    // CREATE statement is searched for them.
    const QString fts = raw.value("SELECT sql FROM sqlite_master WHERE name = 'bookmark_fts'");
    EXPECT_TRUE(fts.contains("USING fts5(")) << fts.toStdString();
    EXPECT_TRUE(fts.contains("id UNINDEXED, text, ocr, author, handle, tags, summary, links,"));
    EXPECT_TRUE(fts.contains("tokenize = 'unicode61 remove_diacritics 2'"));

    // The file format's own indexes; the list's query indexes come on top.
    EXPECT_EQ(raw.rows("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND name NOT IN ('"
                       + Database::queryIndexNames().join("', '") + "') ORDER BY name"),
              QStringList({"CREATE INDEX idx_bookmark_category ON bookmark(category_id)",
                           "CREATE INDEX idx_bookmark_date ON bookmark(created_at DESC)",
                           "CREATE INDEX idx_bookmark_handle ON bookmark(author_handle)",
                           "CREATE INDEX idx_bookmark_status ON bookmark(status)"}));
    // table|from|to|on_delete of each foreign key.
    EXPECT_EQ(raw.rows("SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('bookmark')"),
              QStringList({"category|category_id|id|SET NULL"}));
    EXPECT_EQ(raw.rows("SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('board_item') "
                       "ORDER BY \"from\""),
              QStringList({"board|board_id|id|CASCADE", "bookmark|bookmark_id|id|CASCADE"}));
}

// SQLite sets foreign key enforcement per connection and not in the file, so this has to go
// through Database's own connection; a check through RawFile would prove nothing about it.
TEST(DatabaseSchema, OpenConnectionEnforcesForeignKeys)
{
    TempFolder folder;
    Database db(folder.filePath("t.sqlite"));
    db.run("INSERT INTO category (id, name) VALUES ('c', 'C')");
    db.run("INSERT INTO bookmark (id, url, captured_at, category_id) VALUES ('1', 'u', 0, 'c')");
    db.run("INSERT INTO board (id, name, created_at) VALUES ('b', 'B', 0)");
    db.run("INSERT INTO board_item (board_id, bookmark_id) VALUES ('b', '1')");
    db.run("DELETE FROM category WHERE id = 'c'");
    // Deleting the category keeps the post and empties its category_id. ifnull turns that NULL
    // into a word that can be compared.
    EXPECT_EQ(db.queryTexts("SELECT ifnull(category_id, 'null') FROM bookmark"), QStringList({"null"}));
    db.run("DELETE FROM bookmark WHERE id = '1'");
    // Deleting the post takes its board entry along, while the board itself is not touched.
    EXPECT_EQ(db.queryTexts("SELECT count(*) FROM board_item"), QStringList({"0"}));
}

TEST(DatabaseSchema, EveryOlderVersionEndsAtTenWithTheFreshSchemaAndKeepsItsRows)
{
    TempFolder folder;
    const QString freshPath = folder.filePath("fresh.sqlite");
    {
        Database fresh(freshPath);
    }
    // The schema of a newly created file is the yardstick for every migrated one. A step that
    // changes only one of the two paths fails the comparison in the loop.
    const QStringList freshSchema = RawFile(freshPath).schema();

    for (int version = 0; version <= 9; ++version) {
        SCOPED_TRACE(version);
        const QString path = folder.filePath(QStringLiteral("v%1.sqlite").arg(version));
        buildFileAtVersion(path, version);
        // Version 0 has no bookmark columns to compare, so the list stays empty and the prefix
        // check below holds trivially.
        const QStringList columnsBefore = version >= 1 ? RawFile(path).columnNames("bookmark") : QStringList();

        {
            Database db(path);
        }

        RawFile raw(path);
        EXPECT_EQ(raw.userVersion(), 10);
        EXPECT_EQ(raw.schema(), freshSchema);
        // Columns are only ever appended.
        EXPECT_EQ(raw.columnNames("bookmark").mid(0, columnsBefore.size()), columnsBefore);
        // The dumps hold rows from version 1 on, so the row checks start there.
        if (version == 0)
            continue;
        // Post 1 is filed by hand in dumps that have category_source. A version 1 file has no such
        // column yet, and its filed post ends up marked "ai"; the unfiled post 2 keeps NULL in
        // both columns.
        EXPECT_EQ(raw.rows("SELECT id, text, ifnull(category_id, 'NULL'), ifnull(category_source, 'NULL') "
                           "FROM bookmark ORDER BY id"),
                  QStringList({version >= 2 ? "1|filed|tech|manual" : "1|filed|tech|ai", "2|unfiled|NULL|NULL"}));
        EXPECT_EQ(raw.value("SELECT count(*) FROM category"), "1");
        // Both posts must be in the full-text table after the migration, whatever version the file
        // started from.
        EXPECT_EQ(raw.value("SELECT count(*) FROM bookmark_fts"), "2");
        // Boards exist in the dumps from version 5 on; older files only gain the empty tables.
        if (version >= 5) {
            EXPECT_EQ(raw.rows("SELECT board_id, bookmark_id FROM board_item"), QStringList({"b|1"}));
        }
    }
}

TEST(DatabaseSchema, VersionFourGainsExactlyTheLaterColumnsAndTables)
{
    TempFolder folder;
    const QString path = folder.filePath("v4.sqlite");
    buildFileAtVersion(path, 4);
    const QStringList bookmarkBefore = RawFile(path).columnNames("bookmark");
    const QStringList categoryBefore = RawFile(path).columns("category");

    {
        Database db(path);
    }

    RawFile raw(path);
    // The five names must come in this order, because each later step appends to the end of the
    // table.
    EXPECT_EQ(raw.columnNames("bookmark"),
              bookmarkBefore + QStringList({"pivot_text", "decided_by", "transcript", "feature_print", "image_luma"}));
    // columns() compares whole definitions and not just names, so a changed default in category
    // would show as well.
    EXPECT_EQ(raw.columns("category"), categoryBefore);
    EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'board%' ORDER BY name"),
              QStringList({"board", "board_item"}));
}

TEST(DatabaseSchema, NewerVersionOpensUntouched)
{
    TempFolder folder;
    const QString path = folder.filePath("v11.sqlite");
    {
        RawFile raw(path);
        // Version 11 is one above the newest step. The file has none of the usual tables, so
        // running any part of the ladder on it would leave traces in the schema.
        raw.exec("CREATE TABLE future (x INTEGER); INSERT INTO future VALUES (7); PRAGMA user_version = 11;");
    }
    const QStringList before = RawFile(path).schema();

    {
        Database db(path);
    }

    RawFile raw(path);
    EXPECT_EQ(raw.userVersion(), 11);
    EXPECT_EQ(raw.schema(), before);
    EXPECT_EQ(raw.value("SELECT x FROM future"), "7");
}

TEST(DatabaseSchema, StepFailingPartWayLeavesNothingOfItself)
{
    TempFolder folder;
    const QString path = folder.filePath("v1.sqlite");
    buildFileAtVersion(path, 1);
    // Step 2 adds four columns; the fourth already exists, so the step fails after three of them.
    RawFile(path).exec("ALTER TABLE bookmark ADD COLUMN translated_lang TEXT;");
    // Taken after the extra column was added, so the comparison below expects that column and
    // nothing else new.
    const QStringList before = RawFile(path).schema();

    try {
        Database db(path);
        // FAIL returns from the test and does not throw, so it cannot end up in the catch block
        // below.
        FAIL() << "opening should fail";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseError::Kind::stepFailed);
        // The list of steps counts from zero, so index 1 is step 2. The error carries the whole
        // text of the step and not only the statement that failed.
        EXPECT_EQ(error.description(),
                  QStringLiteral("DB step failed: duplicate column name: translated_lang \u2014 ")
                      + Database::migrationSteps()[1]);
    }

    RawFile raw(path);
    // The version number and the changes of a step stand or fall together. A file left at version
    // 1 with some of the new columns could never be opened again, because the repeated step would
    // meet them as duplicates.
    EXPECT_EQ(raw.userVersion(), 1);
    EXPECT_EQ(raw.schema(), before);
    EXPECT_FALSE(raw.columnNames("bookmark").contains("category_source"));
    EXPECT_EQ(raw.value("SELECT count(*) FROM bookmark"), "2");
}

TEST(DatabaseSchema, LaterStepFailureKeepsTheEarlierCompletedSteps)
{
    TempFolder folder;
    const QString path = folder.filePath("v6.sqlite");
    buildFileAtVersion(path, 6);
    RawFile(path).exec("ALTER TABLE bookmark ADD COLUMN transcript TEXT;");   // step 8 will fail

    EXPECT_THROW(Database db(path), DatabaseError);

    RawFile raw(path);
    // Step 7 was completed and keeps its version and its decided_by column. Step 8 fails on
    // transcript, and nothing after it runs, so feature_print is absent. A later open would start
    // again at step 8.
    EXPECT_EQ(raw.userVersion(), 7);
    EXPECT_TRUE(raw.columnNames("bookmark").contains("decided_by"));
    EXPECT_FALSE(raw.columnNames("bookmark").contains("feature_print"));
}

TEST(DatabaseSchema, OpenFailuresCarryTheirTexts)
{
    TempFolder folder;
    try {
        // SQLite creates a missing file but not a missing folder, so this fails at the open call
        // itself.
        Database db(folder.filePath("missing-folder/tallowpin.sqlite"));
        FAIL() << "opening should fail";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseError::Kind::openFailed);
        EXPECT_EQ(error.description(), "DB open failed: unable to open database file");
    }

    // A file that is not a database opens lazily; its first pragma fails.
    const QString junk = folder.filePath("junk.sqlite");
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes matter: SQLite takes an empty file for a new database and would open it
        // without complaint.
        file.write(QByteArray(4096, 'x'));
    }
    try {
        Database db(junk);
        FAIL() << "opening should fail";
    } catch (const DatabaseError& error) {
        // The kind is stepFailed although the caller was only opening the file, so code that looks
        // for openFailed alone would miss a damaged file.
        EXPECT_EQ(error.kind(), DatabaseError::Kind::stepFailed);
        EXPECT_EQ(error.description(),
                  QStringLiteral("DB step failed: file is not a database \u2014 PRAGMA journal_mode = WAL"));
    }
}
