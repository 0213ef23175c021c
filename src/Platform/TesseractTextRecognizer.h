#pragma once

#include "Platform/TextRecognizer.h"

namespace tallowpin {

// Text recognition with Tesseract's LSTM engine. Each thread that calls it gets an engine of its own,
// initialised on its first use, and OpenMP is kept to one thread per engine, so two workers recognise
// two images at once at full speed. It always reads English ("eng"); when the post's language is known
// and its model is installed, that one model is added. Lines whose mean confidence is below 50, or that
// hold no two letters or digits in a row, are dropped: photos otherwise yield lines of noise.
// Without the English model (or when the engine cannot start) it reports that it is not available.
class TesseractTextRecognizer : public TextRecognizer {
public:
    // Longest side of the image the engine reads; larger images are reduced first.
    static constexpr int maxPixelSize = 2500;
    // Lowest mean confidence (0 to 100) of a line that is kept.
    static constexpr float minLineConfidence = 50.0f;

    std::optional<QStringList> recognize(const QImage& image, const std::optional<QString>& languageCode) override;

    // Whether a recognised line is kept.
    static bool keepsLine(const QString& line, float confidence);
    // The Tesseract model name for a language code ("de" → "deu", "zh-Hant" → "chi_tra"); nothing for
    // English and for languages without a model.
    static std::optional<QString> modelForLanguage(const QString& languageCode);
};

}   // namespace tallowpin
