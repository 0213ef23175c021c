/*
 * Translates text by running the Apertium program on a two-thread pool and hands back its output
 * or failure as futures. A listing run fills the mutex-guarded set of modes; until the first one
 * has finished, no pair is available. A request turns its languages into a mode on the calling
 * thread, then a pool thread goes through runOnce() and runProgram(), which start the process,
 * poll it and kill its group. A batch adds a join before the run and a split after it, with one
 * run per text as the fallback. Pool tasks use this object, so the destructor waits for them.
 */
#include "Platform/ApertiumTranslator.h"

#include "Platform/BackgroundPriority.h"
#include "Platform/ReadyFuture.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace tallowpin {

namespace {

// The separator line between two texts of a batch: "⁂" + its number + "⁂". Apertium keeps digits and
// this sign as they are and keeps blank lines, so each separator comes back on a line of its own.
const QString separatorMark = QStringLiteral("\u2042");

// Output beyond this many bytes per input byte (plus a floor) is not a translation.
constexpr qint64 outputFactor = 16;
constexpr qint64 outputFloor = 1 << 16;

// ISO 639-1 codes and the three-letter codes Apertium's modes also use.
const QHash<QString, QString>& threeLetterCodes()
{
    // Not one-to-one: bs, hr, sh and sr share hbs, and nb and no share nob, so the way back can
    // give several codes.
    static const QHash<QString, QString> codes{
        {"af", "afr"}, {"an", "arg"}, {"ar", "ara"}, {"ast", "ast"}, {"be", "bel"}, {"bg", "bul"}, {"br", "bre"},
        {"bs", "hbs"}, {"ca", "cat"}, {"cs", "ces"}, {"cy", "cym"},  {"da", "dan"}, {"de", "deu"}, {"el", "ell"},
        {"en", "eng"}, {"eo", "epo"}, {"es", "spa"}, {"et", "est"},  {"eu", "eus"}, {"fa", "fas"}, {"fi", "fin"},
        {"fr", "fra"}, {"ga", "gle"}, {"gl", "glg"}, {"he", "heb"},  {"hi", "hin"}, {"hr", "hbs"}, {"hu", "hun"},
        {"id", "ind"}, {"is", "isl"}, {"it", "ita"}, {"ja", "jpn"},  {"kk", "kaz"}, {"ko", "kor"}, {"lt", "lit"},
        {"lv", "lav"}, {"mk", "mkd"}, {"ms", "zlm"}, {"mt", "mlt"},  {"nb", "nob"}, {"nl", "nld"}, {"nn", "nno"},
        {"no", "nob"}, {"oc", "oci"}, {"pl", "pol"}, {"pt", "por"},  {"ro", "ron"}, {"ru", "rus"}, {"sc", "srd"},
        {"sh", "hbs"}, {"sk", "slk"}, {"sl", "slv"}, {"sq", "sqi"},  {"sr", "hbs"}, {"sv", "swe"}, {"tr", "tur"},
        {"tt", "tat"}, {"uk", "ukr"}, {"ur", "urd"}, {"uz", "uzb"},  {"zh", "zho"},
    };
    return codes;
}

// The names a language code may have in a mode: its primary subtag, and its other-length form.
QStringList modeNames(const QString& code)
{
    // Both tag styles are cut at the first separator: "pt-BR" and "pt_BR" give "pt".
    const QString primary = code.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    if (primary.isEmpty())
        return {};
    QStringList names{primary};
    const QHash<QString, QString>& codes = threeLetterCodes();
    // "ast" maps to itself; the comparison keeps it from being listed twice.
    if (const auto three = codes.constFind(primary); three != codes.constEnd() && *three != primary)
        names.append(*three);
    // The reverse lookup for a three-letter code: "spa" adds "es", while "hbs" adds four codes in
    // the hash's unspecified order.
    for (auto it = codes.constBegin(); it != codes.constEnd(); ++it)
        if (*it == primary && it.key() != primary)
            names.append(it.key());
    return names;
}

const QRegularExpression& separatorLine()
{
    // Without the multiline option, ^ and $ would match only at the ends of the whole output, not
    // around each separator line.
    static const QRegularExpression re(QStringLiteral("^[ \\t]*%1(\\d+)%1[ \\t]*$").arg(separatorMark),
                                       QRegularExpression::MultilineOption);
    return re;
}

// How a run ended. `crashed` and `exitCode` carry information only when `end` is finished; after
// failedToStart, `errors` holds QProcess's own message instead of the program's.
struct ProgramRun {
    enum class End { finished, failedToStart, timedOut, cancelled, tooMuchOutput } end = End::finished;
    bool crashed = false;
    int exitCode = 0;
    QByteArray output;
    QByteArray errors;
};

// Runs `program` with `arguments`, feeding `input`; the whole process group is killed and the
// process reaped when the deadline passes, the caller cancels or the output grows beyond reason. A
// background run (a batch nobody waits for) runs at the background priority, with all it starts.
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QByteArray& input,
                      std::chrono::milliseconds deadline, const TranslationCancelToken& cancel, bool background = false)
{
    ProgramRun run;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program's locale must agree with the UTF-8 that is written to it and decoded from it.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    // Runs in the child before the program is executed. The child becomes leader of a new group
    // whose id is its pid, which is what lets kill(-pid) reach its helpers too.
    process.setChildProcessModifier([background] {
        ::setpgid(0, 0);
        if (background)
            BackgroundPriority::lowerCurrentThread();
    });
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(5000)) {
        run.end = ProgramRun::End::failedToStart;
        run.errors = process.errorString().toUtf8();
        return run;
    }
    // Kept here because QProcess reports 0 once the process has ended, and the group is still
    // signalled after that.
    const qint64 pid = process.processId();
    process.write(input);
    // The channel closes once the buffered input is written; the end of input tells the program
    // that no more text follows.
    process.closeWriteChannel();

    // For 1000 bytes of input the limit is 65536 + 16 × 1000 = 81536 bytes.
    const qint64 outputLimit = outputFloor + outputFactor * input.size();
    // Counts from here, so the wait for the start comes on top of it.
    const QDeadlineTimer timer(deadline);
    auto stop = [&](ProgramRun::End end) {
        run.end = end;
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        process.kill();
        process.waitForFinished(5000);   // reaps the child
    };
    // This thread runs no event loop for the process, so the short waits also move its input and
    // output. Cancellation, the output limit and the deadline are looked at between waits, about
    // every 25 ms, and the first that applies names the end.
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(25);
        run.output += process.readAllStandardOutput();
        run.errors += process.readAllStandardError();
        if (process.state() == QProcess::NotRunning)
            break;
        // The token may be null, as in the listing run, which cannot be cancelled.
        if (cancel && cancel->isCancelled()) {
            stop(ProgramRun::End::cancelled);
            return run;
        }
        if (run.output.size() > outputLimit) {
            stop(ProgramRun::End::tooMuchOutput);
            return run;
        }
        if (timer.hasExpired()) {
            stop(ProgramRun::End::timedOut);
            return run;
        }
    }
    run.output += process.readAllStandardOutput();
    run.errors += process.readAllStandardError();
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    // Helpers the program left behind in its group go with it.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    return run;
}

