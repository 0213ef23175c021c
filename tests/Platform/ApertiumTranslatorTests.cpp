/*
 * Exercises ApertiumTranslator at three depths: its static mode and batch helpers, the real
 * program under /usr/bin, and a shell script that takes the program's place. FakeProgram writes
 * that script into its own folder and hands out engines pointed at it; the script logs its
 * translation runs, so a test can count processes afterwards. An engine's mode list may arrive
 * after construction, so the tests that expect a translation wait for it before they ask. Keep a
 * FakeProgram alive as long as its engine, because its folder holds both script and log.
 */
#include "Platform/ApertiumTranslator.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <csignal>

namespace tallowpin {
namespace {

using test::waitFor;
using test::waitUntil;

const QString installedApertium = QStringLiteral("/usr/bin/apertium");

// Waits up to 60 s, well beyond the 10 s deadline that fake engines get by default, so a hanging
// program shows up as the engine's own timeout first. EXPECT_TRUE does not leave the function: if
// the wait fails, result() still blocks until there is a result.
template <typename T>
T resultOf(const QFuture<T>& future)
{
    EXPECT_TRUE(waitFor(future, 60000));
    return future.result();
}

// Ids follow the position, id0, id1 and so on, so that a test can tell whether answer i belongs to
// text i.
QList<TranslationRequest> requests(const QStringList& texts)
{
    QList<TranslationRequest> items;
    for (qsizetype i = 0; i < texts.size(); ++i)
        items.append({QStringLiteral("id%1").arg(i), texts[i]});
    return items;
}

// A stand-in for the program: lists one mode and runs `body` for every translation, logging each call.
class FakeProgram {
public:
    explicit FakeProgram(const QString& body)
    {
        EXPECT_TRUE(folder.isValid());
        // The -l branch exits before the logging line, so listing the modes never counts as a
        // call. The log path is filled in before `body` is appended, which keeps a %1 inside
        // `body` from being replaced by it.
        const QString script = QStringLiteral("#!/bin/sh\n"
                                              "if [ \"$1\" = \"-l\" ]; then echo '  spa-eng'; exit 0; fi\n"
                                              "echo \"$@\" >> '%1'\n")
                                   .arg(logPath())
            + body + QStringLiteral("\n");
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8());
        // The file must be closed before an engine starts it: closing flushes the script, and
        // Linux refuses to execute a file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path() const { return folder.filePath(QStringLiteral("apertium")); }
    QString logPath() const { return folder.filePath(QStringLiteral("calls.log")); }
    QString filePath(const QString& name) const { return folder.filePath(name); }
    // One line per translation run, holding its arguments. Before the first run there is no log
    // file, which counts as no calls.
    QStringList calls() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    std::unique_ptr<ApertiumTranslator> translator(std::chrono::milliseconds deadline = std::chrono::seconds(10)) const
    {
        ApertiumTranslator::Config config;
        config.program = path();
        config.deadline = deadline;
        // Without an allowance for the length of the text, the deadline passed in is the whole
        // limit.
        config.deadlinePerThousandCharacters = std::chrono::milliseconds(0);
        auto engine = std::make_unique<ApertiumTranslator>(config);
        // The script lists spa-eng alone, so once the list is not empty, Spanish to English can be
        // served and no other pair will follow.
        EXPECT_TRUE(waitUntil([&] { return !engine->modes().isEmpty(); }, 20000));
        return engine;
    }

private:
    test::TempFolder folder;
};

TEST(ApertiumTranslator, ModesFollowThePrimarySubtagInEitherCodeForm)
{
    // Two-letter and three-letter codes are mixed on purpose. es-MX is cut to es and found as spa,
    // while eus is found under its short form eu. Both sr and hr-HR lead to hbs, and the variant
    // spa-eng_US must not be picked over plain spa-eng.
    const QSet<QString> modes{"spa-eng", "eng-spa", "en-gl", "eu-en", "hbs-eng", "spa-eng_US"};
    struct Case {
        QString source, target;
        std::optional<QString> mode;
    };
    const Case cases[] = {
        {"es", "en", "spa-eng"},    {"es-MX", "en", "spa-eng"}, {"ES", "en-GB", "spa-eng"},  {"spa", "eng", "spa-eng"},
        {"en", "es", "eng-spa"},    {"en", "gl", "en-gl"},      {"eus", "en", "eu-en"},      {"sr", "en", "hbs-eng"},
        {"hr-HR", "en", "hbs-eng"}, {"de", "en", std::nullopt}, {"und", "en", std::nullopt}, {"", "en", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.source + " → " + c.target).toStdString());
        EXPECT_EQ(ApertiumTranslator::modeFor(modes, c.source, c.target), c.mode);
    }
}

TEST(ApertiumTranslator, BatchPiecesLineUpOnlyWhenEverySeparatorCameBackInOrder)
{
    const QStringList texts{"one", "two\n\nlines", "three"};
    const QString joined = ApertiumTranslator::joinForBatch(texts);
    // The blank line inside the second text belongs to that text and has to survive the split.
    EXPECT_EQ(ApertiumTranslator::splitBatch(joined, 3), texts);
    // Three pieces where two are expected give no answer at all; none are dropped or merged to
    // fit.
    EXPECT_EQ(ApertiumTranslator::splitBatch(joined, 2), std::nullopt);
    // A text holding a separator line of its own gives one piece too many.
    const QString forged = ApertiumTranslator::joinForBatch({"a\n\n\u20421\u2042\n\nb", "c"});
    EXPECT_EQ(ApertiumTranslator::splitBatch(forged, 2), std::nullopt);
    // A separator lost or out of order.
    EXPECT_EQ(ApertiumTranslator::splitBatch(QStringLiteral("a\n\u20422\u2042\nb"), 2), std::nullopt);
    // A single text has no separator to look for, so the whole string is the one piece.
    EXPECT_EQ(ApertiumTranslator::splitBatch(QStringLiteral("only"), 1), QStringList{"only"});
}

TEST(ApertiumTranslator, InstalledSpanishToEnglish)
{
    // A machine without the program fails this test; it is not skipped.
    ASSERT_TRUE(QFile::exists(installedApertium)) << "scripts/setup installs apertium and apertium-eng-spa";
    ApertiumTranslator engine;
    ASSERT_TRUE(waitUntil([&] { return engine.canTranslate(QStringLiteral("es"), QStringLiteral("en")); }, 20000));
    EXPECT_FALSE(engine.canTranslate(std::nullopt, QStringLiteral("en")));   // the source must be known

    const Translation hello =
        resultOf(engine.translate(QStringLiteral("Hola mundo"), QStringLiteral("es"), QStringLiteral("en")));
    EXPECT_EQ(hello.outcome, TranslationOutcome::translated);
    EXPECT_EQ(hello.text, QStringLiteral("Hello World"));

    // One run for the batch keeps one answer per item, in order.
    struct Case {
        const char* name;
        QStringList texts;
        QStringList english;
    };
    // The English is what the installed language pair answers, so other dictionaries may call for
    // other expectations here.
    const Case cases[] = {
        {"plain sentences", {"Hola mundo", "El perro come", "adiós"}, {"Hello World", "The dog eats", "goodbye"}},
        {"line breaks and blank lines inside an item",
         {"Hola mundo\n\nEl perro come", "adiós"},
         {"Hello World\n\nThe dog eats", "goodbye"}},
        {"emoji", {"Hola 😀 mundo", "🎉"}, {"Hello 😀 World", "🎉"}},
        {"an empty item", {"Hola mundo", "", "adiós"}, {"Hello World", "", "goodbye"}},
        {"an item that looks like a separator",
         {"Hola mundo", "\u20421\u2042", "adiós"},
         {"Hello World", "\u20421\u2042", "goodbye"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchTranslation batch =
            resultOf(engine.translateBatch(requests(c.texts), QStringLiteral("es"), QStringLiteral("en")));
        ASSERT_EQ(batch.outcome, TranslationOutcome::translated) << batch.message.toStdString();
        // Has to be an ASSERT: the loop below indexes responses by the number of texts and would
        // run past a shorter list.
        ASSERT_EQ(batch.responses.size(), c.texts.size());
        for (qsizetype i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(batch.responses[i].id, QStringLiteral("id%1").arg(i));
            EXPECT_EQ(batch.responses[i].text, c.english[i]);
        }
    }
}

TEST(ApertiumTranslator, OneProcessPerBatchAndOnePerItemWhenThePiecesDoNotMatch)
{
    // cat gives back its input unchanged, so the separators of a joined batch return intact and
    // one run is enough.
    FakeProgram program(QStringLiteral("cat"));
    auto engine = program.translator();
    const BatchTranslation plain = resultOf(engine->translateBatch(requests({"a", "b", "c"}), "es", "en"));
    ASSERT_EQ(plain.outcome, TranslationOutcome::translated);
    EXPECT_EQ(program.calls().size(), 1);
    // Only arguments are logged and the text is not among them; it reaches cat on standard input.
    EXPECT_EQ(program.calls().front(), QStringLiteral("-u spa-eng"));

    const BatchTranslation forged =
        resultOf(engine->translateBatch(requests({"a", "x\n\u20421\u2042\ny", "c"}), "es", "en"));
    ASSERT_EQ(forged.outcome, TranslationOutcome::translated);
    EXPECT_EQ(forged.responses[1].text, QStringLiteral("x\n\u20421\u2042\ny"));
    // One run for the plain batch above, one for the forged batch whose pieces did not match, and
    // three for its items one at a time: five in all.
    EXPECT_EQ(program.calls().size(), 1 + 1 + 3);
}

TEST(ApertiumTranslator, AMissingPairIsUnavailableWithoutStartingTheProgram)
{
    FakeProgram program(QStringLiteral("cat"));
    auto engine = program.translator();
    EXPECT_TRUE(engine->canTranslate(QStringLiteral("es"), QStringLiteral("en")));
    EXPECT_FALSE(engine->canTranslate(QStringLiteral("de"), QStringLiteral("en")));
    EXPECT_EQ(resultOf(engine->translate("Hallo", QStringLiteral("de"), "en")).outcome,
              TranslationOutcome::unavailable);
    // An unknown source language is treated like a missing pair, not as a failure.
    EXPECT_EQ(resultOf(engine->translate("Hola", std::nullopt, "en")).outcome, TranslationOutcome::unavailable);
    EXPECT_EQ(resultOf(engine->translateBatch(requests({"Hallo"}), QStringLiteral("de"), "en")).outcome,
              TranslationOutcome::unavailable);
    EXPECT_TRUE(program.calls().isEmpty());

    // No program at all: no modes, nothing served.
    ApertiumTranslator::Config config;
    config.program = program.filePath(QStringLiteral("absent"));
    ApertiumTranslator none(config);
    // There is no event to wait for when a program cannot be started, so the pause merely gives a
    // wrong mode list the time to show up.
    QTest::qWait(200);
    EXPECT_FALSE(none.canTranslate(QStringLiteral("es"), QStringLiteral("en")));
}

TEST(ApertiumTranslator, AProgramThatRefusesFailsAndOneThatHangsIsKilledAndReaped)
{
    FakeProgram refusing(QStringLiteral("echo 'no such thing' >&2; exit 3"));
    // The engine is a temporary that lives to the end of this statement, and resultOf has the
    // answer by then. Splitting the line would destroy the engine while its call is still running.
    const Translation refused = resultOf(refusing.translator()->translate("Hola", QStringLiteral("es"), "en"));
    EXPECT_EQ(refused.outcome, TranslationOutcome::failed);
    // The message joins the exit status with the error output, less the newline that echo adds.
    EXPECT_EQ(refused.message, QStringLiteral("Apertium exited with status 3: no such thing"));

    // The program writes its own id and that of the helper it starts.
    test::TempFolder ids;
    // $$ is the shell's id and $! that of the sleep it puts in the background; wait keeps the
    // shell alive until it is killed. This gives a direct child of the engine and a grandchild,
    // which are checked differently below.
    FakeProgram hanging(QStringLiteral("echo $$ > '%1'; sleep 600 & echo $! > '%2'; wait")
                            .arg(ids.filePath("pid"), ids.filePath("child")));
    // The limit must leave the shell time to write both ids, yet stay far below the 600 s sleep.
    auto engine = hanging.translator(std::chrono::milliseconds(300));
    const Translation timedOut = resultOf(engine->translate("Hola", QStringLiteral("es"), "en"));
    EXPECT_EQ(timedOut.outcome, TranslationOutcome::unavailable);
    EXPECT_EQ(timedOut.message, QStringLiteral("Apertium timed out"));

    auto readPid = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed().toInt() : 0;
    };
    const int pid = readPid(ids.filePath("pid"));
    const int child = readPid(ids.filePath("child"));
    // A file that could not be read gives 0, and kill with 0 addresses the test's own process
    // group and would succeed, so the test has to stop here.
    ASSERT_GT(pid, 0);
    ASSERT_GT(child, 0);
    // The program itself is gone and reaped (a zombie would still answer).
    EXPECT_EQ(::kill(pid, 0), -1);
    // A result of -1 alone could also mean a living process that may not be signalled; ESRCH says
    // there is none.
    EXPECT_EQ(errno, ESRCH);
    // What it started went with its process group: gone, or at most a zombie waiting for its reaper.
    EXPECT_TRUE(waitUntil([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        // The state letter follows the command name in parentheses: "123 (sleep) Z 1" is cut after
        // the bracket to " Z 1" and trimmed, so it starts with Z. Cutting at the first bracket
        // works because the name sleep contains none.
        return QString::fromLatin1(stat.readAll()).section(QLatin1Char(')'), 1).trimmed().startsWith(QLatin1Char('Z'));
    }));
}

TEST(ApertiumTranslator, ACancelledCallStopsTheProgram)
{
    FakeProgram hanging(QStringLiteral("sleep 600 & wait"));
    auto engine = hanging.translator();
    auto cancel = std::make_shared<TranslationCancel>();
    QFuture<Translation> call = engine->translate("Hola", QStringLiteral("es"), "en", cancel);
    // Gives the program time to start, so that the cancel meets a running process.
    QTest::qWait(100);
    cancel->cancel();
    // Running into the 10 s deadline would give unavailable, as in the timeout test, so this
    // outcome can only come from the cancel. It arrives as an ordinary result, which is why
    // resultOf can read it.
    EXPECT_EQ(resultOf(call).outcome, TranslationOutcome::cancelled);
}

}   // namespace
}   // namespace tallowpin
