// Board curation at the largest inputs it is given: 3000 candidates with 512-float sentence vectors,
// as many 384-float feature prints, 40 hits per full-text list, and the board sizes the sheet offers.
#include "Intelligence/FeaturePrintService.h"
#include "Intelligence/Moodboard.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cmath>
#include <random>

using namespace tallowpin;

namespace {

// The prints and lumas are keyed by candidate id, and phrases and seeds hold ids from the same
// set, so all of them must be filled together.
struct Inputs {
    std::vector<Moodboard::Candidate> candidates;
    Moodboard::Prints prints;
    Moodboard::Lumas lumas;
    QStringList phrases;
    QStringList seeds;
    Moodboard::Vector prompt;
};

// Draws normal values and divides them by their length: (3, 4) has squares 25 and becomes (0.6,
// 0.8). Each call advances the generator, so the order of calls decides the data.
Moodboard::Vector unitVector(std::mt19937& random, int dimension)
{
    std::normal_distribution<float> normal;
    Moodboard::Vector v(static_cast<size_t>(dimension));
    float squares = 0;
    for (float& x : v) {
        x = normal(random);
        squares += x * x;
    }
    for (float& x : v)
        x /= std::sqrt(squares);
    return v;
}

const Inputs& inputs()
{
    // Made once and shared by both benchmarks, outside their timed loops. The fixed seed repeats
    // the same data from run to run.
    static const Inputs made = [] {
        Inputs in;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < 3000; ++i) {
            // Ids of 19 digits, which need the 64-bit literal.
            const QString id = QString::number(1800000000000000000LL + i);
            in.candidates.push_back({id, unitVector(random, 512)});
            Moodboard::Vector print(static_cast<size_t>(FeaturePrintService::printLength));
            for (float& x : print)
                x = unit(random);
            in.prints.insert(id, print);
            in.lumas.insert(id, unit(random));
            // Picks 3000 / 75 = 40 ids: 0, 75, up to 2925.
            if (i % 75 == 0)
                in.phrases.append(id);
            // Picks 43 ids: 1, 71, up to 2941. None is also a phrase hit, since multiples of 75
            // end in 0 or 5 and these end in 1.
            if (i % 70 == 1)
                in.seeds.append(id);
        }
        in.prompt = unitVector(random, 512);
        return in;
    }();
    return made;
}

void visual(benchmark::State& state)
{
    const Inputs& in = inputs();
    Moodboard::Options options;
    // Hands back the prepared vector, so no embedding model is part of the time. The captured
    // reference stays valid because the inputs are static.
    options.embed = [&in](const QString&) { return std::optional<Moodboard::Vector>(in.prompt); };
    options.seed = 1;
    // The board size, 8 or 32, from the Arg values of the registration.
    const int count = int(state.range(0));
    for (auto _ : state) {
        QStringList board = Moodboard::curateVisualSync(QStringLiteral("bright minimal posters"), in.candidates,
                                                        in.prints, in.lumas, in.phrases, in.seeds, count, options);
        benchmark::DoNotOptimize(board);
    }
}
BENCHMARK(visual)->Name("Moodboard/curateVisual/3000 candidates")->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

// The counterpart of visual() without pictures: the same candidates and prompt vector, but no
// prints, lumas, phrase hits or seeds.
void text(benchmark::State& state)
{
    const Inputs& in = inputs();
    Moodboard::Options options;
    options.embed = [&in](const QString&) { return std::optional<Moodboard::Vector>(in.prompt); };
    const int count = int(state.range(0));
    for (auto _ : state) {
        QStringList board = Moodboard::curateSync(QStringLiteral("posters"), in.candidates, count, options);
        benchmark::DoNotOptimize(board);
    }
}
BENCHMARK(text)->Name("Moodboard/curate/3000 candidates")->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
