/*
 * Pins down how the storage layer's basic operations behave against a real SQLite database:
 * binding and reading values, reusing prepared statements, reporting errors and ending
 * transactions. The fixture opens a new database holding one small table, `t`, which the database
 * tests fill and read back through the same `Database` object. The JSON helpers and the pool of
 * shared texts need no database and are tested on their own. Several expectations fix exact error
 * texts, so they depend on SQLite's wording as well.
 */
#include "Database/Database.h"
#include "Database/SharedTexts.h"
#include "Models/LinkItem.h"
#include "Models/MediaItem.h"
#include "Models/QuotedTweet.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tallowpin;
using tallowpin::test::TempFolder;

namespace {

class DatabasePrimitives : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<Database>(folder.filePath("t.sqlite"));
        // `v` has no declared type, so SQLite keeps each value in the type it was bound with
        // instead of converting it.
        db->execRaw("CREATE TABLE t (id INTEGER PRIMARY KEY, v)");
    }

    // Stores the value as the only row and lets SQLite describe it, for example "integer:5" for a
    // bound 5. What comes back is SQLite's own view, not that of the column readers.
    QString typeAndValue(const Database::SQLValue& value)
    {
        db->run("DELETE FROM t");
        db->run("INSERT INTO t (id, v) VALUES (1, ?)", {value});
        return db->queryTexts("SELECT typeof(v) || ':' || ifnull(quote(v), '') FROM t").value(0);
    }

    // Outlives `db`, since members are destroyed in reverse order and the database has to close
    // before its folder goes.
    TempFolder folder;
    std::unique_ptr<Database> db;
};

}   // namespace

TEST_F(DatabasePrimitives, BindsEveryKindOfValue)
{
    EXPECT_EQ(typeAndValue(QStringLiteral("h\u00e9")), QString::fromUtf8("text:'h\u00e9'"));
    // A null QString is still bound as text. Only `nullptr` and an empty optional, further down,
    // become NULL.
    EXPECT_EQ(typeAndValue(QString()), "text:''");
    // One beyond 2^53 in size, which a double cannot hold: a detour through floating point would
    // give ...992.
    EXPECT_EQ(typeAndValue(qint64(-9007199254740993LL)), "integer:-9007199254740993");
    EXPECT_EQ(typeAndValue(2.5), "real:2.5");
    // The length is given because the bytes need not end at a NUL.
    EXPECT_EQ(typeAndValue(QByteArray("\x01\x02", 2)), "blob:X'0102'");
    EXPECT_EQ(typeAndValue(QByteArray()), "blob:X''");   // zero-length blob, not NULL
    EXPECT_EQ(typeAndValue(nullptr), "null:NULL");
    EXPECT_EQ(typeAndValue(std::optional<QString>()), "null:NULL");
    // Text ends at its first NUL character.
    EXPECT_EQ(typeAndValue(QString::fromUtf8("ab\0cd", 5)), "text:'ab'");
}

TEST_F(DatabasePrimitives, ColumnReadersTellNullApart)
{
    // One row for each value that is easily confused with another: NULL, an empty blob, a blob
    // with a zero byte, an empty text and a plain text.
    db->run("INSERT INTO t (id, v) VALUES (1, NULL), (2, X''), (3, X'00ff'), (4, ''), (5, 'x')");
    std::vector<std::pair<std::optional<QByteArray>, std::optional<QString>>> read;
    db->forEachRow("SELECT v FROM t ORDER BY id", {}, [&](const Database::Statement& row) {
        read.emplace_back(Database::columnBlob(row, 0), Database::columnText(row, 0));
    });
    // Stops the test here if rows are missing, before they are accessed by index.
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read[0].first, std::nullopt);
    EXPECT_EQ(read[0].second, std::nullopt);
    EXPECT_EQ(read[1].first, std::nullopt);   // zero-length blob reads like NULL
    EXPECT_EQ(read[2].first, QByteArray("\x00\xff", 2));
    // Unlike an empty blob, an empty text is a value and not absent.
    EXPECT_EQ(read[3].second, QString(""));
    EXPECT_EQ(read[4].second, QString("x"));
}

