/*
 * Checks SettingsStore from both sides: what it answers, and what JSON it leaves on disk. The
 * store is reached through static calls, so the fixture points it at a fresh folder before each
 * test, and tests that need a second location switch it again. Some tests set values, call sync
 * and parse the file with Qt's JSON classes; others put a file in place first and let the store
 * read it. The last test puts awkward things at the settings path and runs the start sequence on a
 * second thread under a time limit.
 */
#include "Platform/SettingsStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowpin {
namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with the
        // store still pointing at an earlier directory.
        ASSERT_TRUE(folder.isValid());
        SettingsStore::useDirectory(folder.path());
    }

    // Writes the preferences file by hand, as another run of the program would have left it.
    static void writeFile(const QString& directory, const QByteArray& json)
    {
        // QFile::open creates a file but not its parent folders, so the folder has to exist first.
        // mkpath also succeeds when it is already there.
        QDir().mkpath(directory + QStringLiteral("/Tallowpin"));
        QFile file(directory + QStringLiteral("/Tallowpin/Tallowpin.json"));
        // ASSERT_TRUE needs a function returning void and leaves only this helper: the calling
        // test goes on after a failure here.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }

    // A member, so that it lives as long as the test body that uses its path.
    test::TempFolder folder;
};

TEST_F(SettingsStoreTest, KeepsBooleansNumbersAndTextsApartInTheFile)
{
    SettingsStore::setBoolean(QStringLiteral("aiEnabled"), false);
    // The text "true" is the hard case: a store that guessed types from content would write it as
    // a JSON boolean.
    SettingsStore::setText(QStringLiteral("soundName"), QStringLiteral("true"));
    SettingsStore::setInteger(QStringLiteral("embeddingRecipeVersion"), 3);
    // The checks below open the file directly, so pending values must be flushed first.
    SettingsStore::sync();

    EXPECT_EQ(SettingsStore::filePath(), folder.path() + QStringLiteral("/Tallowpin/Tallowpin.json"));
    QFile file(SettingsStore::filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    // The type is checked apart from the value because toBool() also gives false for a missing key
    // or another type, so the next line alone would prove nothing.
    EXPECT_TRUE(stored.value(QStringLiteral("aiEnabled")).isBool());
    EXPECT_FALSE(stored.value(QStringLiteral("aiEnabled")).toBool());
    EXPECT_TRUE(stored.value(QStringLiteral("soundName")).isString());
    EXPECT_EQ(stored.value(QStringLiteral("soundName")).toString(), QStringLiteral("true"));
    // JSON has a single number type, and Qt reports it as isDouble() even for whole numbers such
    // as 3.
    EXPECT_TRUE(stored.value(QStringLiteral("embeddingRecipeVersion")).isDouble());
    EXPECT_EQ(stored.value(QStringLiteral("embeddingRecipeVersion")).toInteger(), 3);

    // Read back as their own types only.
    EXPECT_EQ(SettingsStore::boolean(QStringLiteral("aiEnabled")), false);
    // nullopt means "not stored as this type", which differs from a stored false.
    EXPECT_EQ(SettingsStore::boolean(QStringLiteral("soundName")), std::nullopt);
    EXPECT_EQ(SettingsStore::text(QStringLiteral("soundName")), QStringLiteral("true"));
    EXPECT_EQ(SettingsStore::text(QStringLiteral("aiEnabled")), std::nullopt);
    EXPECT_EQ(SettingsStore::text(QStringLiteral("embeddingRecipeVersion")), std::nullopt);
    EXPECT_EQ(SettingsStore::integerReading(QStringLiteral("embeddingRecipeVersion")), 3);
}

TEST_F(SettingsStoreTest, ValuesSurviveAReopenFromTheFile)
{
    SettingsStore::setBoolean(QStringLiteral("visionEnabled"), true);
    SettingsStore::setText(QStringLiteral("translateTarget"), QStringLiteral("de"));
    SettingsStore::setInteger(QStringLiteral("count"), -42);
    SettingsStore::setText(QStringLiteral("gone"), QStringLiteral("x"));
    // Set and removed before the flush, so the key must be absent from the file altogether, not
    // left behind with an empty value.
    SettingsStore::remove(QStringLiteral("gone"));
    SettingsStore::sync();

    // A second folder holding a copy of the file: nothing cached, everything read from disk.
    test::TempFolder other;
    QDir().mkpath(other.path() + QStringLiteral("/Tallowpin"));
    // The copy has to come before useDirectory, since filePath() follows the current directory.
    // QFile::copy makes no folders, hence the mkpath above.
    ASSERT_TRUE(QFile::copy(SettingsStore::filePath(), other.path() + QStringLiteral("/Tallowpin/Tallowpin.json")));
    SettingsStore::useDirectory(other.path());

    EXPECT_EQ(SettingsStore::boolean(QStringLiteral("visionEnabled")), true);
    EXPECT_EQ(SettingsStore::text(QStringLiteral("translateTarget")), QStringLiteral("de"));
    EXPECT_EQ(SettingsStore::integerReading(QStringLiteral("count")), -42);
    EXPECT_FALSE(SettingsStore::contains(QStringLiteral("gone")));
    EXPECT_FALSE(SettingsStore::object(QStringLiteral("gone")).isValid());
}

TEST_F(SettingsStoreTest, BooleanAndIntegerReadingsFollowTheStoredType)
{
    // Written before the store is first asked for a value, so that its first reading finds these
    // entries.
    writeFile(folder.path(), R"({
        "boolTrue": true, "boolFalse": false,
        "one": 1, "zero": 0, "half": 0.5, "minusTwoAndAHalf": -2.5,
        "textTrue": "TRUE", "textYes": "yes", "textNo": "no", "textSeven": "7", "textZero": "0", "textWord": "pop",
        "list": [1, 2], "nothing": null
    })");

    struct Case {
        const char* key;
        bool booleanReading;
        qint64 integerReading;
    };
    // Numbers read as true unless zero, so 0.5 is true while its integer reading drops the
    // fraction to 0, and -2.5 becomes -2, towards zero. Texts are read by content: "TRUE", "yes"
    // and "7" are true, "no", "0" and "pop" are false, and only digits give an integer, so "7" is
    // 7 but "TRUE" is 0. A list, a null and a key that is not in the file all give false and 0.
    const Case cases[] = {
        {"boolTrue", true, 1}, {"boolFalse", false, 0},        {"one", true, 1},       {"zero", false, 0},
        {"half", true, 0},     {"minusTwoAndAHalf", true, -2}, {"textTrue", true, 0},  {"textYes", true, 0},
        {"textNo", false, 0},  {"textSeven", true, 7},         {"textZero", false, 0}, {"textWord", false, 0},
        {"list", false, 0},    {"nothing", false, 0},          {"absent", false, 0},
    };
    for (const Case& c : cases) {
        // EXPECT failures do not end the loop, so the trace tells which key a message belongs to.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(SettingsStore::booleanReading(QString::fromLatin1(c.key)), c.booleanReading);
        EXPECT_EQ(SettingsStore::integerReading(QString::fromLatin1(c.key)), c.integerReading);
    }
    // The strict accessors do not convert: "one" has a boolean reading of true but is no boolean,
    // and "7" stays a text. The stored 0.5 is likewise untouched by its integer reading of 0.
    EXPECT_EQ(SettingsStore::boolean(QStringLiteral("one")), std::nullopt);
    EXPECT_EQ(SettingsStore::text(QStringLiteral("textSeven")), QStringLiteral("7"));
    EXPECT_EQ(SettingsStore::object(QStringLiteral("half")).toDouble(), 0.5);
}

