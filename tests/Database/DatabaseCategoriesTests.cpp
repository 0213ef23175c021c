/*
 * Checks how Database keeps its categories: seeding the defaults, saving, read order, and deletion
 * with its effect on posts and child categories. The fixture gives each test a new library file in
 * a temporary folder, which the test fills through db. Posts go in as raw SQL so that every filing
 * column starts from a known value. Results are read back through categories(), or as text rows
 * when the columns of a post matter.
 */
#include "Database/Database.h"
#include "support/TestRecords.h"
#include "support/TestSupport.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace tallowpin;
using tallowpin::test::cat;
using tallowpin::test::TempFolder;

namespace {

class DatabaseCategories : public ::testing::Test {
protected:
    void SetUp() override { db = std::make_unique<Database>(folder.filePath("library.sqlite")); }

    // Binds NULL when no category is given. The fixed source, confidence and summary let a test
    // see which columns a later change clears and which it leaves alone.
    void insertPost(const QString& id, const std::optional<QString>& categoryId, const char* status = "done")
    {
        db->run("INSERT INTO bookmark (id, url, captured_at, category_id, category_source, ai_confidence, status, "
                "summary) VALUES (?, 'u', 0, ?, 'ai', 0.9, ?, 'kept')",
                {id, categoryId ? Database::SQLValue(*categoryId) : Database::SQLValue(), status});
    }

    QStringList idsOf(const QList<Category>& list)
    {
        QStringList ids;
        for (const Category& c : list)
            ids.append(c.id);
        return ids;
    }

    // An empty result means the category sits at the top level. A missing id gives a text no real
    // parent has, so a lost category cannot pass for a top-level one.
    std::optional<QString> parentOf(const QString& id)
    {
        for (const Category& c : db->categories()) {
            if (c.id == id)
                return c.parentId;
        }
        return QStringLiteral("(no such category)");
    }

    // Declared before db, so it is destroyed after it: the database closes before its folder goes
    // away.
    TempFolder folder;
    std::unique_ptr<Database> db;
};

// A progress handler that returns non-zero makes SQLite abort the running statement with
// SQLITE_INTERRUPT.
int interrupt(void*)
{
    return 1;
}

}   // namespace

TEST_F(DatabaseCategories, SeedingFillsOnlyAnEmptyTable)
{
    db->seedDefaultCategoriesIfNeeded();
    EXPECT_EQ(db->categories(), Category::defaults());

    // A second start seeds nothing, so an edited default stays edited.
    Category design = Category::defaults().first();
    design.name = "My Design";
    db->saveCategory(design);
    db->seedDefaultCategoriesIfNeeded();
    const QList<Category> after = db->categories();
    EXPECT_EQ(after.size(), 14);
    EXPECT_EQ(after.first().name, "My Design");

    // A table holding one category of the user's receives nothing.
    TempFolder other;
    Database single(other.filePath("single.sqlite"));
    single.saveCategory(cat("mine", "Mine"));
    single.seedDefaultCategoriesIfNeeded();
    EXPECT_EQ(idsOf(single.categories()), QStringList{"mine"});
}

TEST_F(DatabaseCategories, SeedingWritesNothingWhenTheCountCannotBeRead)
{
    // Every statement is interrupted at its first step: the count reads no row.
    sqlite3_progress_handler(db->handle(), 1, interrupt, nullptr);
    EXPECT_NO_THROW(db->seedDefaultCategoriesIfNeeded());   // no save was even tried
    // The handler has to go before the next read, which would otherwise be interrupted too and
    // could not show what the table holds.
    sqlite3_progress_handler(db->handle(), 0, nullptr, nullptr);
    EXPECT_TRUE(db->categories().isEmpty());
}