// A statement that cannot be prepared must be reported with SQLite's message followed by the SQL
// exactly as given, blanks included.
TEST_F(DatabasePrimitives, PrepareFailuresNameTheStatement)
{
    struct Case {
        QString sql;
        QString description;
    };
    // For empty or blank SQL, SQLite reports success but produces no statement. `prepare` treats
    // that as a failure all the same, which explains the message "not an error".
    const Case cases[] = {
        {"", QStringLiteral("DB prepare failed: not an error \u2014 ")},
        {"   ", QStringLiteral("DB prepare failed: not an error \u2014    ")},
        {"SELEC 1", QStringLiteral("DB prepare failed: near \"SELEC\": syntax error \u2014 SELEC 1")},
        {"SELECT * FROM nowhere",
         QStringLiteral("DB prepare failed: no such table: nowhere \u2014 SELECT * FROM nowhere")},
    };
    for (const auto& c : cases) {
        try {
            db->prepare(c.sql);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "prepared: " << c.sql.toStdString();
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.kind(), DatabaseError::Kind::prepareFailed);
            EXPECT_EQ(error.sql(), c.sql);
            EXPECT_EQ(error.description(), c.description);
        }
    }
}

// `prepare` keeps a statement after use and hands it out again for the same SQL. That holds only
// while nobody else is using it and the schema stays as it was.
TEST_F(DatabasePrimitives, KeptStatementsAreHandedOutOnlyWhenFreeAndGoWithTheSchema)
{
    db->run("INSERT INTO t (id, v) VALUES (1, 'a'), (2, 'b')");
    const QString sql = QStringLiteral("SELECT v FROM t WHERE id = ?");
    sqlite3_stmt* kept = nullptr;
    {
        Database::Statement outer = db->prepare(sql);
        // Remembered to recognise the statement by its address later on.
        kept = outer.handle();
        Database::bind(outer, {1});
        ASSERT_TRUE(outer.next());
        // The same text asked for while the first is in use, as a nested read does: a statement of its own.
        Database::Statement inner = db->prepare(sql);
        EXPECT_NE(inner.handle(), kept);
        Database::bind(inner, {2});
        ASSERT_TRUE(inner.next());
        // The outer statement still stands on its own row after the inner one was bound and
        // stepped. Had both shared a handle, it would read "b" as well.
        EXPECT_EQ(Database::columnText(outer, 0), QString("a"));
        EXPECT_EQ(Database::columnText(inner, 0), QString("b"));
    }
    {
        // Handed out again reset and without its bindings: the parameter is NULL, no row matches.
        Database::Statement again = db->prepare(sql);
        // Both statements were given back at the end of the scope above, and the one prepared
        // first is handed out again.
        EXPECT_EQ(again.handle(), kept);
        EXPECT_FALSE(again.next());
        // SQLite refuses to bind values to a statement that has been stepped and not reset.
        again.reset();
        Database::bind(again, {2});
        ASSERT_TRUE(again.next());
        EXPECT_EQ(Database::columnText(again, 0), QString("b"));
    }
    // A write through a kept statement is seen by the next read of it.
    db->run("UPDATE t SET v = ? WHERE id = ?", {"c", 2});
    db->run("UPDATE t SET v = ? WHERE id = ?", {"d", 1});
    EXPECT_EQ(db->queryTexts("SELECT v FROM t ORDER BY id"), QStringList({"d", "c"}));

    // A change of the schema drops what is kept: the statement of a dropped table fails to prepare.
    db->execRaw("DROP TABLE t");
    try {
        db->prepare(sql);
        ADD_FAILURE() << "prepared over a dropped table";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseError::Kind::prepareFailed);
    }
}

// A broken constraint must surface as an exception, leave no transaction open and not stop later
// writes on the same connection.
TEST_F(DatabasePrimitives, FailingWriteThrowsStepFailedAndLeavesTheConnectionUsable)
{
    db->run("INSERT INTO t (id, v) VALUES (1, 'a')");
    try {
        db->run("INSERT INTO t (id, v) VALUES (1, 'b')");
        // Ends the test at once, since the checks that follow assume that the second row was
        // refused.
        FAIL() << "duplicate key accepted";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseError::Kind::stepFailed);
        EXPECT_EQ(error.description(), "DB step failed: UNIQUE constraint failed: t.id");
    }
    EXPECT_FALSE(db->inTransaction());
    db->run("INSERT INTO t (id, v) VALUES (2, 'b')");
    EXPECT_EQ(db->queryTexts("SELECT v FROM t ORDER BY id"), QStringList({"a", "b"}));

    try {
        // The first insert passes and the second collides with id 1. The message quotes the whole
        // script, not just the statement that failed.
        db->execRaw("INSERT INTO t VALUES (3, 'c'); INSERT INTO t VALUES (1, 'd');");
        FAIL() << "script accepted";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("DB step failed: UNIQUE constraint failed: t.id \u2014 "
                                 "INSERT INTO t VALUES (3, 'c'); INSERT INTO t VALUES (1, 'd');"));
    }
}

