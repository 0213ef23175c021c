#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace tallowpin {

// One thing an image shows: the classifier's identifier (words may be joined by "_") and its
// confidence, 0 to 1.
struct ImageLabel {
    QString identifier;
    float confidence = 0.0f;

    bool operator==(const ImageLabel&) const = default;
};

// Says what an image shows, as labels in the classifier's own order. Called from worker threads.
class ImageLabeler {
public:
    virtual ~ImageLabeler() = default;
    virtual QList<ImageLabel> labels(const QImage& image) const = 0;
};

// No image classifier ships with this system, so the labeler finds nothing.
class NullImageLabeler : public ImageLabeler {
public:
    QList<ImageLabel> labels(const QImage&) const override { return {}; }
};

}   // namespace tallowpin
