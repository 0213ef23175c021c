#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace tallowpin {

// Reads the text shown in an image: the recognised lines in reading order. The caller decodes the
// image (files from outside go through the guarded decoder first); the recognizer works on the pixels
// it is given and may reduce them further. It is called from worker threads, more than one at once.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // The lines of `image`, top to bottom, each without its line break (an empty list when the image
    // shows no readable text); nothing when the engine is not available on this machine.
    // `languageCode` is the post's language ("de", "pt-BR", ...) when it is known; it may add one
    // model to the default one.
    virtual std::optional<QStringList> recognize(const QImage& image, const std::optional<QString>& languageCode) = 0;
};

}   // namespace tallowpin
