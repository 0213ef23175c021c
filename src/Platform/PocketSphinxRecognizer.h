#pragma once

#include "Platform/SpeechRecognizer.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tallowpin {

// US English speech recognition with PocketSphinx and its en-us acoustic model, language model and
// pronouncing dictionary (the pocketsphinx-en-us package). There is no dictation recognizer.
//
// The audio is fed to the decoder in short chunks; its voice-activity detection splits it into
// speech segments, and each segment that ends in silence (or at the end of the file) gives one
// final piece. A segment whose words are, on average, unlikely under the decoder's own lattice
// (posterior probability below `minWordPosterior` per word) is dropped: noise and music otherwise
// come back as strings of short random words. The library's own logging is switched off.
//
// Decoders take a while to load, so idle ones are kept (at most `maxIdleDecoders`) and reused; each
// call has one to itself, so calls on several threads decode at once.
class PocketSphinxRecognizer : public SpeechRecognizer {
public:
    static constexpr int sampleRate = 16000;
    static constexpr double minWordPosterior = 0.25;
    static constexpr int maxIdleDecoders = 2;

    // The folder of the en-us model ("en-us" acoustic model folder, "en-us.lm.bin",
    // "cmudict-en-us.dict").
    static QString defaultModelFolder() { return QStringLiteral("/usr/share/pocketsphinx/model/en-us"); }

    explicit PocketSphinxRecognizer(QString modelFolder = defaultModelFolder());
    ~PocketSphinxRecognizer() override;

    QStringList supportedLocales() const override { return {QStringLiteral("en_US")}; }
    QStringList dictationLocales() const override { return {}; }
    std::optional<QString> ensureAssets(const QString& locale) override;
    Recognition transcribe(const QString& audioFile, const QString& locale, bool dictation,
                           const CancelCheck& cancel) override;

    // Whether a segment of `words` words whose whole posterior is e^`lnPosterior` is kept.
    static bool keepsSegment(double lnPosterior, int words);

private:
    struct Decoder;
    struct DecoderDeleter {
        void operator()(Decoder* decoder) const;
    };
    using DecoderPtr = std::unique_ptr<Decoder, DecoderDeleter>;

    bool modelInstalled() const;
    DecoderPtr takeDecoder();
    void giveBack(DecoderPtr decoder);

    const QString modelFolder_;
    std::mutex mutex_;
    std::vector<DecoderPtr> idle_;
};

} // namespace tallowpin
