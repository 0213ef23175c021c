#pragma once

#include <QString>

namespace tallowpin::Permalink {

// The social network's web address: the base of the permalinks built for posts that came without one.
inline constexpr const char* webAddress = "https://x.com";

// The permalink of a post: the web address, "/i/status/" and the post id.
QString forPost(const QString& id);

}   // namespace tallowpin::Permalink
