#include "Platform/PocketSphinxRecognizer.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

#include <cmath>

namespace tallowpin {

namespace {

// About a quarter of a second of audio per call into the decoder, so a cancellation is seen soon.
constexpr qint64 chunkSamples = 4096;

QString modelFilesMissing()
{
    return QStringLiteral("model files not installed");
}

// The samples of a WAV file: where its data begin and how many bytes they hold.
struct PcmData {
    qint64 offset = 0;
    qint64 bytes = 0;
};

quint16 u16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

// Finds the samples of a RIFF/WAVE file of 16 kHz, 16-bit, mono PCM; nothing for anything else.
std::optional<PcmData> findPcm(QFile& file)
{
    const QByteArray header = file.read(12);
    if (header.size() != 12 || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE")
        return std::nullopt;
    bool formatOk = false;
    // A handful of chunks precede the data in practice; a file with hundreds is not one of ours.
    for (int chunk = 0; chunk < 64; ++chunk) {
        const QByteArray head = file.read(8);
        if (head.size() != 8)
            return std::nullopt;
        const QByteArray id = head.left(4);
        const qint64 size = u32(head.constData() + 4);
        const qint64 start = file.pos();
        if (id == "fmt ") {
            const QByteArray format = file.read(16);
            if (size < 16 || format.size() != 16)
                return std::nullopt;
            const char* f = format.constData();
            formatOk = u16(f) == 1 && u16(f + 2) == 1 && u32(f + 4) == quint32(PocketSphinxRecognizer::sampleRate)
                && u16(f + 14) == 16;
            if (!formatOk)
                return std::nullopt;
        } else if (id == "data") {
            if (!formatOk)
                return std::nullopt;
            // A writer that could not go back to fill in the size leaves it open: read to the end.
            const qint64 available = file.size() - start;
            return PcmData{start, std::min(size, available)};
        }
        if (!file.seek(start + size + (size & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}

void silenceLibraryLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

}   // namespace

struct PocketSphinxRecognizer::Decoder {
    ps_decoder_t* ps = nullptr;
    // The decoder's first estimate of the cepstral mean. The estimate adapts to what it hears, so a
    // reused decoder starts every file from this one again and hears a file the same way each time.
    std::vector<mfcc_t> initialMean;

    void startFresh() const
    {
        cmn_t* cmn = ps_get_feat(ps)->cmn_struct;
        if (cmn && initialMean.size() == size_t(cmn->veclen))
            cmn_live_set(cmn, initialMean.data());
    }
};

void PocketSphinxRecognizer::DecoderDeleter::operator()(Decoder* decoder) const
{
    if (decoder && decoder->ps)
        ps_free(decoder->ps);
    delete decoder;
}

PocketSphinxRecognizer::PocketSphinxRecognizer(QString modelFolder) : modelFolder_(std::move(modelFolder))
{
    silenceLibraryLogging();
}

PocketSphinxRecognizer::~PocketSphinxRecognizer() = default;

bool PocketSphinxRecognizer::modelInstalled() const
{
    static const char* const files[] = {
        "en-us/mdef",    "en-us/means",     "en-us/variances", "en-us/transition_matrices", "en-us/feat.params",
        "en-us/sendump", "en-us/noisedict", "en-us.lm.bin",    "cmudict-en-us.dict",
    };
    for (const char* name : files) {
        const QFileInfo info(modelFolder_ + QLatin1Char('/') + QLatin1String(name));
        if (!info.isFile() || !info.isReadable())
            return false;
    }
    return true;
}

std::optional<QString> PocketSphinxRecognizer::ensureAssets(const QString& locale)
{
    if (!supportedLocales().contains(locale))
        return QStringLiteral("no speech model for %1").arg(locale);
    if (!modelInstalled())
        return modelFilesMissing();
    return std::nullopt;
}

QString PocketSphinxRecognizer::keptText(const QList<HeardWord>& segment, double floor)
{
    QStringList kept;
    for (const HeardWord& word : segment) {
        if (!word.text.isEmpty() && std::isfinite(word.posterior) && word.posterior >= floor)
            kept.append(word.text);
    }
    return kept.join(QLatin1Char(' '));
}

PocketSphinxRecognizer::DecoderPtr PocketSphinxRecognizer::takeDecoder()
{
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            DecoderPtr decoder = std::move(idle_.back());
            idle_.pop_back();
            return decoder;
        }
    }
    const QByteArray hmm = QFile::encodeName(modelFolder_ + QStringLiteral("/en-us"));
    const QByteArray lm = QFile::encodeName(modelFolder_ + QStringLiteral("/en-us.lm.bin"));
    const QByteArray dict = QFile::encodeName(modelFolder_ + QStringLiteral("/cmudict-en-us.dict"));
    // The library keeps some state of its own per process (its log among it): one load at a time.
    static std::mutex loading;
    std::lock_guard lock(loading);
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), "-bestpath", "yes", static_cast<const char*>(nullptr));
    if (!config)
        return nullptr;
    ps_decoder_t* ps = ps_init(config);
    cmd_ln_free_r(config);   // the decoder keeps its own reference
    if (!ps)
        return nullptr;
    DecoderPtr decoder(new Decoder);
    decoder->ps = ps;
    if (cmn_t* cmn = ps_get_feat(ps)->cmn_struct; cmn && cmn->veclen > 0) {
        decoder->initialMean.resize(size_t(cmn->veclen));
        cmn_live_get(cmn, decoder->initialMean.data());
    }
    return decoder;
}

void PocketSphinxRecognizer::giveBack(DecoderPtr decoder)
{
    std::lock_guard lock(mutex_);
    if (int(idle_.size()) < maxIdleDecoders)
        idle_.push_back(std::move(decoder));
}

SpeechRecognizer::Recognition PocketSphinxRecognizer::transcribe(const QString& audioFile, const QString& locale,
                                                                 bool dictation, const CancelCheck& cancel)
{
    if (dictation)
        return {{}, QStringLiteral("no dictation recognizer")};
    if (const std::optional<QString> missing = ensureAssets(locale))
        return {{}, *missing};
    QString error;
    const std::optional<QList<QList<HeardWord>>> segments = heard(audioFile, cancel, &error);
    if (!segments)
        return {{}, error};
    Recognition result;
    for (const QList<HeardWord>& segment : *segments) {
        const QString text = keptText(segment);
        if (!text.isEmpty())
            result.pieces.append(text);
    }
    return result;
}

std::optional<QList<QList<PocketSphinxRecognizer::HeardWord>>>
PocketSphinxRecognizer::heard(const QString& audioFile, const CancelCheck& cancel, QString* error)
{
    const auto fail = [error](const QString& reason) -> std::optional<QList<QList<HeardWord>>> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (!modelInstalled())
        return fail(modelFilesMissing());
    QFile file(audioFile);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open the audio file"));
    const std::optional<PcmData> pcm = findPcm(file);
    if (!pcm || !file.seek(pcm->offset))
        return fail(QStringLiteral("not a 16 kHz mono 16-bit PCM WAV file"));

    DecoderPtr decoder = takeDecoder();
    if (!decoder)
        return fail(QStringLiteral("the speech model could not be loaded"));
    ps_decoder_t* ps = decoder->ps;
    decoder->startFresh();
    if (ps_start_utt(ps) < 0)
        return fail(QStringLiteral("the decoder did not start"));

    QList<QList<HeardWord>> segments;
    // Ends the current utterance and keeps its words with their posteriors.
    auto finishSegment = [&] {
        if (ps_end_utt(ps) < 0)
            return false;
        int32 score = 0;
        if (!ps_get_hyp(ps, &score))
            return true;
        ps_get_prob(ps);   // computes the lattice's posteriors, which the segments then carry
        logmath_t* logmath = ps_get_logmath(ps);
        QList<HeardWord> words;
        for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
            QString word = QString::fromUtf8(ps_seg_word(seg));
            // Fillers: <s>, </s>, <sil>, [NOISE], ++BREATH++ and the like.
            if (word.isEmpty() || word.startsWith(QLatin1Char('<')) || word.startsWith(QLatin1Char('['))
                || word.startsWith(QLatin1Char('+')))
                continue;
            // An alternative pronunciation is marked "word(2)".
            if (const qsizetype mark = word.indexOf(QLatin1Char('(')); mark > 0)
                word.truncate(mark);
            int32 acoustic = 0, language = 0, backoff = 0;
            const int32 posterior = ps_seg_prob(seg, &acoustic, &language, &backoff);
            words.append(HeardWord{word, logmath_exp(logmath, posterior)});
        }
        if (!words.isEmpty())
            segments.append(words);
        return true;
    };