QString pairText(const std::optional<QString>& source, const QString& target)
{
    return source.value_or(QStringLiteral("?")) + QStringLiteral(" → ") + target;
}

}   // namespace

ApertiumTranslator::ApertiumTranslator(QObject* parent) : ApertiumTranslator(Config(), parent) {}

// At most two pool tasks run at once and further ones queue, the mode listing included.
ApertiumTranslator::ApertiumTranslator(Config config, QObject* parent) : Translator(parent), config_(std::move(config))
{
    pool_.setMaxThreadCount(2);
    refreshModes();
}

ApertiumTranslator::~ApertiumTranslator()
{
    // Running and queued tasks hold `this`; leaving earlier would let them use destroyed members.
    pool_.waitForDone();
}

void ApertiumTranslator::refreshModes()
{
    (void)QtConcurrent::run(&pool_, [this] { listModes(); });
}

// Runs on a pool thread. A failed listing counts as an empty one, so it also clears modes learned
// before.
void ApertiumTranslator::listModes()
{
    const ProgramRun run = runProgram(config_.program, {QStringLiteral("-l")}, {}, config_.deadline, {});
    QSet<QString> found;
    if (run.end == ProgramRun::End::finished && !run.crashed && run.exitCode == 0) {
        for (const QString& line : QString::fromUtf8(run.output).split(QLatin1Char('\n'))) {
            const QString mode = line.trimmed();
            // Only single words count as mode names; a line with a space inside is skipped.
            if (!mode.isEmpty() && !mode.contains(QLatin1Char(' ')))
                found.insert(mode);
        }
    }
    {
        QMutexLocker lock(&mutex_);
        // An unchanged set, such as an empty first listing, sends no signal.
        if (found == modes_)
            return;
        modes_ = std::move(found);
    }
    // Queued, so the signal is emitted on this object's own thread and not on the pool's.
    QMetaObject::invokeMethod(this, &Translator::availabilityChanged, Qt::QueuedConnection);
}

