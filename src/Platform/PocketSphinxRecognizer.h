#pragma once

#include "Platform/SpeechRecognizer.h"

#include <QList>

#include <memory>
#include <optional>
#include <mutex>
#include <vector>

namespace tallowpin {

// US English speech recognition with PocketSphinx and its en-us acoustic model, language model and
// pronouncing dictionary (the pocketsphinx-en-us package). There is no dictation recognizer.
//
// The audio is fed to the decoder in short chunks; its voice-activity detection splits it into
// speech segments, and each segment that ends in silence (or at the end of the file) gives one
// final piece. Each word is weighed on its own: a word whose posterior probability under the
// decoder's own lattice is below `minWordPosterior` is dropped, and the words around it are kept in
// order, so one doubtful word never costs a sentence; noise and music, which come back as strings of
// short unlikely words, leave (nearly) nothing. Fillers (silence, breath, noise marks) are never
// words. The floor was chosen by measuring word accuracy on synthetic speech clips (see
// bench/BenchTranscripts.cpp). The library's own logging is switched off.
//
// Decoders take a while to load, so idle ones are kept (at most `maxIdleDecoders`) and reused; each
// call has one to itself, so calls on several threads decode at once.
class PocketSphinxRecognizer : public SpeechRecognizer {
public:
    static constexpr int sampleRate = 16000;
    static constexpr double minWordPosterior = 0.1;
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

    // One word as the decoder heard it, with its posterior probability (0 to 1).
    struct HeardWord {
        QString text;
        double posterior = 0;

        bool operator==(const HeardWord&) const = default;
    };

    // The words of a segment whose posterior reaches `floor`, in order, joined by single spaces.
    static QString keptText(const QList<HeardWord>& segment, double floor = minWordPosterior);

    // Every speech segment of the audio file as the decoder heard it, before any floor (for measuring
    // the floor); nothing, with the reason in `error`, when the file cannot be decoded.
    std::optional<QList<QList<HeardWord>>> heard(const QString& audioFile, const CancelCheck& cancel,
                                                 QString* error = nullptr);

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

}   // namespace tallowpin
