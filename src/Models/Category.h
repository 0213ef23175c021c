#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tallowpin {

// One node of the user-editable category tree; the tree is stored flat, each node naming its parent.
struct Category {
    QString id;   // a single lower-case word for the defaults, a lower-cased UUID otherwise
    QString name;
    QString symbol;     // icon name
    QString colorHex;   // "#" and six hexadecimal digits
    bool isDefault = false;
    int sortOrder = 0;                 // position among its siblings
    std::optional<QString> parentId;   // absent: top level

    bool operator==(const Category&) const = default;

    // Keys are the field names; "parentId" is left out when absent.
    QJsonObject toJson() const;
    // Every key but "parentId" is required; a key of the wrong type fails the whole value.
    static std::optional<Category> fromJson(const QJsonValue& value);

    // The fourteen categories an empty library starts with, in their order.
    static const QList<Category>& defaults();
};

size_t qHash(const Category& category, size_t seed = 0) noexcept;

}   // namespace tallowpin