// Returns a copy taken under the lock, so callers can search it while a listing replaces the set.
QSet<QString> ApertiumTranslator::modes() const
{
    QMutexLocker lock(&mutex_);
    return modes_;
}

// For "es" to "en" the order is es-en, es-eng, spa-en, spa-eng, and the first one installed wins.
// An empty code has no names and so finds no mode.
std::optional<QString> ApertiumTranslator::modeFor(const QSet<QString>& modes, const QString& source,
                                                   const QString& target)
{
    for (const QString& from : modeNames(source))
        for (const QString& to : modeNames(target)) {
            const QString mode = from + QLatin1Char('-') + to;
            if (modes.contains(mode))
                return mode;
        }
    return std::nullopt;
}

std::optional<QString> ApertiumTranslator::currentMode(const std::optional<QString>& source,
                                                       const QString& target) const
{
    if (!source)
        return std::nullopt;
    return modeFor(modes(), *source, target);
}

bool ApertiumTranslator::canTranslate(const std::optional<QString>& source, const QString& target) const
{
    return currentMode(source, target).has_value();
}

// Numbering starts at 1 before the second text: "a" and "b" become "a", "⁂1⁂" and "b" with blank
// lines between. A single text gets no separator.
QString ApertiumTranslator::joinForBatch(const QStringList& texts)
{
    QString joined;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            joined += QStringLiteral("\n\n%1%2%1\n\n").arg(separatorMark).arg(i);
        joined += texts[i];
    }
    return joined;
}

// The separators must read 1, 2, 3 and so on. A text with its own "⁂1⁂" line breaks that sequence
// or the final count, and the result is nothing.
std::optional<QStringList> ApertiumTranslator::splitBatch(const QString& output, qsizetype count)
{
    QStringList pieces;
    qsizetype start = 0;
    qsizetype expected = 1;
    QRegularExpressionMatchIterator it = separatorLine().globalMatch(output);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) != QString::number(expected))
            return std::nullopt;
        pieces.append(output.mid(start, m.capturedStart() - start).trimmed());
        start = m.capturedEnd();
        ++expected;
    }
    pieces.append(output.mid(start).trimmed());
    // Catches separators lost at the end: three texts with only "⁂1⁂" left give two pieces.
    if (pieces.size() != count)
        return std::nullopt;
    return pieces;
}

