/*
 * Brings a library file's tables up to the form the rest of the code reads and writes. The schema
 * exists only as a list of SQL steps, and the number a file stores in SQLite's user_version tells
 * how many of them it has had. Migrating reads that number once, then runs the remaining steps in
 * order, each in its own transaction. A new file takes the same path as an old one, starting from
 * 0, so there is no separate full schema to keep in line with the steps.
 */
#include "Database/Database.h"

namespace tallowpin {

// Kept apart from the step list, which splices it into step 1. The table has no content option, so
// it holds its own copy of the texts, and no step adds a trigger: a change to a bookmark row does
// not reach it by itself.
const QString& Database::fullTextTableStatement()
{
    // The id column is stored but not searchable, so a search for a word cannot hit an id. With
    // remove_diacritics 2, "café" and "cafe" give the same token. Because of IF NOT EXISTS, an
    // edit to the columns or the tokenizer has no effect on a file that already has the table.
    static const QString statement =
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS bookmark_fts USING fts5(\n"
                       "    id UNINDEXED, text, ocr, author, handle, tags, summary, links,\n"
                       "    tokenize = 'unicode61 remove_diacritics 2'\n"
                       ");");
    return statement;
}

// The position in the list is the version: the entry at index 0 leads to version 1, the one at
// index 9 to version 10. New steps therefore go at the end, and existing ones must not be
// reordered or removed.
const QStringList& Database::migrationSteps()
{
    // Each step must end by setting user_version to its own number. Without that the file would
    // run the step again on the next migration, and ADD COLUMN, which has no IF NOT EXISTS form,
    // would fail on the column already there. A column added as NOT NULL needs a default, as in
    // step 3, since SQLite has to fill the existing rows.
    static const QStringList steps = {
        // 1: categories, posts, their indexes and the full-text table.
        QStringLiteral("CREATE TABLE IF NOT EXISTS category (\n"
                       "    id TEXT PRIMARY KEY,\n"
                       "    name TEXT NOT NULL,\n"
                       "    symbol TEXT NOT NULL DEFAULT 'folder',\n"
                       "    color TEXT NOT NULL DEFAULT '#9CA3AF',\n"
                       "    is_default INTEGER NOT NULL DEFAULT 0,\n"
                       "    sort_order INTEGER NOT NULL DEFAULT 0\n"
                       ");\n"
                       "CREATE TABLE IF NOT EXISTS bookmark (\n"
                       "    id TEXT PRIMARY KEY,\n"
                       "    url TEXT NOT NULL,\n"
                       "    text TEXT NOT NULL DEFAULT '',\n"
                       "    lang TEXT,\n"
                       "    created_at REAL,\n"
                       "    captured_at REAL NOT NULL,\n"
                       "    author_id TEXT,\n"
                       "    author_name TEXT NOT NULL DEFAULT '',\n"
                       "    author_handle TEXT NOT NULL DEFAULT '',\n"
                       "    author_avatar TEXT,\n"
                       "    media_json TEXT NOT NULL DEFAULT '[]',\n"
                       "    links_json TEXT NOT NULL DEFAULT '[]',\n"
                       "    quoted_json TEXT,\n"
                       "    likes INTEGER NOT NULL DEFAULT 0,\n"
                       "    reposts INTEGER NOT NULL DEFAULT 0,\n"
                       "    replies INTEGER NOT NULL DEFAULT 0,\n"
                       "    views INTEGER,\n"
                       "    has_image INTEGER NOT NULL DEFAULT 0,\n"
                       "    has_video INTEGER NOT NULL DEFAULT 0,\n"
                       "    has_link INTEGER NOT NULL DEFAULT 0,\n"
                       "    category_id TEXT REFERENCES category(id) ON DELETE SET NULL,\n"
                       "    ai_confidence REAL,\n"
                       "    tags_json TEXT NOT NULL DEFAULT '[]',\n"
                       "    summary TEXT,\n"
                       "    ocr_text TEXT,\n"
                       "    note TEXT,\n"
                       "    status TEXT NOT NULL DEFAULT 'pending'\n"
                       ");\n"
                       "CREATE INDEX IF NOT EXISTS idx_bookmark_date ON bookmark(created_at DESC);\n"
                       "CREATE INDEX IF NOT EXISTS idx_bookmark_category ON bookmark(category_id);\n"
                       "CREATE INDEX IF NOT EXISTS idx_bookmark_handle ON bookmark(author_handle);\n"
                       "CREATE INDEX IF NOT EXISTS idx_bookmark_status ON bookmark(status);\n"
                       "%1\n"
                       "PRAGMA user_version = 1;")
            .arg(fullTextTableStatement()),
        // 2: filing source, sentence embedding, stored translation. Posts already filed were filed
        // by the classifier.
        QStringLiteral("ALTER TABLE bookmark ADD COLUMN category_source TEXT;\n"
                       "ALTER TABLE bookmark ADD COLUMN embedding BLOB;\n"
                       "ALTER TABLE bookmark ADD COLUMN translated_text TEXT;\n"
                       "ALTER TABLE bookmark ADD COLUMN translated_lang TEXT;\n"
                       "UPDATE bookmark SET category_source = 'ai' WHERE category_id IS NOT NULL;\n"
                       "PRAGMA user_version = 2;"),
        // 3: image labels.
        QStringLiteral("ALTER TABLE bookmark ADD COLUMN vision_json TEXT NOT NULL DEFAULT '[]';\n"
                       "PRAGMA user_version = 3;"),
        // 4: the category tree.
        QStringLiteral("ALTER TABLE category ADD COLUMN parent_id TEXT;\n"
                       "PRAGMA user_version = 4;"),
        // 5: boards and their members.
        QStringLiteral("CREATE TABLE IF NOT EXISTS board (\n"
                       "    id TEXT PRIMARY KEY,\n"
                       "    name TEXT NOT NULL,\n"
                       "    prompt TEXT,\n"
                       "    created_at REAL NOT NULL\n"
                       ");\n"
                       "CREATE TABLE IF NOT EXISTS board_item (\n"
                       "    board_id TEXT NOT NULL REFERENCES board(id) ON DELETE CASCADE,\n"
                       "    bookmark_id TEXT NOT NULL REFERENCES bookmark(id) ON DELETE CASCADE,\n"
                       "    sort_order INTEGER NOT NULL DEFAULT 0,\n"
                       "    PRIMARY KEY (board_id, bookmark_id)\n"
                       ");\n"
                       "PRAGMA user_version = 5;"),
        // 6: English pivot translation.
        QStringLiteral("ALTER TABLE bookmark ADD COLUMN pivot_text TEXT;\n"
                       "PRAGMA user_version = 6;"),
        // 7: decision code of the last classification.
        QStringLiteral("ALTER TABLE bookmark ADD COLUMN decided_by TEXT;\n"
                       "PRAGMA user_version = 7;"),
        // 8: speech transcript.
        QStringLiteral("ALTER TABLE bookmark ADD COLUMN transcript TEXT;\n"
                       "PRAGMA user_version = 8;"),
        // 9: image feature print.
        QStringLiteral("ALTER TABLE bookmark ADD COLUMN feature_print BLOB;\n"
                       "PRAGMA user_version = 9;"),
        // 10: mean luminance of the image.
        QStringLiteral("ALTER TABLE bookmark ADD COLUMN image_luma REAL;\n"
                       "PRAGMA user_version = 10;"),
    };
    return steps;
}

// A file that has never had the number set reports 0, which is also the result if no row arrives.
int Database::userVersion()
{
    int version = 0;
    forEachRow(QStringLiteral("PRAGMA user_version"), {},
               [&](const Statement& row) { version = int(columnInt(row, 0).value_or(0)); });
    return version;
}

// An exception from a step leaves this method, so later steps are not tried; those already
// committed stay, and the next call resumes after them.
void Database::migrate()
{
    const QStringList& steps = migrationSteps();
    const int version = userVersion();
    // A file at version 3 runs steps 4 to 10. One at 10 or above runs none and is left as it is,
    // and a negative number is treated as 0.
    for (int step = std::max(version, 0) + 1; step <= int(steps.size()); ++step) {
        // Each step is all or nothing: a failure leaves the file at the previous version.
        Transaction transaction(*this);
        // The step's own user_version change is part of this transaction, so tables and number
        // change together or not at all.
        execRaw(steps[step - 1]);
        transaction.commit();
    }
}

}   // namespace tallowpin
