/*
 * Checks that port text is read strictly and that a valid port in the environment wins over the
 * caller's or the built-in one.
 */
#include "Sync/SyncPort.h"

#include <gtest/gtest.h>

namespace tallowpin {
namespace {

TEST(SyncPortTest, ParsesOnlyPlainPortNumbers)
{
    EXPECT_EQ(SyncPort::parse(QStringLiteral("8484")), 8484);
    EXPECT_EQ(SyncPort::parse(QStringLiteral("1")), 1);
    EXPECT_EQ(SyncPort::parse(QStringLiteral("65535")), 65535);
    for (const char* bad : {"", "0", "65536", "99999", "-1", "+80", " 80", "80 ", "8o", "0x50", "123456", "80.0"})
        EXPECT_FALSE(SyncPort::parse(QString::fromLatin1(bad))) << bad;
}

TEST(SyncPortTest, ListensOn8484UnlessATestMovesIt)
{
    // qgetenv gives an empty array for an unset and for an empty variable alike, so wasSet is kept
    // too and the end of the test can restore the right state.
    const QByteArray saved = qgetenv(SyncPort::overrideVariable);
    const bool wasSet = qEnvironmentVariableIsSet(SyncPort::overrideVariable);

    EXPECT_STREQ(SyncPort::overrideVariable, "TALLOWPIN_PORT");
    qunsetenv(SyncPort::overrideVariable);
    EXPECT_EQ(SyncPort::configured(), 8484);
    EXPECT_EQ(SyncPort::fromEnvironment(), std::nullopt);
    EXPECT_EQ(SyncPort::configured(9000), 9000);
    qputenv(SyncPort::overrideVariable, "50123");
    EXPECT_EQ(SyncPort::configured(), 50123);
    EXPECT_EQ(SyncPort::configured(9000), 50123);
    // Text that does not parse counts as no override, so the default applies again.
    qputenv(SyncPort::overrideVariable, "not a port");
    EXPECT_EQ(SyncPort::configured(), 8484);
    EXPECT_EQ(SyncPort::fromEnvironment(), std::nullopt);

    if (wasSet)
        qputenv(SyncPort::overrideVariable, saved);
    else
        qunsetenv(SyncPort::overrideVariable);
}

}   // namespace
}   // namespace tallowpin