Translation ApertiumTranslator::runOnce(const QString& mode, const QString& text, const TranslationCancelToken& cancel,
                                        bool background) const
{
    const QByteArray input = text.toUtf8();
    // A started thousand counts in full: with the defaults, 2500 characters get 10 + 3 = 13
    // seconds.
    const auto deadline = config_.deadline + config_.deadlinePerThousandCharacters * (text.size() / 1000 + 1);
    const ProgramRun run =
        runProgram(config_.program, {QStringLiteral("-u"), mode}, input, deadline, cancel, background);
    // A program that cannot start or is too slow counts as unavailable; excess output, a crash or
    // a nonzero exit status counts as failed.
    switch (run.end) {
    case ProgramRun::End::failedToStart:
        return Translation::failure(TranslationOutcome::unavailable,
                                    QStringLiteral("Apertium could not start: ") + QString::fromUtf8(run.errors));
    case ProgramRun::End::timedOut:
        return Translation::failure(TranslationOutcome::unavailable, QStringLiteral("Apertium timed out"));
    case ProgramRun::End::cancelled:
        return Translation::failure(TranslationOutcome::cancelled, QStringLiteral("cancelled"));
    case ProgramRun::End::tooMuchOutput:
        return Translation::failure(TranslationOutcome::failed, QStringLiteral("Apertium wrote too much output"));
    case ProgramRun::End::finished:
        break;
    }
    if (run.crashed || run.exitCode != 0) {
        const QString detail = QString::fromUtf8(run.errors.left(300)).trimmed();
        // A crash is shown as status -1. The detail is filled in last, so a "%1" in the program's
        // own message stays as it is.
        return Translation::failure(TranslationOutcome::failed,
                                    QStringLiteral("Apertium exited with status %1%2")
                                        .arg(run.crashed ? -1 : run.exitCode)
                                        .arg(detail.isEmpty() ? QString() : QStringLiteral(": ") + detail));
    }
    return Translation::translated(QString::fromUtf8(run.output).trimmed());
}

// The pair is checked before the text, so blank text for an unsupported pair is still a failure.
// The mode is fixed here, and a later listing does not change a queued run.
QFuture<Translation> ApertiumTranslator::translate(const QString& text, const std::optional<QString>& source,
                                                   const QString& target, TranslationCancelToken cancel)
{
    const std::optional<QString> mode = currentMode(source, target);
    if (!mode)
        return readyFuture(Translation::failure(TranslationOutcome::unavailable,
                                                QStringLiteral("No Apertium pair for ") + pairText(source, target)));
    if (text.trimmed().isEmpty())
        return readyFuture(Translation::translated(QString()));
    return QtConcurrent::run(&pool_, [this, mode = *mode, text, cancel] { return runOnce(mode, text, cancel); });
}

QFuture<BatchTranslation> ApertiumTranslator::translateBatch(const QList<TranslationRequest>& items,
                                                             const std::optional<QString>& source,
                                                             const QString& target, TranslationCancelToken cancel)
{
    const std::optional<QString> mode = currentMode(source, target);
    if (!mode)
        return readyFuture(BatchTranslation{
            TranslationOutcome::unavailable, {}, QStringLiteral("No Apertium pair for ") + pairText(source, target)});
    return QtConcurrent::run(&pool_, [this, mode = *mode, items, cancel] {
        BatchTranslation result{TranslationOutcome::translated, {}, {}};
        result.responses.reserve(items.size());
        QStringList texts;
        QList<qsizetype> sent;   // the items with something to translate
        for (qsizetype i = 0; i < items.size(); ++i) {
            // Each item gets a response in its own position, and a blank item keeps the empty
            // text.
            result.responses.append(TranslationResponse{items[i].id, QString()});
            if (!items[i].text.trimmed().isEmpty()) {
                texts.append(items[i].text.trimmed());
                // texts[k] belongs to items[sent[k]]: with the second of three items blank, `sent`
                // is 0, 2.
                sent.append(i);
            }
        }
        if (texts.isEmpty())
            return result;

        const Translation whole = runOnce(mode, joinForBatch(texts), cancel, true);
        // A failed joined run ends the batch without responses; only a mismatched split leads to
        // the single runs.
        if (whole.outcome != TranslationOutcome::translated)
            return BatchTranslation{whole.outcome, {}, whole.message};
        if (const std::optional<QStringList> pieces = splitBatch(whole.text, texts.size())) {
            for (qsizetype k = 0; k < sent.size(); ++k)
                result.responses[sent[k]].text = (*pieces)[k];
            return result;
        }
        // The pieces do not line up with the texts: one run per text.
        for (qsizetype k = 0; k < sent.size(); ++k) {
            // Each text now has its own deadline. One failure drops the texts already translated,
            // so a batch is answered whole or not at all.
            const Translation one = runOnce(mode, texts[k], cancel, true);
            if (one.outcome != TranslationOutcome::translated)
                return BatchTranslation{one.outcome, {}, one.message};
            result.responses[sent[k]].text = one.text;
        }
        return result;
    });
}

}   // namespace tallowpin