TEST_F(DatabasePrimitives, ATransactionLeftWithoutCommitRollsBack)
{
    {
        // The guard opens the transaction. Leaving the scope without `commit()` takes back the
        // insert below.
        Database::Transaction transaction(*db);
        db->run("INSERT INTO t (id, v) VALUES (1, 'a')");
        EXPECT_TRUE(db->inTransaction());
    }
    EXPECT_FALSE(db->inTransaction());
    EXPECT_TRUE(db->queryTexts("SELECT v FROM t").isEmpty());

    // An exception that leaves the scope rolls back as well.
    try {
        Database::Transaction transaction(*db);
        db->run("INSERT INTO t (id, v) VALUES (2, 'b')");
        // Collides with the row just inserted and throws before `commit()` is reached. The guard
        // is destroyed on the way out, so the first insert goes too.
        db->run("INSERT INTO t (id, v) VALUES (2, 'c')");
        transaction.commit();
        FAIL() << "duplicate key accepted";
    } catch (const DatabaseError&) {
    }
    EXPECT_FALSE(db->inTransaction());
    EXPECT_TRUE(db->queryTexts("SELECT v FROM t").isEmpty());

    {
        Database::Transaction transaction(*db);
        db->run("INSERT INTO t (id, v) VALUES (3, 'd')");
        // Ends the transaction at once, and the guard's destructor then has nothing to undo: the
        // row is still there after the scope.
        transaction.commit();
        EXPECT_FALSE(db->inTransaction());
    }
    EXPECT_EQ(db->queryTexts("SELECT v FROM t"), QStringList{"d"});
}

// A failed commit must still end the transaction, or the connection would stay inside it and later
// writes would join a transaction nobody commits.
TEST_F(DatabasePrimitives, ATransactionWhoseCommitFailsEndsAndReportsIt)
{
    // A deferred foreign key fails at COMMIT, which leaves the transaction open.
    db->execRaw("PRAGMA foreign_keys = ON; CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                "CREATE TABLE child (id INTEGER PRIMARY KEY, parent INTEGER REFERENCES parent(id) "
                "DEFERRABLE INITIALLY DEFERRED)");
    try {
        Database::Transaction transaction(*db);
        // Accepted for now although there is no parent 7, as the deferred key is checked only at
        // the commit.
        db->run("INSERT INTO child (id, parent) VALUES (1, 7)");
        transaction.commit();
        FAIL() << "the commit passed";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.description().startsWith("DB step failed: FOREIGN KEY constraint failed"))
            << error.description().toStdString();
    }
    EXPECT_FALSE(db->inTransaction());
    EXPECT_TRUE(db->queryTexts("SELECT id FROM child").isEmpty());
}

TEST_F(DatabasePrimitives, QueriesEndQuietlyAndSkipNullIds)
{
    db->run("INSERT INTO t (id, v) VALUES (1, 'a'), (2, NULL), (3, 'c')");
    // Row 2 holds NULL and is left out, so the list can be shorter than the number of rows and
    // positions do not map to ids.
    EXPECT_EQ(db->queryTexts("SELECT v FROM t ORDER BY id"), QStringList({"a", "c"}));
    // A step that fails part-way (here: an overflowing sum) ends the reading like the end of the rows.
    db->run("INSERT INTO t (id, v) VALUES (4, 9223372036854775807), (5, 1)");
    // Reads do not throw where writes do, so from the result alone a caller cannot tell a failed
    // read from one that ran out of rows.
    EXPECT_NO_THROW(db->queryTexts("SELECT sum(v) FROM t WHERE id >= 4"));
}

