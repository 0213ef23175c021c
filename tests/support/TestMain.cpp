#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Test mode moves every standard location into a throwaway test folder.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tallowpin"));
    QApplication::setApplicationName(QStringLiteral("Tallowpin"));
    return RUN_ALL_TESTS();
}