    std::vector<int16> samples(chunkSamples);
    qint64 remaining = pcm->bytes;
    bool inSegment = false;
    while (remaining >= 2) {
        if (cancel && cancel()) {
            ps_end_utt(ps);
            giveBack(std::move(decoder));
            return fail(QStringLiteral("recognition cancelled"));
        }
        const QByteArray bytes = file.read(std::min(remaining, chunkSamples * 2));
        const qsizetype count = bytes.size() / 2;
        if (count == 0)
            break;
        remaining -= bytes.size();
        for (qsizetype i = 0; i < count; ++i)
            samples[size_t(i)] = qFromLittleEndian<qint16>(bytes.constData() + 2 * i);
        if (ps_process_raw(ps, samples.data(), size_t(count), FALSE, FALSE) < 0) {
            ps_end_utt(ps);
            return fail(QStringLiteral("decoding failed"));   // the decoder is not reused
        }
        if (ps_get_in_speech(ps)) {
            inSegment = true;
        } else if (inSegment) {
            inSegment = false;
            if (!finishSegment() || ps_start_utt(ps) < 0)
                return fail(QStringLiteral("decoding failed"));
        }
    }
    if (!finishSegment())
        return fail(QStringLiteral("decoding failed"));
    giveBack(std::move(decoder));
    return segments;
}

}   // namespace tallowpin
