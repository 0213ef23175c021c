#pragma once

namespace tallowpin {

// Media condition of a library query.
enum class MediaFilter {
    image,      // at least one photo
    video,      // a video or an animated GIF
    anyMedia,   // either of the two
    link,       // at least one link
    textOnly,   // neither a photo nor a video (links allowed)
};

}   // namespace tallowpin
