#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tallowpin {

// The short notification sounds the sync can play, made by our own small synthesizer: each name has a
// recipe of sine partials with their envelopes, rendered into a 16-bit mono PCM WAV file. The desktop
// has no named sounds of its own that every machine shares, so these are the only ones we play.
//
// Rendering is deterministic: the same name always gives the same bytes.
class SoundSynthesizer {
public:
    static constexpr int sampleRate = 44100;
    static constexpr int bitsPerSample = 16;
    static constexpr int channelCount = 1;
    // The length of the RIFF/WAVE header that precedes the samples.
    static constexpr int headerSize = 44;

    // Every sound name we can render, in the order the settings offer them.
    static QStringList names();
    static bool knows(const QString& name);

    // The length of the named sound in samples; nothing for a name we do not know.
    static std::optional<int> sampleCount(const QString& name);
    // The whole WAV file of the named sound; nothing for a name we do not know.
    static std::optional<QByteArray> wav(const QString& name);
};

}   // namespace tallowpin
