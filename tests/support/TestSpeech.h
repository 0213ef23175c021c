#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tallowpin::test {

// Audio fixtures, made at test time with the installed espeak-ng and ffmpeg and kept per program.

// The spoken fixture: three short English sentences with pauses between them, and the words of it
// that a recognizer should get back.
QString speechFixtureMarkup();
QStringList speechFixtureWords();

// Whether espeak-ng is installed.
bool canSpeak();

// The fixture spoken (espeak-ng's Klatt voice, which US English recognition follows far better than
// its default voice) as a WAV file of 16 kHz, 16-bit, mono PCM; empty without espeak-ng or ffmpeg.
QByteArray spokenWav();
// The same speech as the audio of an MP4 video; empty without espeak-ng or ffmpeg.
QByteArray spokenVideo();

// An MP4 video of `seconds` whose audio is the lavfi source `audio` (a tone, silence, ...).
QByteArray videoWithAudio(int seconds, const QString& audio = QStringLiteral("sine=f=440"));

// An audio source as a WAV file of 16 kHz, 16-bit, mono PCM.
QByteArray wavOf(int seconds, const QString& audio);

// The number of words of `expected` that occur in `text` (whole words, case-insensitive).
int sharedWords(const QString& text, const QStringList& expected);

}   // namespace tallowpin::test
