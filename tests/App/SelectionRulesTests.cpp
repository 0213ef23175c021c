/*
 * Pins down how clicks and key moves turn one Selection into the next, and how feature prints rank
 * by distance. The two tables hand a starting Selection, the loaded rows and the modifiers to
 * clicked() or movedTo() and compare the whole result, so a wrong focus or anchor fails just as a
 * wrong set of ids does. The print test uses short vectors whose distances can be worked out by
 * hand.
 */
#include "App/SelectionRules.h"

#include <gtest/gtest.h>

using namespace tallowpin;
using namespace tallowpin::SelectionRules;

namespace {

// Only the id is filled in. List order is row order, and repeated ids are kept.
QList<Bookmark> rows(const QStringList& ids)
{
    QList<Bookmark> loaded;
    for (const QString& id : ids) {
        Bookmark b;
        b.id = id;
        loaded.append(b);
    }
    return loaded;
}

QSet<QString> ids(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

std::optional<QString> id(const char* name)
{
    return QString::fromLatin1(name);
}

TEST(SelectionRules, ClickTable)
{
    const QList<Bookmark> loaded = rows({"p1", "p2", "p3", "p4", "p5", "p6"});
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
    // A Selection in braces reads selected ids, focus, anchor: {{}, id("p3"), std::nullopt} has
    // nothing selected, the focus on p3 and no anchor.
    struct Case {
        const char* name;
        Selection before;
        const char* clicked;
        Qt::KeyboardModifiers modifiers;
        Selection after;
    };
    // A plain click selects or deselects only while something is selected. Removing a post leaves
    // the focus but moves the anchor to it. A shift range replaces the selection and leaves focus
    // and anchor alone: with p6 selected and the anchor at p5, a click on p2 gives p2 to p5 and
    // drops p6.
    const Case cases[] = {
        {"plain, nothing selected: focus and anchor only",
         {{}, std::nullopt, std::nullopt},
         "p2",
         none,
         {{}, id("p2"), id("p2")}},
        {"plain again moves the focus", {{}, id("p2"), id("p2")}, "p4", none, {{}, id("p4"), id("p4")}},
        {"plain with a selection adds and focuses",
         {ids({"p1", "p2"}), id("p2"), id("p2")},
         "p3",
         none,
         {ids({"p1", "p2", "p3"}), id("p3"), id("p3")}},
        {"plain on a selected post removes it, focus stays",
         {ids({"p1", "p2"}), id("p2"), id("p2")},
         "p1",
         none,
         {ids({"p2"}), id("p2"), id("p1")}},
        {"ctrl with nothing selected selects", {{}, id("p1"), id("p1")}, "p3", ctrl, {ids({"p3"}), id("p3"), id("p3")}},
        {"ctrl on a selected post removes it",
         {ids({"p3", "p4"}), id("p4"), id("p4")},
         "p3",
         ctrl,
         {ids({"p4"}), id("p4"), id("p3")}},
        {"ctrl+shift toggles, never a range",
         {ids({"p1"}), id("p1"), id("p1")},
         "p4",
         both,
         {ids({"p1", "p4"}), id("p4"), id("p4")}},
        {"shift from the anchor, upwards",
         {ids({"p6"}), id("p6"), id("p5")},
         "p2",
         shift,
         {ids({"p2", "p3", "p4", "p5"}), id("p6"), id("p5")}},
        {"shift from the anchor, downwards",
         {{}, id("p1"), id("p2")},
         "p4",
         shift,
         {ids({"p2", "p3", "p4"}), id("p1"), id("p2")}},
        {"shift without anchor starts at the focus",
         {{}, id("p3"), std::nullopt},
         "p1",
         shift,
         {ids({"p1", "p2", "p3"}), id("p3"), std::nullopt}},
        {"shift on the anchor itself",
         {ids({"p1", "p6"}), id("p1"), id("p4")},
         "p4",
         shift,
         {ids({"p4"}), id("p1"), id("p4")}},
        {"shift with neither anchor nor focus acts as plain",
         {{}, std::nullopt, std::nullopt},
         "p3",
         shift,
         {{}, id("p3"), id("p3")}},
        {"shift with an anchor that is not loaded acts as plain",
         {ids({"p1"}), id("p1"), id("gone")},
         "p3",
         shift,
         {ids({"p1", "p3"}), id("p3"), id("p3")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clicked(c.before, loaded, QString::fromLatin1(c.clicked), c.modifiers), c.after);
    }
}

TEST(SelectionRules, ShiftRangeTakesTheFirstRowOfARepeatedId)
{
    // The id a stands in rows 0 and 3, the anchor c in row 2. Row 0 gives a, b, c; row 3 would
    // give only c and a, so b tells the two apart.
    const QList<Bookmark> loaded = rows({"a", "b", "c", "a"});
    const Selection after = clicked({{}, id("c"), id("c")}, loaded, QStringLiteral("a"), Qt::ShiftModifier);
    EXPECT_EQ(after.selectedIds, ids({"a", "b", "c"}));
}

// The keys that move from post to post: rows 0-5 hold p1-p6.
TEST(SelectionRules, KeyMoveTable)
{
    const QList<Bookmark> loaded = rows({"p1", "p2", "p3", "p4", "p5", "p6"});
    // In these cases anchorRow is the row of the anchor, or of the focus when there is no anchor,
    // and -1 when there is neither.
    struct Case {
        const char* name;
        Selection before;
        qsizetype to;
        qsizetype anchorRow;
        Qt::KeyboardModifiers modifiers;
        Selection after;
    };
    // Unlike a shift click, a shift move takes the focus along and fills a missing anchor from the
    // old focus: from p5 to row 5 selects p5 and p6 and makes p5 the anchor. Control with shift
    // makes a range here, whereas a click with both toggles.
    const Case cases[] = {
        {"alone, it focuses the post", {{}, id("p2"), id("p2")}, 2, 1, Qt::NoModifier, {{}, id("p3"), id("p3")}},
        {"alone, it ends a selection",
         {ids({"p1", "p2"}), id("p2"), id("p1")},
         2,
         0,
         Qt::NoModifier,
         {{}, id("p3"), id("p3")}},
        {"shift selects from the anchor and moves the focus",
         {{}, id("p2"), id("p2")},
         3,
         1,
         Qt::ShiftModifier,
         {ids({"p2", "p3", "p4"}), id("p4"), id("p2")}},
        {"shift back past the anchor",
         {ids({"p2", "p3", "p4"}), id("p4"), id("p2")},
         0,
         1,
         Qt::ShiftModifier,
         {ids({"p1", "p2"}), id("p1"), id("p2")}},
        {"shift without an anchor starts at the focus",
         {{}, id("p5"), std::nullopt},
         5,
         4,
         Qt::ShiftModifier,
         {ids({"p5", "p6"}), id("p6"), id("p5")}},
        {"shift with nothing to start from acts alone",
         {{}, std::nullopt, std::nullopt},
         2,
         -1,
         Qt::ShiftModifier,
         {{}, id("p3"), id("p3")}},
        {"control moves the focus and keeps the selection",
         {ids({"p1", "p6"}), id("p6"), id("p6")},
         3,
         5,
         Qt::ControlModifier,
         {ids({"p1", "p6"}), id("p4"), id("p4")}},
        {"control and shift select the range",
         {{}, id("p1"), id("p1")},
         2,
         0,
         Qt::ControlModifier | Qt::ShiftModifier,
         {ids({"p1", "p2", "p3"}), id("p3"), id("p1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(movedTo(c.before, loaded, c.to, c.anchorRow, c.modifiers), c.after);
    }
}

TEST(SelectionRules, NearestPrints)
{
    using Candidate = FeaturePrintCandidate;
    // From the origin, each distance is the length of the candidate's vector: sqrt(9 + 16) = 5 for
    // far.
    const std::vector<float> own = {0, 0};
    const std::vector<Candidate> candidates = {
        {"far", {3, 4}, std::nullopt},   // 5
        {"self", {0, 0}, std::nullopt},
        {"short", {1}, std::nullopt},                 // other length: unusable
        {"near", {0, 1}, std::nullopt},               // 1
        {"tie", {1, 0}, std::nullopt},                // 1, after "near"
        {"empty", {}, std::nullopt},                  // unusable, after "short"
        {"overflow", {3e38f, 3e38f}, std::nullopt},   // too far to measure: ranks as unusable
    };
    // The entry self is left out by its id, although its distance is 0. Equal distances keep input
    // order, and unusable prints come last, also in input order, instead of being dropped.
    EXPECT_EQ(nearestPrints("self", own, candidates, 12),
              (QStringList{"near", "tie", "far", "short", "empty", "overflow"}));
    EXPECT_EQ(nearestPrints("self", own, candidates, 2), (QStringList{"near", "tie"}));
    EXPECT_EQ(nearestPrints("self", own, candidates, 0), QStringList());
    // With an empty own print nothing can be measured, so input order alone decides and far comes
    // first.
    EXPECT_EQ(nearestPrints("self", std::vector<float>{}, candidates, 2), (QStringList{"far", "short"}));
    EXPECT_EQ(printDistance(std::vector<float>{1, 2}, std::vector<float>{4, 6}), 5.0f);
    // Equal lengths are not enough: two empty prints give unusableDistance, not 0.
    EXPECT_EQ(printDistance(std::vector<float>{}, std::vector<float>{}), unusableDistance);
}

}   // namespace
