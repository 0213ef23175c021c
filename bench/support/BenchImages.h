#pragma once

#include <QImage>

namespace tallowpin::bench {

// A photo-like image: smooth gradients with fine noise, so its JPEG is as dense as a real camera
// photo's (a flat image would decode unrealistically fast).
QImage photoLikeImage(int width, int height);

}   // namespace tallowpin::bench
