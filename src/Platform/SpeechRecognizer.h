#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tallowpin {

// On-device speech recognition of an audio file. Two recognizers may be offered per locale: the
// speech transcriber (`supportedLocales`) and the dictation transcriber (`dictationLocales`); the
// flag `dictation` of `transcribe` chooses between them. Locales are identifiers such as "en_US".
// An engine is called from worker threads, more than one call at once.
class SpeechRecognizer {
public:
    // Asked between pieces of work; true ends the recognition early (it then reports an error).
    using CancelCheck = std::function<bool()>;

    // What one recognition gave: the final text of each speech segment in order, or why none.
    struct Recognition {
        QStringList pieces;
        std::optional<QString> error;

        bool operator==(const Recognition&) const = default;
    };

    virtual ~SpeechRecognizer() = default;

    virtual QStringList supportedLocales() const = 0;
    virtual QStringList dictationLocales() const = 0;

    // Makes sure what the locale's recognizer needs is installed: nothing when it is in place,
    // otherwise the reason it is not.
    virtual std::optional<QString> ensureAssets(const QString& locale) = 0;

    // Recognises `audioFile`: a WAV file of 16 kHz, 16-bit, mono PCM.
    virtual Recognition transcribe(const QString& audioFile, const QString& locale, bool dictation,
                                   const CancelCheck& cancel) = 0;

    // A new engine of this build: PocketSphinx (US English) when it was built in, else the unavailable
    // recognizer. The transcript runner makes the one the application uses.
    static std::unique_ptr<SpeechRecognizer> makeBuiltIn();
};

// Used where no engine exists: it offers no locale, so nothing is ever recognised.
class UnavailableSpeechRecognizer : public SpeechRecognizer {
public:
    QStringList supportedLocales() const override { return {}; }
    QStringList dictationLocales() const override { return {}; }
    std::optional<QString> ensureAssets(const QString& locale) override;
    Recognition transcribe(const QString& audioFile, const QString& locale, bool dictation,
                           const CancelCheck& cancel) override;
};

}   // namespace tallowpin