// Decoding gives either the complete value or nothing. A wrong element type, a wrong outer type,
// trailing characters and an empty or absent text all end as `nullopt`.
TEST(DatabaseJson, DecodingIsStrictAboutTheWholeValue)
{
    using Opt = std::optional<QString>;
    EXPECT_EQ(Database::decodeJSON<QStringList>(Opt("[\"a\",\"b\"]")), QStringList({"a", "b"}));
    EXPECT_EQ(Database::decodeJSON<QStringList>(Opt("[]")), QStringList());
    EXPECT_EQ(Database::decodeJSON<QStringList>(Opt("[\"a\",1]")), std::nullopt);
    EXPECT_EQ(Database::decodeJSON<QStringList>(Opt("{}")), std::nullopt);
    EXPECT_EQ(Database::decodeJSON<QStringList>(Opt("[\"a\"] x")), std::nullopt);
    EXPECT_EQ(Database::decodeJSON<QStringList>(Opt("")), std::nullopt);
    EXPECT_EQ(Database::decodeJSON<QStringList>(Opt()), std::nullopt);

    // One bad element empties the whole list.
    EXPECT_EQ(Database::decodeJSON<QList<MediaItem>>(Opt("[{\"type\":\"photo\",\"url\":\"a\"},{\"type\":\"photo\"}]")),
              std::nullopt);
    // An object without fields is a valid link, since a LinkItem can do without all of them.
    auto links = Database::decodeJSON<QList<LinkItem>>(Opt("[{}]"));
    ASSERT_TRUE(links);
    EXPECT_EQ(*links, QList<LinkItem>({LinkItem{}}));
    // "[]" is what a failed encoding stores; as a quoted post it reads back as absent.
    EXPECT_EQ(Database::decodeJSON<QuotedTweet>(Opt("[]")), std::nullopt);
}

TEST(DatabaseJson, EncodingIsCompactAndLeavesAbsentFieldsOut)
{
    // Of the seven fields only three are set, and only those may appear in the output, not as null
    // entries.
    MediaItem photo{"photo", "https://pbs/x.jpg", std::nullopt, 1200, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(Database::encodeJSON(QList<MediaItem>({photo})),
              "[{\"type\":\"photo\",\"url\":\"https://pbs/x.jpg\",\"width\":1200}]");
    EXPECT_EQ(Database::encodeJSON(QStringList({"a b", "\u00e9"})), QString::fromUtf8("[\"a b\",\"\u00e9\"]"));
    EXPECT_EQ(Database::encodeJSON(QList<LinkItem>({LinkItem{}})), "[{}]");

    // `media` is an empty list here and absent in the second round below. The two are different
    // values, and both have to come back as they went in.
    QuotedTweet quoted{"9", "https://x/9", "hi", Author{std::nullopt, "N", "h", std::nullopt}, QList<MediaItem>()};
    const QString text = Database::encodeJSON(quoted);
    EXPECT_EQ(Database::decodeJSON<QuotedTweet>(text), quoted);
    quoted.media.reset();
    EXPECT_EQ(Database::decodeJSON<QuotedTweet>(Database::encodeJSON(quoted)), quoted);
}

// The pool hands out one buffer for equal short texts, leaves long ones alone and stays within a
// fixed number of entries.
TEST(SharedTexts, KeepsOneCopyOfShortTextsWithinItsBounds)
{
    SharedTexts pool;
    // `fromUtf8` allocates a new buffer on each call, so the two results can share one only
    // through the pool.
    const QString first = pool.shared(QString::fromUtf8("design"));
    const QString again = pool.shared(QString::fromUtf8("design"));
    EXPECT_TRUE(first.isSharedWith(again));
    EXPECT_EQ(first, QStringLiteral("design"));

    // A text with room to spare is pooled at its own length.
    QString roomy = QStringLiteral("tag");
    // Pooled as it is, this text would keep room for 400 characters alive to hold three.
    roomy.reserve(400);
    EXPECT_EQ(pool.shared(roomy).capacity(), pool.shared(QStringLiteral("tag")).capacity());
    EXPECT_LT(pool.shared(roomy).capacity(), 400);

    // Null and empty stay what they were, absent stays absent; long texts are not pooled.
    EXPECT_TRUE(pool.shared(QString()).isNull());
    EXPECT_TRUE(pool.shared(QStringLiteral("")).isEmpty());
    EXPECT_FALSE(pool.shared(QStringLiteral("")).isNull());
    EXPECT_EQ(pool.shared(std::optional<QString>()), std::nullopt);
    // One character over the limit. The second argument is a deep copy, so the two results would
    // share a buffer only if the pool had kept the first.
    const QString longText(SharedTexts::maxLength + 1, QLatin1Char('x'));
    EXPECT_FALSE(pool.shared(longText).isSharedWith(pool.shared(QString(longText.constData(), longText.size()))));

    // Full, it starts afresh rather than growing.
    for (qsizetype i = 0; i < SharedTexts::maxEntries + 10; ++i)
        pool.shared(QString::number(i));
    // Ten more different texts than there is room for were added, so the limit has certainly been
    // reached.
    EXPECT_LE(pool.size(), SharedTexts::maxEntries);
    // A text that was pooled before the restart is still answered correctly, even if its old entry
    // is gone.
    EXPECT_EQ(pool.shared(QStringLiteral("design")), QStringLiteral("design"));
}
