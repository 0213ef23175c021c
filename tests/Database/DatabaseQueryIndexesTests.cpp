#include "Database/Database.h"
#include "Database/ListQueryStatement.h"
#include "Database/SearchQueryParser.h"
#include "RawFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tallowpin;
using tallowpin::test::RawFile;
using tallowpin::test::TempFolder;

namespace {

QStringList queryIndexesIn(const QString& path)
{
    RawFile raw(path);
    QStringList names = raw.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT IN "
                                 "('idx_bookmark_category', 'idx_bookmark_date', 'idx_bookmark_handle', "
                                 "'idx_bookmark_status') AND sql IS NOT NULL");
    names.sort();
    return names;
}

QString planOf(Database& db, const ListQueryStatement& statement)
{
    QStringList steps;
    db.forEachRow("EXPLAIN QUERY PLAN " + statement.sql, statement.values,
                  [&](const Database::Statement& row) { steps.append(Database::columnText(row, 3).value_or("")); });
    return steps.join(" | ");
}

} // namespace

TEST(DatabaseQueryIndexes, MadeInAFileAtTheCurrentVersionOnly)
{
    TempFolder folder;
    QStringList expected = Database::queryIndexNames();
    expected.sort();

    { Database fresh(folder.filePath("fresh.sqlite")); }
    EXPECT_EQ(queryIndexesIn(folder.filePath("fresh.sqlite")), expected);
    // Opening again keeps them as they are.
    { Database again(folder.filePath("fresh.sqlite")); }
    EXPECT_EQ(queryIndexesIn(folder.filePath("fresh.sqlite")), expected);

    // A file of a later version opens untouched.
    {
        RawFile raw(folder.filePath("later.sqlite"));
        raw.exec("CREATE TABLE bookmark (id TEXT PRIMARY KEY, created_at REAL, captured_at REAL, likes INTEGER, "
                 "author_handle TEXT, category_id TEXT, has_image INTEGER, has_video INTEGER, has_link INTEGER); "
                 "PRAGMA user_version = 11;");
    }
    { Database later(folder.filePath("later.sqlite")); }
    EXPECT_TRUE(queryIndexesIn(folder.filePath("later.sqlite")).isEmpty());
    EXPECT_EQ(RawFile(folder.filePath("later.sqlite")).userVersion(), 11);
}

TEST(DatabaseQueryIndexes, TheListsStatementsUseThem)
{
    TempFolder folder;
    Database db(folder.filePath("library.sqlite"));
    const auto query = [](const char* text, SortOrder sort) {
        const SearchQueryParser::ParseContext context{{Category{"design", "Design", "folder", "#000000", false, 0, {}}}};
        BookmarkQuery q = SearchQueryParser::parse(text, context);
        q.sort = sort;
        return q;
    };
    using TextCondition = ListQueryStatement::TextCondition;
    struct Case { const char* text; SortOrder sort; bool count; TextCondition form; const char* plan; };
    const Case cases[] = {
        {"", SortOrder::recent, false, TextCondition::match, "SCAN b USING INDEX idx_bookmark_sort_date"},
        {"", SortOrder::oldest, false, TextCondition::match, "SCAN b USING INDEX idx_bookmark_sort_date"},
        {"", SortOrder::popular, false, TextCondition::match, "SCAN b USING COVERING INDEX idx_bookmark_likes"},
        {"from:ann", SortOrder::recent, false, TextCondition::match, "USING INDEX idx_bookmark_handle_nocase"},
        {"from:ann", SortOrder::recent, true, TextCondition::match, "USING COVERING INDEX idx_bookmark_handle_nocase"},
        {"in:design", SortOrder::popular, false, TextCondition::match, "USING COVERING INDEX idx_bookmark_category_sort"},
        {"has:video", SortOrder::recent, true, TextCondition::match, "USING COVERING INDEX idx_bookmark_media"},
        {"has:photo", SortOrder::recent, true, TextCondition::match, "USING COVERING INDEX idx_bookmark_media"},
        // A page of a content tab walks the date order and checks each post.
        {"has:photo", SortOrder::recent, false, TextCondition::match, "SCAN b USING INDEX idx_bookmark_sort_date"},
        {"has:text", SortOrder::oldest, false, TextCondition::match, "SCAN b USING INDEX idx_bookmark_sort_date"},
        {"has:photo word", SortOrder::recent, false, TextCondition::checkedAgainstMatches,
         "SCAN b USING INDEX idx_bookmark_sort_date"},
        {"after:2024-01-01", SortOrder::recent, true, TextCondition::match, "USING INDEX idx_bookmark_sort_date (<expr>>?)"},
        {"word", SortOrder::recent, false, TextCondition::checkedAgainstMatches, "SCAN b USING INDEX idx_bookmark_sort_date"},
        {"word", SortOrder::recent, false, TextCondition::drivenByMatches, "USING INTEGER PRIMARY KEY (rowid=?)"},
    };
    for (const Case& c : cases) {
        const BookmarkQuery q = query(c.text, c.sort);
        const ListQueryStatement statement =
            c.count ? ListQueryStatement::fastCount(q, c.form) : ListQueryStatement::pageRowids(q, c.form);
        const QString plan = planOf(db, statement);
        EXPECT_TRUE(plan.contains(QLatin1String(c.plan))) << c.text << " / " << toString(c.sort).toStdString() << ": "
                                                          << plan.toStdString();
        // Where the index gives the order, nothing is sorted.
        if (QByteArray(c.plan).startsWith("SCAN b USING")) {
            EXPECT_FALSE(plan.contains("TEMP B-TREE")) << plan.toStdString();
        }
    }
}