TEST_F(DatabaseCategories, SaveKeepsTheDefaultFlagOfTheFirstInsert)
{
    db->seedDefaultCategoriesIfNeeded();
    Category design = Category::defaults().first();
    design.isDefault = false;
    design.symbol = "star";
    design.colorHex = "#000000";
    design.sortOrder = 20;
    design.parentId = "ai";
    db->saveCategory(design);
    Category fresh = cat("fresh", "Fresh", 30);
    fresh.isDefault = true;
    db->saveCategory(fresh);

    QList<Category> stored = db->categories();
    // Captures stored by reference, so the same lambda searches the new list once stored is
    // reassigned below. An unknown id gives a default Category.
    const auto find = [&](const QString& id) {
        for (const Category& c : stored)
            if (c.id == id)
                return c;
        return Category();
    };
    Category expected = design;
    expected.isDefault = true;   // is_default is written only on insert
    EXPECT_EQ(find("design"), expected);
    EXPECT_TRUE(find("fresh").isDefault);

    // An absent parent is stored as NULL: back to the top level.
    design.parentId.reset();
    db->saveCategory(design);
    stored = db->categories();
    EXPECT_FALSE(find("design").parentId.has_value());
}

TEST_F(DatabaseCategories, CategoriesComeBySortOrderThenNameInByteOrder)
{
    db->saveCategory(cat("art", "Art & Culture", 10));
    db->saveCategory(cat("news", "News", 7));
    db->saveCategory(cat("lower", "beta", 3));
    db->saveCategory(cat("upper", "Zeta", 3));
    // "Zeta" and "beta" share sort order 3, and the byte of 'Z' (0x5A) is below that of 'b'
    // (0x62), so the capital comes first.
    EXPECT_EQ(idsOf(db->categories()), (QStringList{"upper", "lower", "news", "art"}));

    // Stored values that no record would write still read.
    db->execRaw("INSERT INTO category (id, name, is_default, sort_order) VALUES ('raw', 'Raw', 2, 99)");
    // Sort order 99 puts the row last. Its is_default of 2 reads as false, and symbol and colour
    // have values although the insert names neither.
    const Category raw = db->categories().last();
    EXPECT_EQ(raw, (Category{"raw", "Raw", "folder", "#9CA3AF", false, 99, std::nullopt}));
}

TEST_F(DatabaseCategories, DeleteUnfilesDirectPostsAndMovesChildrenUp)
{
    db->saveCategory(cat("top", "Top", 0));
    db->saveCategory(cat("mid", "Mid", 0, "top"));
    db->saveCategory(cat("child", "Child", 0, "mid"));
    db->saveCategory(cat("grand", "Grand", 0, "child"));
    insertPost("p1", QString("mid"));
    insertPost("p2", QString("child"));
    insertPost("p3", QString("mid"));
    insertPost("p4", std::nullopt);

    QStringList unfiled = db->deleteCategory("mid");
    unfiled.sort();
    // Only posts filed directly under "mid" are reported. p2 belongs to its child and keeps its
    // category.
    EXPECT_EQ(unfiled, (QStringList{"p1", "p3"}));

    const QList<Category> left = db->categories();
    EXPECT_EQ(idsOf(left), (QStringList{"child", "grand", "top"}));
    EXPECT_EQ(parentOf("child"), QString("top"));   // up to the deleted category's parent
    EXPECT_EQ(parentOf("grand"), QString("child"));
    // Joining NULL with || makes the whole text NULL, so each nullable column is replaced by a
    // dash first.
    const QStringList rows =
        db->queryTexts("SELECT id || ':' || ifnull(category_id, '-') || ':' || ifnull(category_source, '-') || ':' || "
                       "ifnull(ai_confidence, '-') || ':' || status || ':' || summary FROM bookmark ORDER BY id");
    // p1 and p3 lose category, source and confidence and go from done back to pending, but keep
    // their summary. p4 never had a category, so its source, confidence and status stay.
    EXPECT_EQ(rows,
              (QStringList{"p1:-:-:-:pending:kept", "p2:child:ai:0.9:done:kept", "p3:-:-:-:pending:kept",
                           "p4:-:ai:0.9:done:kept"}));

    // Without posts: nothing returned, the children of a top-level category become top level.
    EXPECT_TRUE(db->deleteCategory("top").isEmpty());
    EXPECT_EQ(parentOf("child"), std::nullopt);
}
