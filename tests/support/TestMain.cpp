#include <gtest/gtest.h>

#ifdef TALLOWPIN_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

// Defaults of the sanitizers for every test program. They live here, beside main(), rather than in
// the tests' environment so that they hold however a test is started (ctest, a debugger, the program
// alone), and so that the linker keeps them. Without the sanitizers they are never called.
extern "C" {

const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=0:strict_string_checks=1";
}

const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

// Leaks inside system libraries that the tests cannot free (font and graphics stacks, D-Bus, the sound
// server's client after a connection that failed on a machine without one, the SRT library that
// GStreamer's plugin scan loads into the player's process).
const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libpulse.so\n"
           "leak:libsrt-gnutls.so\n";
}
}

int main(int argc, char** argv)
{
    // Headless, unless pictures are rendered for review on a window system the caller names
    // (TALLOWPIN_RENDER_PLATFORM=xcb under Xvfb shows what only a real screen draws, such as video).
    const QByteArray renderPlatform = qgetenv("TALLOWPIN_RENDER_PLATFORM");
    qputenv("QT_QPA_PLATFORM", renderPlatform.isEmpty() ? QByteArray("offscreen") : renderPlatform);
    ::testing::InitGoogleTest(&argc, argv);
    // Every test program gets a home folder of its own, so programs that run side by side never share
    // settings, the library or the model folder (test mode alone puts them all under one ~/.qttest).
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tlp-test-home-XXXXXX"));
    if (home.isValid()) {
        qputenv("HOME", QFile::encodeName(home.path()));
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qunsetenv(name);
    }
    // Test mode moves every standard location into a throwaway test folder.
    QStandardPaths::setTestModeEnabled(true);
    TestApplication app(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("Tallowpin"));
    TestApplication::setApplicationName(QStringLiteral("Tallowpin"));
    return RUN_ALL_TESTS();
}
