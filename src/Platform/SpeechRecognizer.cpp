/*
 * Chooses at compile time which engine makeBuiltIn() returns, and implements the fallback whose
 * two calls both answer with the same fixed message, so a caller gets a reason instead of a null
 * engine.
 */
#include "Platform/SpeechRecognizer.h"

#ifdef TALLOWPIN_HAVE_POCKETSPHINX
#include "Platform/PocketSphinxRecognizer.h"
#endif

namespace tallowpin {

namespace {

QString notAvailable()
{
    return QStringLiteral("speech recognition is not available");
}

}   // namespace

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::makeBuiltIn()
{
#ifdef TALLOWPIN_HAVE_POCKETSPHINX
    return std::make_unique<PocketSphinxRecognizer>();
#else
    return std::make_unique<UnavailableSpeechRecognizer>();
#endif
}

std::optional<QString> UnavailableSpeechRecognizer::ensureAssets(const QString& locale)
{
    Q_UNUSED(locale);
    // A returned string means failure here; an empty optional would tell the caller the locale is
    // ready.
    return notAvailable();
}

SpeechRecognizer::Recognition UnavailableSpeechRecognizer::transcribe(const QString& audioFile, const QString& locale,
                                                                      bool dictation, const CancelCheck& cancel)
{
    Q_UNUSED(audioFile);
    Q_UNUSED(locale);
    Q_UNUSED(dictation);
    Q_UNUSED(cancel);
    return {{}, notAvailable()};
}

}   // namespace tallowpin
