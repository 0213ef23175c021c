#include "Models/CategoryTree.h"
#include "support/TestRecords.h"

#include <gtest/gtest.h>

using namespace tallowpin;
using namespace tallowpin::CategoryTree;

namespace {

using test::cat;

QStringList idsOf(const QList<Category>& categories)
{
    QStringList ids;
    for (const Category& c : categories)
        ids.append(c.id);
    return ids;
}

// "id@depth" for each row of the flattened tree.
QStringList rowsOf(const QList<Node>& nodes)
{
    QStringList rows;
    for (const Node& n : nodes)
        rows.append(n.category.id + QLatin1Char('@') + QString::number(n.depth));
    return rows;
}

// A tree with a bit of everything stored data can hold:
//   design (Design) > ui (Interfaces) > icons; design > type; dev; orphan (parent "gone");
//   self (its own parent); cyc1 <-> cyc2, with below (under cyc1).
const QList<Category> library{
    cat("dev", "Development", 1),     cat("design", "Design", 0),          cat("ui", "Interfaces", 0, "design"),
    cat("type", "Type", 1, "design"), cat("icons", "Icons", 0, "ui"),      cat("orphan", "Orphan", 2, "gone"),
    cat("self", "Self", 3, "self"),   cat("cyc1", "Cycle One", 0, "cyc2"), cat("cyc2", "Cycle Two", 0, "cyc1"),
    cat("below", "Below", 0, "cyc1"),
};

}   // namespace

TEST(CategoryTree, SubtreeIdsTakeTheStackFromItsEnd)
{
    // R with children A, B in list order; A has A1, B has B1.
    const QList<Category> list{cat("R", "R"), cat("A", "A", 0, "R"), cat("B", "B", 0, "R"), cat("A1", "A1", 0, "A"),
                               cat("B1", "B1", 0, "B")};
    EXPECT_EQ(subtreeIds(list, "R"), (QStringList{"R", "A", "B", "B1", "A1"}));

    struct Case {
        const char* id;
        QStringList expected;
    };
    const Case cases[] = {
        {"design", {"design", "ui", "type", "icons"}},
        {"icons", {"icons"}},
        {"nothing", {"nothing"}},              // an unknown id is its own subtree
        {"gone", {"gone", "orphan"}},          // only the exact parent id counts
        {"self", {"self"}},                    // its own parent: listed once
        {"cyc1", {"cyc1", "cyc2", "below"}},   // a cycle stops where an id repeats
    };
    for (const Case& c : cases)
        EXPECT_EQ(subtreeIds(library, c.id), c.expected) << c.id;

    // The batched form gives every id the same walk, in the order asked.
    QStringList asked;
    for (const Case& c : cases)
        asked.append(QString::fromUtf8(c.id));
    const QList<QStringList> each = subtreeIdsOfEach(library, asked);
    ASSERT_EQ(each.size(), asked.size());
    for (qsizetype i = 0; i < asked.size(); ++i)
        EXPECT_EQ(each[i], cases[i].expected) << cases[i].id;
}

