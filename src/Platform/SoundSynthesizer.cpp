/*
 * Renders short named sounds from a built-in table into complete WAV files in memory. A name
 * selects a recipe, the recipe's voices are added up in one buffer of doubles, the buffer is
 * scaled to a common peak, and its samples are written as 16-bit integers behind the header. No
 * randomness or changing state takes part, so a name gives the same bytes at each call, which
 * SoundLibrary needs when it compares them with a file.
 */
#include "Platform/SoundSynthesizer.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tallowpin {

namespace {

// One sine voice: starts at `start`, glides exponentially from `fromHz` to `toHz` over its length,
// rises linearly during `attack`, then decays with the time constant `decay` and fades out in the
// last few milliseconds of its `length`. An optional tremolo shakes its amplitude.
struct Partial {
    double start = 0.0;
    double length = 0.0;
    double fromHz = 440.0;
    double toHz = 440.0;
    // Counts only relative to the other voices of the recipe, as render() scales the finished sum.
    double amplitude = 1.0;
    double attack = 0.002;
    double decay = 1.0;
    // Zero leaves the tremolo out, whatever the depth.
    double tremoloHz = 0.0;
    double tremoloDepth = 0.0;
};

// Times are in seconds. The duration alone sets the length of the sound: voices are cut off there,
// and silence fills what they leave.
struct Recipe {
    const char* name;
    double duration;
    std::vector<Partial> partials;
};

// Peak level of every rendered sound, so that all of them play about equally loud and never clip.
constexpr double peakLevel = 0.55;
// Fade-out at the end of each voice, which keeps it from clicking.
constexpr double releaseTime = 0.006;

const std::vector<Recipe>& recipes()
{
    // Built once and never changed afterwards, so the pointers recipeNamed() returns into it stay
    // valid.
    static const std::vector<Recipe> all = [] {
        std::vector<Recipe> list;
        // A soft, low drop.
        list.push_back({"Pop", 0.14, {{0.0, 0.14, 540.0, 170.0, 1.0, 0.002, 0.035}}});
        // A struck glass: a bright fundamental with two inharmonic overtones.
        list.push_back({"Glass",
                        1.0,
                        {{0.0, 1.0, 1568.0, 1568.0, 1.0, 0.001, 0.34},
                         {0.0, 0.8, 3160.0, 3160.0, 0.35, 0.001, 0.18},
                         {0.0, 0.5, 4720.0, 4720.0, 0.18, 0.001, 0.10}}});
        // A tiny metallic tap.
        list.push_back({"Tink",
                        0.25,
                        {{0.0, 0.25, 3136.0, 3136.0, 1.0, 0.0008, 0.05},
                         {0.0, 0.2, 4705.0, 4705.0, 0.4, 0.0008, 0.03},
                         {0.0, 0.15, 6900.0, 6900.0, 0.2, 0.0008, 0.018}}});
        // A clear bell tone.
        list.push_back({"Ping",
                        0.8,
                        {{0.0, 0.8, 1318.5, 1318.5, 1.0, 0.002, 0.24}, {0.0, 0.5, 2637.0, 2637.0, 0.15, 0.002, 0.09}}});
        // A low, trembling hum.
        list.push_back({"Purr",
                        0.7,
                        {{0.0, 0.7, 180.0, 170.0, 1.0, 0.05, 0.4, 28.0, 0.8},
                         {0.0, 0.7, 360.0, 340.0, 0.4, 0.05, 0.3, 28.0, 0.8}}});
        // Dit, dit, dah.
        list.push_back({"Morse",
                        0.5,
                        {{0.0, 0.07, 880.0, 880.0, 1.0, 0.004, 10.0},
                         {0.12, 0.07, 880.0, 880.0, 1.0, 0.004, 10.0},
                         {0.24, 0.2, 880.0, 880.0, 1.0, 0.004, 10.0}}});
        // A sonar ping with its echo.
        list.push_back({"Submarine",
                        1.3,
                        {{0.0, 0.9, 520.0, 520.0, 1.0, 0.01, 0.42},
                         {0.0, 0.6, 1040.0, 1040.0, 0.1, 0.01, 0.2},
                         {0.38, 0.92, 520.0, 520.0, 0.32, 0.02, 0.4}}});
        return list;
    }();
    return all;
}

// The match is exact and case-sensitive: "Pop" is found, "pop" gives null.
const Recipe* recipeNamed(const QString& name)
{
    for (const Recipe& recipe : recipes()) {
        if (name == QLatin1String(recipe.name))
            return &recipe;
    }
    return nullptr;
}

int samplesFor(double seconds)
{
    return static_cast<int>(std::lround(seconds * SoundSynthesizer::sampleRate));
}

std::vector<double> render(const Recipe& recipe)
{
    std::vector<double> samples(static_cast<size_t>(samplesFor(recipe.duration)), 0.0);
    const double rate = SoundSynthesizer::sampleRate;
    for (const Partial& partial : recipe.partials) {
        const int first = samplesFor(partial.start);
        const int count = samplesFor(partial.length);
        // The glide covers equal pitch intervals in equal times. Halfway through Pop, from 540 to
        // 170 Hz, the frequency is 540 * (170/540)^0.5, about 303 Hz, and not the arithmetic
        // middle of 355.
        const double ratio = partial.toHz / partial.fromHz;
        double phase = 0.0;
        for (int i = 0; i < count; ++i) {
            const size_t index = static_cast<size_t>(first + i);
            // Start and length are rounded separately, so even a voice that ends with the sound
            // could reach one sample past the buffer.
            if (index >= samples.size())
                break;
            const double t = i / rate;
            const double progress = partial.length > 0.0 ? t / partial.length : 0.0;
            const double frequency = partial.fromHz * std::pow(ratio, progress);
            // An attack of zero goes straight to the decay, without a division by zero. Pop falls
            // to about 37% at 0.037 s, its attack plus one decay time; the first Morse voice, with
            // a decay of 10 s, still stands above 99% when its release begins.
            double envelope = t < partial.attack ? t / partial.attack : std::exp(-(t - partial.attack) / partial.decay);
            const double remaining = partial.length - t;
            if (remaining < releaseTime)
                envelope *= std::max(0.0, remaining / releaseTime);
            if (partial.tremoloHz > 0.0) {
                // The wobble runs between 0 and 1, so Purr's depth of 0.8 moves the level between
                // 100% and 20%.
                const double wobble = 0.5 * (1.0 + std::sin(2.0 * std::numbers::pi * partial.tremoloHz * t));
                envelope *= 1.0 - partial.tremoloDepth * wobble;
            }
            samples[index] += partial.amplitude * envelope * std::sin(phase);
            // The phase is summed step by step because the frequency changes on the way; computing
            // it as frequency times t would bend the pitch of a glide.
            phase += 2.0 * std::numbers::pi * frequency / rate;
            // One subtraction is enough as long as the frequency stays below the sample rate.
            if (phase > 2.0 * std::numbers::pi)
                phase -= 2.0 * std::numbers::pi;
        }
    }

    double peak = 0.0;
    for (double sample : samples)
        peak = std::max(peak, std::fabs(sample));
    // A silent buffer is left alone, as its peak of zero cannot be divided by. Otherwise a peak of
    // 1.1 gives a gain of 0.5.
    if (peak > 0.0) {
        const double gain = peakLevel / peak;
        for (double& sample : samples)
            sample *= gain;
    }
    return samples;
}

void appendLittleEndian32(QByteArray& bytes, quint32 value)
{
    char buffer[4];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 4);
}

