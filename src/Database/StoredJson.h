#pragma once

#include "Models/LinkItem.h"
#include "Models/MediaItem.h"
#include "Models/QuotedTweet.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tallowpin {

// The JSON columns of a stored post written straight from its records: the very text that the
// records' JSON forms give through QJsonDocument's compact form (keys in their sorted order, the same
// escapes, integral numbers written whole), without building those forms, which costs a merge more
// than any other part of a post's row. Nothing when a value holds what only that path writes (an
// unpaired surrogate, a number too large to be sure of its form); the caller then takes it.
namespace StoredJson {

std::optional<QString> mediaList(const QList<MediaItem>& items);
std::optional<QString> linkList(const QList<LinkItem>& items);
std::optional<QString> quoted(const QuotedTweet& quoted);
std::optional<QString> textList(const QStringList& texts);

}   // namespace StoredJson

}   // namespace tallowpin
