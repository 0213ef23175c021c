#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tallowpin::test {

// The speech clips that the transcript's word floor is measured on (tests/data/speech-clips.txt):
// US English espeak-ng voices at two speeds, with and without pauses, and one clip of noise.
struct SpeechClip {
    QString name;
    QString voice;   // an espeak-ng voice, or "noise"
    int wordsPerMinute = 0;
    QString text;   // SSML when it starts with <speak>

    bool isNoise() const { return voice == QLatin1String("noise"); }
    // The words spoken, lower-case, without markup or punctuation (none for the noise).
    QStringList words() const;
};

// The clips of the list at `path`; empty when it cannot be read.
QList<SpeechClip> speechClips(const QString& path);

// Writes the clip as a WAV file of 16 kHz, 16-bit, mono PCM at `wavPath` with espeak-ng and ffmpeg;
// false when a program is missing or fails.
bool makeSpeechClip(const SpeechClip& clip, const QString& wavPath);

// The words of a text, lower-case, without punctuation.
QStringList plainWords(const QString& text);

// Word accuracy of `heard` against `spoken`: 1 - (substitutions + deletions + insertions) / spoken
// words, from the word-level edit distance (may be negative). For no spoken words: 1 when nothing was
// heard, else minus the number of words heard.
double wordAccuracy(const QStringList& spoken, const QStringList& heard);

}   // namespace tallowpin::test