void appendLittleEndian16(QByteArray& bytes, quint16 value)
{
    char buffer[2];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 2);
}

}   // namespace

QStringList SoundSynthesizer::names()
{
    QStringList list;
    for (const Recipe& recipe : recipes())
        list.append(QString::fromLatin1(recipe.name));
    return list;
}

bool SoundSynthesizer::knows(const QString& name)
{
    return recipeNamed(name) != nullptr;
}

// Uses the same rounding as render(), so the count matches the rendered sound without rendering
// it.
std::optional<int> SoundSynthesizer::sampleCount(const QString& name)
{
    const Recipe* recipe = recipeNamed(name);
    if (!recipe)
        return std::nullopt;
    return samplesFor(recipe->duration);
}

std::optional<QByteArray> SoundSynthesizer::wav(const QString& name)
{
    const Recipe* recipe = recipeNamed(name);
    if (!recipe)
        return std::nullopt;

    const std::vector<double> samples = render(*recipe);
    // The loop at the end writes one 16-bit value per sample, so the sizes in the header hold only
    // for 16 bits and one channel.
    const quint32 bytesPerSample = bitsPerSample / 8;
    const quint32 dataSize = static_cast<quint32>(samples.size()) * bytesPerSample * channelCount;

    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(headerSize + dataSize));
    bytes.append("RIFF", 4);
    // Counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk with its head, 8
    // for the head of the data chunk, then the samples.
    appendLittleEndian32(bytes, 36 + dataSize);
    bytes.append("WAVE", 4);
    bytes.append("fmt ", 4);
    appendLittleEndian32(bytes, 16);   // size of the format chunk
    appendLittleEndian16(bytes, 1);    // integer PCM
    appendLittleEndian16(bytes, channelCount);
    appendLittleEndian32(bytes, sampleRate);
    appendLittleEndian32(bytes, sampleRate * channelCount * bytesPerSample);   // bytes per second
    appendLittleEndian16(bytes, static_cast<quint16>(channelCount * bytesPerSample));
    appendLittleEndian16(bytes, bitsPerSample);
    bytes.append("data", 4);
    appendLittleEndian32(bytes, dataSize);
    for (double sample : samples) {
        // The peak of 0.55 becomes 18022. A negative sample keeps its two's complement bits
        // through the unsigned cast, so -18022 is written as 47514.
        const double scaled = std::clamp(sample, -1.0, 1.0) * 32767.0;
        appendLittleEndian16(bytes, static_cast<quint16>(static_cast<qint16>(std::lround(scaled))));
    }
    return bytes;
}

}   // namespace tallowpin
