#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallowpin {

// A moodboard; identified by `id`. Its rows and members live in the store.
struct Board {
    QString id;
    QString name;
    std::optional<QString> prompt;   // the free-text prompt the board was curated from
    QDateTime createdAt;

    bool operator==(const Board&) const = default;
};

}   // namespace tallowpin
