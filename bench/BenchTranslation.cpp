// The pivot translation of one batch by the installed Apertium pair: one run of the program for the
// whole batch against one run per post.

#include "Platform/ApertiumTranslator.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

using namespace tallowpin;

namespace {

constexpr int postsPerBatch = 100;
constexpr int postLength = 280;

// Spanish posts of 280 characters, each a different mix of the sentences.
QList<TranslationRequest> spanishPosts()
{
    static const QStringList sentences{
        QStringLiteral("El nuevo diseño de la aplicación es mucho más claro que el anterior."),
        QStringLiteral("Hoy hemos publicado la versión final del proyecto con muchas mejoras."),
        QStringLiteral("La tipografía y los colores funcionan muy bien en pantallas pequeñas."),
        QStringLiteral("¿Alguien sabe dónde puedo encontrar más ejemplos de este estilo?"),
        QStringLiteral("Me encanta cómo la luz de la tarde cambia el color de la ciudad."),
        QStringLiteral("Este hilo explica paso a paso cómo construir un servidor pequeño."),
        QStringLiteral("Los resultados del partido de ayer sorprendieron a todo el mundo."),
    };
    QList<TranslationRequest> posts;
    for (int i = 0; i < postsPerBatch; ++i) {
        QString text;
        // Post i opens with sentence i modulo 7, so post 8 starts with the second one. Sentences
        // are added until the text reaches the target length, which usually overshoots it.
        for (int k = i; text.size() < postLength; ++k)
            text += sentences[k % sentences.size()] + QLatin1Char(' ');
        // The cut brings the text to exactly 280 characters and may fall inside a word or just
        // after a space; in the second case trimmed() makes the post a little shorter.
        text.truncate(postLength);
        posts.append({QString::number(i), text.trimmed()});
    }
    return posts;
}

// Both benchmarks share this one translator, made on first use and kept until the process ends, so
// its start-up stays out of the timed loops as long as each benchmark calls engine() before its
// loop.
ApertiumTranslator& engine()
{
    static ApertiumTranslator* translator = [] {
        auto* made = new ApertiumTranslator;
        // Asks up to 200 times with 50 ms between, about ten seconds at most, and stops as soon as
        // the pair is reported. The translator is returned even if it never is, so callers have to
        // ask canTranslate again.
        for (int i = 0; i < 200 && !made->canTranslate(QStringLiteral("es"), QStringLiteral("en")); ++i)
            QThread::msleep(50);
        return made;
    }();
    return *translator;
}

void onePerBatch(benchmark::State& state)
{
    const QList<TranslationRequest> posts = spanishPosts();
    if (!engine().canTranslate(QStringLiteral("es"), QStringLiteral("en"))) {
        state.SkipWithError("the Apertium pair spa-eng is not installed");
        return;
    }
    for (auto _ : state) {
        QFuture<BatchTranslation> batch = engine().translateBatch(posts, QStringLiteral("es"), QStringLiteral("en"));
        batch.waitForFinished();
        // Checking the number of responses as well as the outcome keeps a partly answered batch
        // from passing as a full measurement.
        if (batch.result().outcome != TranslationOutcome::translated
            || batch.result().responses.size() != postsPerBatch)
            state.SkipWithError("the batch was not translated");
    }
    state.counters["posts"] = postsPerBatch;
}

void onePerPost(benchmark::State& state)
{
    const QList<TranslationRequest> posts = spanishPosts();
    if (!engine().canTranslate(QStringLiteral("es"), QStringLiteral("en"))) {
        state.SkipWithError("the Apertium pair spa-eng is not installed");
        return;
    }
    for (auto _ : state) {
        for (const TranslationRequest& post : posts) {
            // Each post is waited for before the next is sent, so the requests run strictly one
            // after another and their costs add up.
            QFuture<Translation> one = engine().translate(post.text, QStringLiteral("es"), QStringLiteral("en"));
            one.waitForFinished();
            if (one.result().outcome != TranslationOutcome::translated)
                state.SkipWithError("a post was not translated");
        }
    }
    state.counters["posts"] = postsPerBatch;
}

}   // namespace

// Wall-clock time is what counts here: the benchmark thread mostly blocks on the future, so its
// own CPU time would leave out the translation.
BENCHMARK(onePerBatch)
    ->Name("Apertium/pivot/100 Spanish posts/one run")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
// One iteration already makes 100 separate translate calls.
BENCHMARK(onePerPost)
    ->Name("Apertium/pivot/100 Spanish posts/one run per post")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
