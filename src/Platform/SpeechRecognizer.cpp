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

} // namespace

SpeechRecognizer& SpeechRecognizer::system()
{
#ifdef TALLOWPIN_HAVE_POCKETSPHINX
    static PocketSphinxRecognizer engine;
#else
    static UnavailableSpeechRecognizer engine;
#endif
    return engine;
}

std::optional<QString> UnavailableSpeechRecognizer::ensureAssets(const QString& locale)
{
    Q_UNUSED(locale);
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

} // namespace tallowpin
