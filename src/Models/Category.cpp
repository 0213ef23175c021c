/*
 * Converts categories to and from JSON, supplies the built-in starting list and hashes a category
 * by value. Reading stops at the first field that does not pass and then gives nothing, so no
 * partly filled category gets out.
 */
#include "Models/Category.h"

#include "Models/JsonFields.h"

#include <limits>

namespace tallowpin {

using namespace JsonFields;

QJsonObject Category::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("symbol"), symbol);
    o.insert(QStringLiteral("colorHex"), colorHex);
    o.insert(QStringLiteral("isDefault"), isDefault);
    o.insert(QStringLiteral("sortOrder"), sortOrder);
    putOptional(o, "parentId", parentId);
    return o;
}

std::optional<Category> Category::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Category c;
    if (!requireString(o, "id", c.id) || !requireString(o, "name", c.name) || !requireString(o, "symbol", c.symbol)
        || !requireString(o, "colorHex", c.colorHex) || !optionalString(o, "parentId", c.parentId))
        return std::nullopt;
    // A missing key reads as an undefined value, which is not a bool, so this one test refuses
    // both an absent key and one of the wrong type; sortOrder below works the same way.
    const QJsonValue isDefault = o.value(QLatin1String("isDefault"));
    if (!isDefault.isBool())
        return std::nullopt;
    c.isDefault = isDefault.toBool();
    const QJsonValue sortOrder = o.value(QLatin1String("sortOrder"));
    if (!sortOrder.isDouble())
        return std::nullopt;
    const double d = sortOrder.toDouble();
    if (d != double(int(d)) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    c.sortOrder = int(d);
    return c;
}

const QList<Category>& Category::defaults()
{
    // Built at the first call and shared by reference afterwards; the language makes this
    // initialization safe when several threads arrive at once.
    static const QList<Category> list = [] {
        struct Row {
            const char* id;
            const char* name;
            const char* symbol;
            const char* color;
        };
        static constexpr Row rows[] = {
            {"design", "Design", "paintbrush.pointed.fill", "#EC4899"},
            {"development", "Development", "chevron.left.forwardslash.chevron.right", "#3B82F6"},
            {"ai", "AI & ML", "sparkles", "#8B5CF6"},
            {"business", "Business", "briefcase.fill", "#F59E0B"},
            {"finance", "Finance", "chart.line.uptrend.xyaxis", "#10B981"},
            {"science", "Science", "atom", "#06B6D4"},
            {"health", "Health", "heart.fill", "#EF4444"},
            {"news", "News & Politics", "newspaper.fill", "#64748B"},
            {"entertainment", "Entertainment", "film.fill", "#F97316"},
            {"sports", "Sports", "figure.run", "#22C55E"},
            {"art", "Art & Culture", "theatermasks.fill", "#A855F7"},
            {"education", "Education", "book.fill", "#0EA5E9"},
            {"humor", "Humor & Memes", "face.smiling", "#FACC15"},
            {"other", "Other", "tray.fill", "#9CA3AF"},
        };
        QList<Category> out;
        int order = 0;
        for (const Row& r : rows) {
            // The values follow the declaration order of Category's fields, so reordering the
            // QString members there would still compile and mix them up here. Row order sets
            // sortOrder: "design" gets 0 and "other" 13, all at the top level.
            out.append(Category{QString::fromUtf8(r.id), QString::fromUtf8(r.name), QString::fromUtf8(r.symbol),
                                QString::fromUtf8(r.color), true, order++, std::nullopt});
        }
        return out;
    }();
    return list;
}

// Covers the same seven fields that equality compares, so equal categories hash alike. An absent
// parentId is hashed as an empty string, and the has_value() flag beside it keeps that apart from
// a parentId that is present but empty.
size_t qHash(const Category& c, size_t seed) noexcept
{
    return qHashMulti(seed, c.id, c.name, c.symbol, c.colorHex, c.isDefault, c.sortOrder, c.parentId.has_value(),
                      c.parentId.value_or(QString()));
}

}   // namespace tallowpin
