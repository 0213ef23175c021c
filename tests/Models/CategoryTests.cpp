/*
 * Checks the built-in category list, the JSON form of a category and its use in hashed sets.
 * Writing and reading are tested as a pair, so a category must survive the way out and back, and
 * malformed objects must give no category at all.
 */
#include "Models/Category.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace tallowpin;

TEST(Category, DefaultsAreTheFourteenSeededCategoriesInOrder)
{
    const QList<Category>& defaults = Category::defaults();
    const QStringList ids{"design", "development",   "ai",     "business", "finance",   "science", "health",
                          "news",   "entertainment", "sports", "art",      "education", "humor",   "other"};
    // Stops the test on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(defaults.size(), 14);
    for (int i = 0; i < defaults.size(); ++i) {
        EXPECT_EQ(defaults[i].id, ids[i]);
        EXPECT_TRUE(defaults[i].isDefault);
        // The sort order equals the position, from 0 for "design" to 13 for "other", so moving an
        // entry means renumbering those after it.
        EXPECT_EQ(defaults[i].sortOrder, i);
        EXPECT_FALSE(defaults[i].parentId.has_value());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^#[0-9A-F]{6}$")).match(defaults[i].colorHex).hasMatch());
    }
    EXPECT_EQ(defaults[2], (Category{"ai", "AI & ML", "sparkles", "#8B5CF6", true, 2, std::nullopt}));
    EXPECT_EQ(defaults[1].symbol, QStringLiteral("chevron.left.forwardslash.chevron.right"));
    EXPECT_EQ(defaults[13], (Category{"other", "Other", "tray.fill", "#9CA3AF", true, 13, std::nullopt}));
}

TEST(Category, JsonFormKeepsEveryFieldAndLeavesOutAnAbsentParent)
{
    const Category top{"c1", "Top", "folder", "#112233", false, 4, std::nullopt};
    const Category child{"c2", "Child", "star", "#AABBCC", true, -1, QStringLiteral("c1")};

    // An absent parent leaves the key out and is not written as null.
    EXPECT_FALSE(top.toJson().contains(QStringLiteral("parentId")));
    // QJsonObject keeps its keys sorted, so the bytes can be compared whatever order the fields
    // are written in.
    EXPECT_EQ(
        QJsonDocument(child.toJson()).toJson(QJsonDocument::Compact),
        QByteArray(
            R"({"colorHex":"#AABBCC","id":"c2","isDefault":true,"name":"Child","parentId":"c1","sortOrder":-1,"symbol":"star"})"));
    EXPECT_EQ(Category::fromJson(top.toJson()), top);
    EXPECT_EQ(Category::fromJson(child.toJson()), child);

    // Every key but parentId is required, with its own type.
    const char* broken[] = {
        R"({"id":"x","name":"X","symbol":"s","colorHex":"#000000","isDefault":false})",
        R"({"id":"x","name":"X","symbol":"s","colorHex":"#000000","sortOrder":0})",
        R"({"id":"x","name":"X","symbol":"s","colorHex":"#000000","isDefault":0,"sortOrder":0})",
        R"({"id":"x","name":"X","symbol":"s","colorHex":"#000000","isDefault":false,"sortOrder":1.5})",
        R"({"id":"x","name":"X","symbol":"s","colorHex":"#000000","isDefault":false,"sortOrder":0,"parentId":3})",
        R"({"name":"X","symbol":"s","colorHex":"#000000","isDefault":false,"sortOrder":0})",
    };
    // A parentId of the wrong type is refused and not taken as absent, and a sortOrder of 1.5 is
    // not rounded.
    for (const char* json : broken)
        EXPECT_FALSE(Category::fromJson(QJsonDocument::fromJson(json).object()).has_value()) << json;
}

TEST(Category, HashFollowsEquality)
{
    const Category a{"c1", "Top", "folder", "#112233", false, 4, std::nullopt};
    Category b = a;
    EXPECT_EQ(qHash(a), qHash(b));
    // A parent that is present but empty differs from no parent, so the set below keeps both a and
    // b and drops only the repeated a.
    b.parentId = QString();
    EXPECT_NE(a, b);
    const QSet<Category> set{a, b, a};
    EXPECT_EQ(set.size(), 2);
}