TEST(CategoryTree, PathNameClimbsEachParentOnce)
{
    struct Case {
        const char* id;
        QString expected;
    };
    const Case cases[] = {
        {"design", "Design"},
        {"ui", "Design / Interfaces"},
        {"icons", "Design / Interfaces / Icons"},
        {"orphan", "Orphan"},   // the missing parent ends the path
        {"self", "Self / Self"},
        {"cyc1", "Cycle One / Cycle Two / Cycle One"},
        {"below", "Cycle Two / Cycle One / Below"},
        {"nothing", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathName(library, c.id), c.expected) << c.id;
}

TEST(CategoryTree, ChildrenCountOrphansAsTopLevelAndSortByOrderThenName)
{
    EXPECT_EQ(idsOf(children(library, std::nullopt)), (QStringList{"design", "dev", "orphan"}));
    EXPECT_EQ(idsOf(children(library, QStringLiteral("design"))), (QStringList{"ui", "type"}));
    EXPECT_EQ(idsOf(children(library, QStringLiteral("self"))), (QStringList{"self"}));
    EXPECT_EQ(idsOf(children(library, QStringLiteral("cyc1"))), (QStringList{"below", "cyc2"}));
    // An id outside the list has no children, even though a category names it.
    EXPECT_TRUE(children(library, QStringLiteral("gone")).isEmpty());

    // Equal sort order: names compared without case (unlike the store's byte order); equal names keep list order.
    const QList<Category> siblings{cat("b", "beta", 5), cat("a", "Alpha", 5), cat("z", "zed", 1),
                                   cat("a2", "ALPHA", 5)};
    EXPECT_EQ(idsOf(children(siblings, std::nullopt)), (QStringList{"z", "a", "a2", "b"}));
}

TEST(CategoryTree, RootAndDepthStopAtMissingOrRepeatedParents)
{
    struct Case {
        const char* id;
        const char* root;
        int depth;
    };
    const Case cases[] = {
        {"design", "design", 0}, {"ui", "design", 1}, {"icons", "design", 2}, {"orphan", "orphan", 0},
        {"self", "self", 1},     {"cyc1", "cyc1", 2}, {"below", "cyc2", 2},   {"nothing", "nothing", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rootId(library, c.id), QString::fromUtf8(c.root)) << c.id;
        EXPECT_EQ(depth(library, c.id), c.depth) << c.id;
    }
}

TEST(CategoryTree, FlattenedTreeListsWhatIsReachableFromTheTop)
{
    EXPECT_EQ(rowsOf(flattenedTree(library)),
              (QStringList{"design@0", "ui@1", "icons@2", "type@1", "dev@0", "orphan@0"}));
    // A collapsed category is listed, its descendants are not.
    EXPECT_EQ(rowsOf(flattenedTree(library, {QStringLiteral("design")})),
              (QStringList{"design@0", "dev@0", "orphan@0"}));
    EXPECT_EQ(rowsOf(flattenedTree(library, {QStringLiteral("ui")})),
              (QStringList{"design@0", "ui@1", "type@1", "dev@0", "orphan@0"}));
    EXPECT_TRUE(flattenedTree({}).isEmpty());
    // Two categories that are each other's parent appear nowhere.
    EXPECT_TRUE(flattenedTree({cat("a", "A", 0, "b"), cat("b", "B", 0, "a")}).isEmpty());
}

TEST(CategoryTree, FlattenedTreeFinishesWhenIdsRepeat)
{
    // The second "x" names the first as its parent; listing its children again would never end.
    const QList<Category> list{cat("x", "First"), cat("x", "Second", 1, "x"), cat("y", "Under", 0, "x")};
    EXPECT_EQ(rowsOf(flattenedTree(list)), (QStringList{"x@0", "y@1", "x@1"}));

    // A long chain and a long cycle finish too.
    QList<Category> chain{cat("n0", "n0")};
    for (int i = 1; i < 3000; ++i)
        chain.append(
            cat(qPrintable(QStringLiteral("n%1").arg(i)), "n", 0, qPrintable(QStringLiteral("n%1").arg(i - 1))));
    chain[0].parentId = QStringLiteral("n2999");   // close the chain into a cycle
    EXPECT_TRUE(flattenedTree(chain).isEmpty());
    EXPECT_EQ(subtreeIds(chain, "n0").size(), 3000);
    chain[0].parentId.reset();
    const QList<Node> rows = flattenedTree(chain);
    ASSERT_EQ(rows.size(), 3000);
    EXPECT_EQ(rows.last().depth, 2999);
    EXPECT_EQ(depth(chain, "n2999"), 2999);
}

TEST(CategoryTree, ValidParentsLeaveOutTheSubtree)
{
    EXPECT_EQ(idsOf(validParents(library, "icons")), (QStringList{"design", "ui", "type", "dev", "orphan"}));
    EXPECT_EQ(idsOf(validParents(library, "design")), (QStringList{"dev", "orphan"}));
    // A category outside the displayed tree may take any displayed category as parent.
    EXPECT_EQ(idsOf(validParents(library, "cyc1")), (QStringList{"design", "ui", "icons", "type", "dev", "orphan"}));
}

TEST(CategoryTree, HasChildrenLooksOnlyAtParentIds)
{
    EXPECT_TRUE(hasChildren(library, "design"));
    EXPECT_TRUE(hasChildren(library, "self"));
    EXPECT_TRUE(hasChildren(library, "gone"));   // named as a parent, though no category has the id
    EXPECT_FALSE(hasChildren(library, "icons"));
    EXPECT_FALSE(hasChildren(library, "nothing"));
}