TEST_F(SettingsStoreTest, AnUnreadableFileReadsAsEmpty)
{
    writeFile(folder.path(), "{ not json");
    EXPECT_FALSE(SettingsStore::contains(QStringLiteral("aiEnabled")));
    EXPECT_EQ(SettingsStore::boolean(QStringLiteral("aiEnabled")), std::nullopt);

    // A later write gives a readable file again.
    SettingsStore::setBoolean(QStringLiteral("aiEnabled"), false);
    // The whole file must parse afterwards, so the new content has to replace the broken text and
    // not be added to it.
    SettingsStore::sync();
    QFile file(SettingsStore::filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("aiEnabled")).isBool());
}

// Anything but a regular file of at most 16 MiB is unreadable: moved aside before it is read, without
// ever waiting on it, and a new file of defaults is written in its place. A link to a good file is
// followed, and stays a link.
TEST_F(SettingsStoreTest, ASettingsPathThatIsNoGoodFileIsMovedAsideWithoutWaiting)
{
    const QString good = folder.filePath(QStringLiteral("elsewhere.json"));
    {
        // The inner scope closes the file, which flushes it before the store follows a link to it.
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"soundName": "Glass"})");
    }
    // Well-formed JSON, so only its size can rule it out: 17 * 1024 * 1024 = 17825792 pad bytes
    // plus 11 around them, against a limit of 16777216.
    const QByteArray large = "{\"pad\": \"" + QByteArray(17 * 1024 * 1024, 'x') + "\"}";
    enum class Kind { pipe, deviceLink, folder, largeFile, goodLink };
    const struct {
        const char* name;
        Kind kind;
        bool unreadable;
    } cases[] = {
        {"a named pipe", Kind::pipe, true},
        {"a link to a device", Kind::deviceLink, true},
        {"a folder", Kind::folder, true},
        {"a file of 17 MiB", Kind::largeFile, true},
        {"a link to a good file", Kind::goodLink, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case, so that no cached reading of another one counts.
        const QString directory = folder.filePath(QStringLiteral("case%1").arg(++n));
        // Neither mkfifo nor symlink creates parent folders, so the folder is made before anything
        // is put at the path.
        ASSERT_TRUE(QDir().mkpath(directory + QStringLiteral("/Tallowpin")));
        SettingsStore::useDirectory(directory);
        const QString path = SettingsStore::filePath();
        const QByteArray native = QFile::encodeName(path);
        switch (c.kind) {
        case Kind::pipe:
            // Opening a pipe for reading normally blocks until a writer opens it, and this one has
            // no writer.
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
            break;
        case Kind::deviceLink:
            // Reading /dev/zero never reaches an end, so a plain read of the whole file would not
            // return.
            ASSERT_EQ(::symlink("/dev/zero", native.constData()), 0);
            break;
        case Kind::folder:
            ASSERT_TRUE(QDir().mkdir(path));
            break;
        case Kind::largeFile: {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(large), large.size());
            break;
        }
        case Kind::goodLink:
            ASSERT_EQ(::symlink(QFile::encodeName(good).constData(), native.constData()), 0);
            break;
        }

        // The start's steps on a thread of their own, so that a wait would show here instead of
        // holding the test: the check, a read, a write and its flush.
        struct Outcome {
            // Results travel back through the future and are checked on the test's own thread,
            // where ASSERT can end the test.
            std::optional<SettingsStore::UnreadableFile> setAside;
            std::optional<QString> soundName;
        };
        std::packaged_task<Outcome()> start([] {
            Outcome outcome;
            outcome.setAside = SettingsStore::setAsideUnreadableFile();
            outcome.soundName = SettingsStore::text(QStringLiteral("soundName"));
            SettingsStore::setBoolean(QStringLiteral("aiEnabled"), false);
            SettingsStore::sync();
            return outcome;
        });
        // The future must be taken before the task is moved into the thread, as the moved-from
        // task no longer has any state.
        std::future<Outcome> started = start.get_future();
        std::thread thread(std::move(start));
        if (started.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // A pipe waited on is let go by a writer; anything else is left behind with the thread.
            if (const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close(fd);
            // Destroying a thread that is still joinable ends the whole process, so it is detached
            // before FAIL returns. The future of a packaged_task does not block when destroyed, so
            // the test can leave.
            thread.detach();
            FAIL() << "the start waited on the settings file";
        }
        thread.join();
        const Outcome outcome = started.get();

        if (c.unreadable) {
            // Fatal, because the following lines dereference the optional.
            ASSERT_TRUE(outcome.setAside);
            EXPECT_EQ(outcome.setAside->path, path);
            const QString aside = path + QStringLiteral(".unreadable");
            EXPECT_EQ(outcome.setAside->movedTo, aside);
            const QFileInfo moved(aside);
            switch (c.kind) {
            case Kind::pipe: {
                struct stat info {};
                // stat looks at the pipe without opening it, so this check cannot wait either.
                ASSERT_EQ(::stat(QFile::encodeName(aside).constData(), &info), 0);
                EXPECT_TRUE(S_ISFIFO(info.st_mode));
                break;
            }
            case Kind::deviceLink:
                // The link itself must have been renamed, still pointing at the device.
                EXPECT_EQ(moved.symLinkTarget(), QStringLiteral("/dev/zero"));
                break;
            case Kind::folder:
                EXPECT_TRUE(moved.isDir());
                break;
            case Kind::largeFile:
                EXPECT_EQ(moved.size(), large.size());
                break;
            // Not reached, since this kind has unreadable set to false; it only completes the
            // switch.
            case Kind::goodLink:
                break;
            }
            EXPECT_EQ(outcome.soundName, std::nullopt);
            // A new file of defaults in its place, with what was written since.
            EXPECT_TRUE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        } else {
            EXPECT_FALSE(outcome.setAside);
            EXPECT_EQ(outcome.soundName, QStringLiteral("Glass"));
            // The write must go through the link. Replacing the path by renaming a new file over
            // it would leave a regular file here and the target unchanged.
            EXPECT_TRUE(QFileInfo(path).isSymLink());
            QFile file(good);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
            EXPECT_EQ(written.value(QStringLiteral("soundName")).toString(), QStringLiteral("Glass"));
            // Compared as a QJsonValue, so a missing key, which reads as undefined, does not pass
            // for false.
            EXPECT_EQ(written.value(QStringLiteral("aiEnabled")), QJsonValue(false));
        }
        // The store names the settings path itself, also when that path is a link to another file.
        EXPECT_EQ(SettingsStore::open()->fileName(), path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("aiEnabled")),
                  QJsonValue(false));
    }
}

}   // namespace
}   // namespace tallowpin
