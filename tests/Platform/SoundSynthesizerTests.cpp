/*
 * Checks the generated notification sounds in memory and then as files. The synthesizer tests read
 * the WAV bytes through the little-endian helpers and compare header, length and loudness with a
 * table of durations. The library tests ask for files by sound name and compare them with a fresh
 * rendering, which works only because rendering the same name twice gives the same bytes.
 */
#include "Platform/SoundLibrary.h"
#include "Platform/SoundSynthesizer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>

namespace tallowpin {
namespace {

// Reads at a byte offset without a bounds check, so the caller must have confirmed the size first.
// The pointer form of qFromLittleEndian does not need aligned data.
quint32 u32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 u16(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// The index counts 16-bit samples, not bytes: sample 3 starts 6 bytes after the header.
qint16 sample(const QByteArray& bytes, int index)
{
    return qFromLittleEndian<qint16>(bytes.constData() + SoundSynthesizer::headerSize + 2 * index);
}

TEST(SoundSynthesizerTest, OffersTheSyncSoundNamesInTheirOrder)
{
    EXPECT_EQ(SoundSynthesizer::names(), (QStringList{"Pop", "Glass", "Tink", "Ping", "Purr", "Morse", "Submarine"}));
    EXPECT_TRUE(SoundSynthesizer::knows(QStringLiteral("Pop")));
    // Names match exactly, including case, and neither a path nor an extension is accepted.
    // SoundLibrary builds its file name from the sound name, so only listed names may get that
    // far.
    for (const char* unknown : {"pop", "", "Basso", "../Pop", "Pop.wav"}) {
        EXPECT_FALSE(SoundSynthesizer::knows(QString::fromLatin1(unknown))) << unknown;
        EXPECT_FALSE(SoundSynthesizer::wav(QString::fromLatin1(unknown))) << unknown;
        EXPECT_FALSE(SoundSynthesizer::sampleCount(QString::fromLatin1(unknown))) << unknown;
    }
}

TEST(SoundSynthesizerTest, EverySoundIsAMonoPcmWaveOfItsLength)
{
    const std::vector<std::pair<QString, double>> lengths{{"Pop", 0.14},     {"Glass", 1.0}, {"Tink", 0.25},
                                                          {"Ping", 0.8},     {"Purr", 0.7},  {"Morse", 0.5},
                                                          {"Submarine", 1.3}};
    for (const auto& [name, seconds] : lengths) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<QByteArray> wav = SoundSynthesizer::wav(name);
        ASSERT_TRUE(wav);
        // Rounded, because a product such as 0.14 * 44100 may land just beside the whole number
        // 6174, and truncation could then lose a sample.
        const int samples = static_cast<int>(std::lround(seconds * 44100));
        ASSERT_EQ(SoundSynthesizer::sampleCount(name), samples);
        // Fatal, since the fixed offsets below would read past the end of a shorter array. "Pop"
        // gives 44 + 2 * 6174 = 12392 bytes.
        ASSERT_EQ(wav->size(), 44 + 2 * samples);

        EXPECT_EQ(wav->mid(0, 4), "RIFF");
        // The RIFF size leaves out its own tag and size field, 8 bytes, so "Pop" states 12384.
        EXPECT_EQ(u32(*wav, 4), static_cast<quint32>(wav->size() - 8));
        EXPECT_EQ(wav->mid(8, 4), "WAVE");
        EXPECT_EQ(wav->mid(12, 4), "fmt ");
        EXPECT_EQ(u32(*wav, 16), 16u);
        EXPECT_EQ(u16(*wav, 20), 1u);   // integer PCM
        EXPECT_EQ(u16(*wav, 22), 1u);   // mono
        EXPECT_EQ(u32(*wav, 24), 44100u);
        EXPECT_EQ(u32(*wav, 28), 88200u);   // bytes per second
        EXPECT_EQ(u16(*wav, 32), 2u);       // bytes per frame
        EXPECT_EQ(u16(*wav, 34), 16u);
        EXPECT_EQ(wav->mid(36, 4), "data");
        EXPECT_EQ(u32(*wav, 40), static_cast<quint32>(2 * samples));

        // Audible, never clipping, and silent at both ends so it does not click.
        int peak = 0;
        for (int i = 0; i < samples; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(sample(*wav, i))));
        // The peak must lie between about half of the 16-bit maximum, 32767, and a little below
        // it.
        EXPECT_GT(peak, 16000);
        EXPECT_LT(peak, 32000);
        EXPECT_LT(std::abs(sample(*wav, 0)), 200);
        EXPECT_LT(std::abs(sample(*wav, samples - 1)), 200);

        EXPECT_EQ(SoundSynthesizer::wav(name), wav) << "rendering is deterministic";
    }
}

TEST(SoundLibraryTest, WritesEachSoundOnceAndRepairsAChangedFile)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.isValid());
    // Neither "cache" nor "sounds" exists yet, so the library has to create both levels.
    const QString soundFolder = folder.filePath(QStringLiteral("cache/sounds"));
    {
        SoundLibrary library(soundFolder);
        const std::optional<QString> path = library.fileFor(QStringLiteral("Glass"));
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, soundFolder + QStringLiteral("/Glass.wav"));
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), *SoundSynthesizer::wav(QStringLiteral("Glass")));
        EXPECT_EQ(library.fileFor(QStringLiteral("Glass")), path);

        EXPECT_FALSE(library.fileFor(QStringLiteral("Basso")));
        EXPECT_FALSE(QFileInfo::exists(soundFolder + QStringLiteral("/Basso.wav")));
    }

    // A file left damaged by someone else is rendered again by the next run.
    {
        QFile file(soundFolder + QStringLiteral("/Glass.wav"));
        // WriteOnly truncates, leaving 11 bytes. The scope closes the file before the next library
        // looks at it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a sound");
    }
    // A new object over the same folder remembers nothing of the first, so it must judge the file
    // by what is on disk.
    SoundLibrary nextRun(soundFolder);
    const std::optional<QString> path = nextRun.fileFor(QStringLiteral("Glass"));
    ASSERT_TRUE(path);
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), *SoundSynthesizer::wav(QStringLiteral("Glass")));
}

TEST(SoundLibraryTest, AFolderThatCannotBeMadeGivesNoFile)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.isValid());
    // A plain file stands where the folder should be.
    QFile blocker(folder.filePath(QStringLiteral("sounds")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Opening for writing created an empty file. It stays after the close and keeps a folder of
    // that name from being made.
    blocker.close();
    SoundLibrary library(folder.filePath(QStringLiteral("sounds")));
    EXPECT_FALSE(library.fileFor(QStringLiteral("Pop")));
}

}   // namespace
}   // namespace tallowpin
